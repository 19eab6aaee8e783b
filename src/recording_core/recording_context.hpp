#pragma once
// The recording session's context: what the state machine, the session's
// set-up and its tear-down share about the one running session.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/capture_thread_handle.hpp"
#include "recording_core/live_transcription_outcome.hpp"
#include "audio/pipeline_channels.hpp"
#include "recording_core/recording_app.hpp"
#include "audio/recording_watch.hpp"
#include "core/runtime.hpp"

namespace ql::recording_core {

// What a Start asks for.
struct StartSessionParams {
  // The local recording id; dictation snippets use ids that begin with "snippet_".
  std::string session_id;
  // The recording's folder (created by the start, empty of media); the
  // session writes its audio files here.
  std::string recording_dir;
  // Requested microphone; absent or "system-default" means the default input.
  std::optional<std::string> mic_device;
  // Requested output device for system-audio capture; absent or
  // "system-default" means the default output.
  std::optional<std::string> speaker_device;
  bool capture_system_audio = false;
  bool mic_muted = false;
  bool speaker_muted = false;
  bool run_transcription = false;
};

// The text of the last failed start, written by the Start handler and taken
// by the start flow. Safe for concurrent use by multiple threads.
class LastStartErrorSlot {
 public:
  void put(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    text_.reset();
  }
  // Takes the text out, leaving the slot empty.
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    auto out = std::move(text_);
    text_.reset();
    return out;
  }
  std::optional<std::string> peek() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

// What the state machine, the session's set-up and its tear-down share
// about the one running session. Set-up fills it, tear-down empties it
// again (handing the session's tasks to a finaliser).
struct RecordingContext {
  explicit RecordingContext(RecorderApp a) : app(a) {}

  RecorderApp app;
  // Id of the running session; cleared by tear-down.
  std::optional<std::string> session_id;
  // The "transcription_backend" setting in force for the session; absent
  // when the session does not transcribe live.
  std::optional<std::string> transcription_backend;
  // Sum of the session's finished pauses.
  Duration paused_total{0};
  // When the session's capture started.
  std::optional<Instant> started_at;
  // Start of the pause in progress.
  std::optional<Instant> paused_at;
  // True while a tear-down is releasing capture; set-up refuses to start then.
  audio::SharedFlag shutting_down = std::make_shared<std::atomic<bool>>(false);
  // The text of the last failed start.
  std::shared_ptr<LastStartErrorSlot> last_start_error = std::make_shared<LastStartErrorSlot>();
  // One end of each of the session's channels. The capture thread, the
  // mixer and the tasks hold their own; tear-down drops these so that the
  // receivers see the end of the audio once the others are gone too.
  std::optional<audio::AudioPipelineChannels<>> channels;
  std::optional<JoinHandle<void>> mixer_task;
  std::optional<JoinHandle<void>> live_transcription_task;
  std::optional<JoinHandle<void>> save_task;
  // Present when the session transcribes live.
  SharedLiveOutcome transcription_outcome;
  // Set by the save task when writing the audio failed.
  audio::SharedFlag save_failed;
  // The values the running capture and live tasks watch.
  std::optional<audio::WatchSender<bool>> mic_muted_tx;
  std::optional<audio::WatchSender<bool>> speaker_muted_tx;
  std::optional<audio::WatchSender<bool>> paused_tx;
  std::optional<audio::WatchSender<bool>> hosted_canonical_live_tx;
  // Present while a capture thread belongs to the session.
  std::optional<audio::CaptureThreadHandle> audio_thread;
  // The capture threads run while this is true.
  audio::SharedFlag is_recording;
  bool run_transcription = true;
};

// A context with no session: optional fields absent, durations zero,
// `shutting_down` false, `run_transcription` true, no start error.
RecordingContext new_recording_fsm(RecorderApp app);

// Starts the session's clock: started at `now`, no pause in progress, no
// paused time. Set-up calls it once capture is up.
void mark_session_started(RecordingContext& ctx, Instant now);

// Restores the session fields a tear-down leaves as a fresh context has
// them: started at and paused at absent, paused total zero,
// `run_transcription` true.
void reset_session_fields(RecordingContext& ctx);

// The session's capture time without pauses, in whole seconds (fraction
// dropped); a pause in progress counts up to `now`. Absent when the session
// has no start instant.
std::optional<std::uint64_t> active_recording_seconds(const RecordingContext& ctx, Instant now);

}  // namespace ql::recording_core
