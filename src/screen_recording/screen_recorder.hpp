#pragma once
// The screen recording of a recording whose capture mode is "screen": one
// display or one window recorded into an MP4 file (H.264, 30 frames per
// second nominal, with an AAC track of the system's audio output and the
// microphone when asked for). Only one runs in the process at a time.
//
// start_screen_capture and stop_screen_capture block (they wait for threads
// and the encoder): run them on the runtime's pool for blocking work. Both
// are safe for concurrent use by multiple threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "platform/audio_host.hpp"
#include "platform/media_codec.hpp"
#include "platform/screen_capture.hpp"
#include "screen_recording/screen_audio.hpp"

namespace ql::screen_recording {

inline constexpr std::uint32_t kScreenFrameRate = 30;
inline constexpr std::uint32_t kScreenAudioBitRate = 192000;
inline constexpr std::uint32_t kMinVideoBitRate = 2000000;
inline constexpr std::uint32_t kMaxVideoBitRate = 16000000;
// How long a start waits for the capture thread to be running.
inline constexpr std::chrono::seconds kScreenCaptureStartTimeout{10};

struct ScreenCaptureRequest {
  std::string source_id;  // "display:N" or "window:N"
  std::filesystem::path output_path;
  bool capture_system_audio = false;
  bool capture_microphone = false;
  std::optional<std::filesystem::path> camera_path;         // the overlay was asked for: only warned about
  std::optional<std::string> camera_overlay_position;      // the overlay's corner, also when it is off: unused
  bool mirror_camera = false;                               // not used here
};

struct RecordingSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const RecordingSize&) const = default;
};

// Window sizes below 3 become 2; both are rounded down to even.
RecordingSize even_recording_size(std::int64_t width, std::int64_t height);
// width × height × 2 bits per second, clamped to 2,000,000 ... 16,000,000.
std::uint32_t screen_video_bit_rate(RecordingSize size);

// Feeds captured frames and the mixed audio into the MP4 encoder. Used on
// the capture thread under its lock (and by the stop after that thread
// ended).
class ScreenFrameHandler {
 public:
  // Creates the encoder for `output_path` (the file is created at once).
  // Error: "Failed to create video encoder: {}".
  static Result<std::unique_ptr<ScreenFrameHandler>> create(platform::MediaCodecs& codecs,
                                                            const std::filesystem::path& output_path,
                                                            RecordingSize size, std::uint32_t bit_rate,
                                                            std::optional<Receiver<ScreenPcmBlock>> audio_in,
                                                            std::shared_ptr<std::atomic<bool>> stop_requested,
                                                            std::shared_ptr<std::atomic<bool>> finalized);

  // One captured frame at `captured_at`. `halt` stops the capture. Error:
  // "send_frame failed: {}" (the file is then finished and capture halted).
  Result<void> handle_screen_frame(const platform::ScreenFrame& frame, Instant captured_at,
                                   const std::function<void()>& halt);
  // The captured item went away: the file is finished at once.
  void handle_capture_closed(const std::function<void()>& halt);
  // Finishes the file once; any number of calls.
  void finalize_screen_encoder();

  std::uint64_t frames_sent() const { return frames_sent_; }
  std::uint64_t audio_frames_sent() const { return audio_frames_sent_; }

 private:
  ScreenFrameHandler() = default;
  void send_queued_audio();

  std::unique_ptr<platform::Mp4Writer> encoder_;
  std::optional<Receiver<ScreenPcmBlock>> audio_in_;
  std::shared_ptr<std::atomic<bool>> stop_requested_;
  std::shared_ptr<std::atomic<bool>> finalized_;
  RecordingSize size_;
  std::uint64_t frames_sent_ = 0;
  std::uint64_t audio_frames_sent_ = 0;
  std::optional<Instant> first_frame_time_;
  std::vector<std::uint8_t> fitted_;  // a frame of another size, fitted
};

// The screen recorder and the slot of the one active screen recording.
class ScreenRecorder {
 public:
  using ScreenSource = std::function<Result<std::shared_ptr<platform::ScreenCapture>>()>;

  ScreenRecorder(ScreenSource screen, std::shared_ptr<platform::MediaCodecs> codecs, ScreenAudioHostSource audio,
                 const Clock& clock);
  ~ScreenRecorder();

  // The screen, connected on first use (and again after a failure).
  Result<std::shared_ptr<platform::ScreenCapture>> screen();

  Result<void> start_screen_capture(const ScreenCaptureRequest& request);
  Result<void> stop_screen_capture();
  // Whether a screen recording (running or ended, not yet stopped) exists.
  bool active() const;

 private:
  struct Session;
  Result<void> start_locked(const ScreenCaptureRequest& request);

  ScreenSource screen_source_;
  std::mutex screen_mutex_;
  std::shared_ptr<platform::ScreenCapture> screen_;
  std::shared_ptr<platform::MediaCodecs> codecs_;
  ScreenAudioHostSource audio_;
  const Clock& clock_;
  // Held by a start and by a stop for their whole run: a start waits for a
  // stop that is still finishing its file, which may be the very path the
  // start is about to write.
  std::mutex transition_mutex_;
  mutable std::mutex active_screen_capture_mutex_;
  std::unique_ptr<Session> active_screen_capture_;  // guarded by the mutex above
};

// The recorder of this machine: the X11 screen (connected on first use;
// refused in a Wayland session), FFmpeg's codecs, and `audio` for the sound
// track (the program's audio host).
std::shared_ptr<ScreenRecorder> make_linux_screen_recorder(const Clock& clock, ScreenAudioHostSource audio);

}  // namespace ql::screen_recording
