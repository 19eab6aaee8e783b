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
#include "recording_flows/recording_services.hpp"

namespace ql::recording_flows {

// The mixer's inputs disconnected: stops whatever recording is active
// (origin "audio-source-ended:{source}") and then emits
// "audio-source-ended" {"reason": source}.
Task<void> auto_stop_after_source_end(RecordingServices services, std::string source);

// Capture of `recording_id` failed for good: stops it with the origin
// "audio-capture-failed", naming it as the expected recording so that a
// newer recording keeps running.
Task<void> finalize_failed_capture(RecordingServices services, std::string recording_id);

// Hooks that spawn the two stops above, the transcription-metadata stamp
// of the recording's row and the record of lost audio, on the record's
// runtime, with the session services (session_services.hpp).
recording_core::SessionHooks session_hooks(const RecordingServices& services);

// The recording state machine over the session set-up `factory` builds,
// with the hooks above.
std::shared_ptr<recording_core::RecordingStateMachine> make_recording_state_machine(
    const RecordingServices& services, const recording_core::SessionLifecycleFactory& factory);

// The same, as the settings loader's factory (LoadAppStateOptions), over
// the program's record.
app::RecordingFsmFactory recording_fsm_factory(std::shared_ptr<const RecordingServices> services,
                                               recording_core::SessionLifecycleFactory factory);

}  // namespace ql::recording_flows
