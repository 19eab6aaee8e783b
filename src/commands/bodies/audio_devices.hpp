#pragma once
// Command wrappers of the microphone selection, the device list, the
// sample-rate preference and the microphone access commands. Each finds the
// managed AudioDevices and calls into the audio subsystem.

#include <cstdint>
#include <vector>

#include "core/nlohmann.hpp"

#include "audio/audio_settings_commands.hpp"
#include "audio/microphone_state.hpp"
#include "commands/command.hpp"

namespace ql::commands::bodies {

Result<audio::MicrophoneState> get_microphone_state(Call& call);
Result<audio::MicrophoneState> set_microphone_device(Call& call);
Task<Result<std::vector<audio::AudioDevice>>> list_audio_devices(Call& call);
Task<Result<std::uint32_t>> get_sample_rate(Call& call);
Task<Result<void>> set_sample_rate(Call& call);
Task<Result<bool>> check_microphone_access(Call& call);
Task<Result<void>> request_microphone_access(Call& call);
// Asks the running capture to rebuild its microphone and system-audio
// inputs; nothing happens while no recording captures.
void request_audio_reinit(Call& call);
// Shows the recording's media file in the file manager, selected.
Task<Result<void>> audio_open(Call& call);

}  // namespace ql::commands::bodies
