#pragma once
// Where the recording commands and the capture run meet.
//
// The commands own the recording (its id, folder, row and the stop flow);
// the capture run owns the session's resources (capture threads, mixer,
// save task, live transcription). The state machine calls the capture run
// through SessionLifecycle (recording_state_machine.hpp): set-up on Start,
// tear-down on Stop. The capture run calls back into the commands only
// through SessionStopHooks, when its audio pipeline ends on its own.
//
// The program builds the state machine from a SessionLifecycleFactory; the
// capture run supplies the real factory, tests supply fakes.

#include <functional>
#include <memory>
#include <string>

#include "audio/recording_app.hpp"
#include "audio/recording_state_machine.hpp"

namespace ql::audio {

// What a running session may ask of the recording commands. Both calls
// return at once: each starts a detached task that runs the ordinary stop
// flow. Safe to call from any thread (capture threads included), any number
// of times; an empty function does nothing.
struct SessionStopHooks {
  // The mixer's inputs disconnected ("channels-disconnected"): stops
  // whatever recording is active and tells the front end
  // "audio-source-ended" {"reason": source}.
  std::function<void(std::string source)> source_ended;
  // Capture of `recording_id` failed for good (recovery gave up): stops that
  // recording with the origin "audio-capture-failed"; a newer recording
  // started in the meantime keeps running.
  std::function<void(std::string recording_id)> capture_failed;
};

// Builds the session set-up and tear-down the state machine drives. Called
// once, while the application is built; `hooks` stay valid for the
// program's life.
using SessionLifecycleFactory =
    std::function<std::shared_ptr<SessionLifecycle>(RecorderApp app, SessionStopHooks hooks)>;

// The text of a start refused because no capture is installed.
inline constexpr const char* kCaptureUnavailable = "Audio capture is not available in this build";

// The set-up used while no capture run is installed: every Start fails with
// kCaptureUnavailable (so the start undoes its row and folder and says so),
// and tear-down has nothing to release.
SessionLifecycleFactory unavailable_session_lifecycle_factory();

}  // namespace ql::audio
