#pragma once
// The services of other subsystems that the recording commands call: the
// dictation's warm microphone, the meeting detector's calendar flag, the
// screen recorder, the local transcription server and the stop's background
// row update. The commands find them in the state registry by this type;
// StandInRecordingNeighbours serves until each owning subsystem replaces
// its part, and tests register recording fakes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/warm_mic.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "platform/app_handle.hpp"
#include "screen_recording/screen_recorder.hpp"
#include "transcription/local_transcription_server.hpp"

namespace ql::recording_flows {

using screen_recording::ScreenCaptureRequest;

// What the stop hands to the background row update once the session has
// stopped; the stop does not wait for it.
struct StopBackgroundUpdate {
  std::string recording_id;
  // The screen recording's video file, when the screen recorder's stop did
  // not fail outright.
  std::optional<std::filesystem::path> screen_capture_file;
  bool is_screen = false;
  std::chrono::system_clock::time_point stopped_at{};
  bool keep_audio_files = true;
};

class RecordingNeighbours {
 public:
  virtual ~RecordingNeighbours() = default;

  // Frees the dictation's warm microphone before a recording opens the
  // input device (kept while a dictation is armed). Never blocks long.
  virtual void release_warm_mic() = 0;
  // The meeting detector's process-wide flag: the user disconnected the calendar.
  virtual bool calendar_disconnected() = 0;

  // Screen recorder. Blocking: the commands call them on the blocking pool.
  virtual Result<void> start_screen_capture(const ScreenCaptureRequest& request) = 0;
  virtual Result<void> stop_screen_capture() = 0;

  // Starts the local transcription server on 127.0.0.1:`port`; the handle
  // keeps it running. An error when the address cannot be bound.
  virtual Task<Result<std::shared_ptr<transcription::LocalTranscriptionServerHandle>>>
  start_local_transcription_server(platform::AppHandle app, std::uint16_t port) = 0;

  // The stop's background update of the recording's row (end time,
  // duration, media paths, "recording-video-ready"). Runs detached.
  virtual Task<void> run_stop_background_update(platform::AppHandle app, std::shared_ptr<db::Database> db,
                                                StopBackgroundUpdate update) = 0;
};

// Until the owning subsystems land: the warm microphone is the managed one
// (nothing to release when none is managed), the calendar flag counts as
// connected, the screen recorder is the managed ScreenRecorder
// (not available when none is managed), the local transcription server is
// the registered LocalTranscriptionService's, and the background update
// writes the row's end time, duration and media paths. Safe for concurrent
// use.
class StandInRecordingNeighbours : public RecordingNeighbours {
 public:
  explicit StandInRecordingNeighbours(std::shared_ptr<screen_recording::ScreenRecorder> recorder = nullptr,
                                      std::shared_ptr<audio::WarmMic> warm_mic = nullptr)
      : recorder_(std::move(recorder)), warm_mic_(std::move(warm_mic)) {}
  void release_warm_mic() override {
    if (warm_mic_) warm_mic_->release_warm_mic();
  }
  bool calendar_disconnected() override { return false; }
  Result<void> start_screen_capture(const ScreenCaptureRequest& request) override;
  Result<void> stop_screen_capture() override;
  Task<Result<std::shared_ptr<transcription::LocalTranscriptionServerHandle>>> start_local_transcription_server(
      platform::AppHandle app, std::uint16_t port) override;
  Task<void> run_stop_background_update(platform::AppHandle app, std::shared_ptr<db::Database> db,
                                        StopBackgroundUpdate update) override;

 private:
  std::shared_ptr<screen_recording::ScreenRecorder> recorder_;
  std::shared_ptr<audio::WarmMic> warm_mic_;
};

inline constexpr const char* kScreenRecorderUnavailable = "Screen recording is not available in this build";

// The registered neighbours, or a process-wide stand-in when none is.
std::shared_ptr<RecordingNeighbours> recording_neighbours(const platform::AppHandle& app);

}  // namespace ql::recording_flows
