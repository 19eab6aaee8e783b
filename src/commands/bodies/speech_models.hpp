#pragma once
// The front end's commands of the models folder: the Whisper catalogue, the
// installed, active and imported Whisper models, the CTranslate2 fetch, and
// the diarization settings of a build without diarization.

#include <optional>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "models/diarization.hpp"
#include "models/model_manager.hpp"
#include "models/whisper_catalogue.hpp"

namespace ql::commands::bodies {

// Whisper models.
std::vector<models::WhisperModelInfo> get_available_models(Call& call);
Result<std::vector<std::string>> list_installed_models(Call& call);
Result<std::optional<std::string>> get_active_whisper_model(Call& call);
Result<void> set_active_whisper_model(Call& call);
Result<std::optional<std::string>> resolve_whisper_model_path(Call& call);
Result<bool> check_model_installed(Call& call);
Result<std::string> get_models_directory(Call& call);
Result<void> delete_whisper_model(Call& call);
Result<void> delete_all_whisper_models(Call& call);

// Imported models.
Task<Result<models::ImportedWhisperModel>> import_whisper_model(Call& call);
Result<std::vector<models::ImportedWhisperModel>> list_imported_whisper_models(Call& call);
Task<Result<void>> delete_imported_whisper_model(Call& call);

// CTranslate2 models.
Task<Result<void>> download_ct2_model(Call& call);
Result<bool> is_ct2_model_installed(Call& call);

// Diarization.
bool is_diarization_available(Call& call);
bool get_diarization_enabled(Call& call);
Result<void> set_diarization_enabled(Call& call);
std::vector<models::DiarizationModelInfo> get_available_diarization_models(Call& call);
std::vector<std::string> list_installed_diarization_models(Call& call);
bool is_diarization_model_installed(Call& call);
Result<void> download_diarization_model(Call& call);
Result<void> delete_diarization_model(Call& call);

}  // namespace ql::commands::bodies
