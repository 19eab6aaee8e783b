#pragma once
// The front end's commands of the local language-model files: the
// catalogue with installed states, the files present, the active model,
// deletion and download (cancelled through cancel_model_download).

#include <optional>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "llm/model_files.hpp"

namespace ql::commands::bodies {

Result<std::vector<llm::LlmModelInfo>> get_available_llm_models(Call& call);
Result<std::vector<std::string>> list_installed_llm_models(Call& call);
Result<std::optional<std::string>> get_active_llm_model(Call& call);
Result<void> set_active_llm_model(Call& call);
Result<bool> is_llm_model_installed(Call& call);
Result<void> delete_llm_model(Call& call);
Task<Result<void>> download_llm_model(Call& call);

}  // namespace ql::commands::bodies
