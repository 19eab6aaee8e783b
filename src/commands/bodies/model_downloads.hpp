#pragma once
// The front end's commands of model downloads: Whisper downloads and their
// cancellation, the background engine upgrade, the Parakeet family, and the
// transcription test session.

#include <string>
#include <vector>

#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "models/parakeet_catalogue.hpp"

namespace ql::commands::bodies {

Task<Result<std::string>> download_whisper_model(Call& call);
void cancel_model_download(Call& call);
void begin_background_model_upgrade(Call& call);
// The offline-mode switch: its state, and setting it. Turned off, a
// background download that waited for the network resumes.
bool get_offline_mode(Call& call);
void set_offline_mode(Call& call);

std::vector<models::ParakeetModelInfo> get_available_parakeet_models(Call& call);
Result<std::vector<std::string>> list_installed_parakeet_models(Call& call);
Result<std::optional<std::string>> get_active_parakeet_model(Call& call);
Result<void> set_active_parakeet_model(Call& call);
Result<bool> is_parakeet_model_installed(Call& call);
Task<Result<void>> delete_parakeet_model(Call& call);
Task<Result<std::string>> download_parakeet_model(Call& call);

Task<Result<void>> start_transcription_test(Call& call);
void stop_transcription_test(Call& call);

}  // namespace ql::commands::bodies
