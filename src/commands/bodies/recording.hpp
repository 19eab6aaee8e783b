#pragma once
// Bodies of the recording commands: start, stop, pause, resume, the two
// status queries and the mute switches, over the recording session flows.
// The shared state and the database come from the state registry.

#include "core/nlohmann.hpp"
#include <string>

#include "commands/command.hpp"
#include "recording_core/recording_status.hpp"

namespace ql::commands::bodies {

Task<Result<std::string>> start_recording(Call& call);
Task<Result<void>> stop_recording(Call& call);
Task<Result<void>> pause_recording(Call& call);
Task<Result<void>> resume_recording(Call& call);
Task<Result<recording_core::RecordingStatusSnapshot>> get_recording_status(Call& call);
Task<Result<std::optional<std::string>>> get_current_recording_id(Call& call);
Task<Result<bool>> get_mic_muted(Call& call);
Task<Result<bool>> get_speaker_muted(Call& call);
Task<Result<void>> set_mic_muted(Call& call);
Task<Result<void>> set_speaker_muted(Call& call);

}  // namespace ql::commands::bodies
