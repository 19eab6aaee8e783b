#pragma once
// What a recording session asks of the subsystems around it, as the
// program wires it: the memory checkpoints, the live transcription task,
// the speech-model release, the library reads of the finalisers,
// re-transcription, post-processing, and dictation's whole-clip pass and
// the outcome of a snippet whose audio was lost.

#include <optional>
#include <string>

#include "recording_core/live_transcription_task.hpp"
#include "recording_core/session_setup.hpp"
#include "core/runtime.hpp"
#include "recording_flows/recording_services.hpp"

namespace ql::recording_flows {

// Fills the session-service members of `hooks` over `services`.
void add_session_services(const RecordingServices& services, recording_core::SessionHooks& hooks);

// The recording's live transcription task: the live run with the record's
// loops and services (live_transcription_run.hpp).
Task<void> run_live_transcription_task(RecordingServices services, recording_core::LiveTranscriptionInputs inputs);

// The final transcript pass re-transcribes the saved audio with the
// backend it chose (events on); without a library it fails with this text.
inline constexpr const char* kRetranscriptionUnavailable = "Re-transcription is not available without the library";

}  // namespace ql::recording_flows
