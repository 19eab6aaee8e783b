#pragma once
// The stops the audio pipeline asks for on its own, and the state machine
// built with the hooks that lead to them. Both stops run the ordinary stop
// flow as detached tasks; neither retries.

#include <memory>
#include <string>

#include "app/settings_loader.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "recording_core/session_setup.hpp"
#include "core/runtime.hpp"
#include "platform/app_handle.hpp"

namespace ql::recording_flows {

// The mixer's inputs disconnected: stops whatever recording is active
// (origin "audio-source-ended:{source}") and then emits
// "audio-source-ended" {"reason": source}.
Task<void> auto_stop_after_source_end(platform::AppHandle app, std::string source);

// Capture of `recording_id` failed for good: stops it with the origin
// "audio-capture-failed", naming it as the expected recording so that a
// newer recording keeps running.
Task<void> finalize_failed_capture(platform::AppHandle app, std::string recording_id);

// Hooks that spawn the two stops above, and the transcription-metadata
// stamp of the recording's row, on the application's runtime.
recording_core::SessionHooks session_hooks(platform::AppHandle app);

// The recording state machine over the session set-up `factory` builds,
// with the hooks above. For the settings loader's state machine factory.
std::shared_ptr<recording_core::RecordingStateMachine> make_recording_state_machine(
    platform::AppHandle app, const recording_core::SessionLifecycleFactory& factory);

// The same, as the settings loader's factory (LoadAppStateOptions).
app::RecordingFsmFactory recording_fsm_factory(recording_core::SessionLifecycleFactory factory);

}  // namespace ql::recording_flows
