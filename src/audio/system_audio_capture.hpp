#pragma once
// The system-audio side of a recording: the speaker worker, which captures
// what the machine plays (the chosen or the default output) into the
// recording's speaker channel, and the watcher of the default output's mute
// state. Both live for the whole recording, apart from the microphone's
// capture runs: rebuilding the microphone does not interrupt what the
// machine plays.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "audio/pipeline_channels.hpp"
#include "core/clock.hpp"
#include "core/event_bus.hpp"
#include "platform/audio_host.hpp"

namespace ql::audio {

using SharedBool = std::shared_ptr<std::atomic<bool>>;

// Blocks the calling thread for a duration of the runtime's clock.
using ThreadSleep = std::function<void(Duration)>;

// The reason of the "audio-source-ended" event sent when the system-audio
// capture lost its output (removed, or the sound server went away); the
// worker then opens the output that is current.
inline constexpr std::string_view kSystemAudioStreamEnded = "system-audio-stream-ended";

// Capture statistics shared with the system-audio thread.
struct SystemAudioStats {
  std::atomic<std::uint64_t> runs{0};
};

struct SystemAudioParams {
  EventBus* events = nullptr;
  std::shared_ptr<platform::AudioHost> host;
  std::optional<std::string> speaker_device;
  std::shared_ptr<SystemAudioStats> stats;
  SharedBool alive;         // cleared when the worker must end
  SharedBool is_recording;  // cleared by the recording's teardown
  Sender<CaptureAudioMessage> speaker_sender;
  ThreadSleep sleep;
};

// The speaker worker's body: while both flags hold, resolves the output and
// runs the loopback loop on it. After an output change it reopens after
// 500 ms; after the capture ended under it (its output removed) it reports
// the loss ("audio-source-ended" with kSystemAudioStreamEnded) and reopens
// the same way; after an error it retries once after 1 s and then leaves
// the recording with the microphone only.
void run_system_audio_capture(SystemAudioParams params);

// The default-output mute watcher thread body: reports a muted or silent
// default output ("system-audio-muted") and its return ("system-audio-unmuted").
void watch_system_output_mute(EventBus& events, std::shared_ptr<platform::AudioHost> host, SharedBool is_recording,
                              SharedBool alive, ThreadSleep sleep);

// One recording's speaker worker and mute watcher. The capture runs start
// it once the microphone is ready; the recording's capture thread stops it
// at the end. REQUIRES: External synchronization (the recording's capture
// thread).
class RecordingSystemAudio {
 public:
  struct Options {
    EventBus* events = nullptr;
    // The output the recording captures; nullopt: the default output (the
    // mute watcher then runs too).
    std::optional<std::string> speaker_device;
    Sender<CaptureAudioMessage> speaker_sender;
    SharedBool is_recording;
    ThreadSleep sleep;
  };

  explicit RecordingSystemAudio(Options options) : options_(std::move(options)) {}
  ~RecordingSystemAudio() { stop(); }
  RecordingSystemAudio(const RecordingSystemAudio&) = delete;
  RecordingSystemAudio& operator=(const RecordingSystemAudio&) = delete;

  // Starts the speaker worker on `host` unless it runs, and the mute
  // watcher unless it runs. A worker that gave up (no output could be
  // opened, the sound server was gone) is started again.
  void ensure_running(std::shared_ptr<platform::AudioHost> host);
  // Ends both and waits for them; the speaker sender is released.
  void stop();

  const SystemAudioStats& stats() const { return *stats_; }

 private:
  Options options_;
  std::shared_ptr<SystemAudioStats> stats_ = std::make_shared<SystemAudioStats>();
  SharedBool alive_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> worker_done_;
  std::thread worker_;
  std::thread mute_watcher_;
  bool stopped_ = false;
};

}  // namespace ql::audio
