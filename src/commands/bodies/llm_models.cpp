#include "commands/bodies/llm_models.hpp"

namespace ql::commands::bodies {

Result<std::vector<llm::LlmModelInfo>> get_available_llm_models(Call& call) {
  return llm::available_llm_models(call.app());
}

Result<std::vector<std::string>> list_installed_llm_models(Call& call) { return llm::installed_llm_models(call.app()); }

Result<nlohmann::json> get_active_llm_model(Call& call) {
  auto active = QL_TRY(llm::active_llm_model(call.app()));
  return active ? nlohmann::json(*active) : nlohmann::json(nullptr);
}

Result<void> set_active_llm_model(Call& call) {
  return llm::set_active_llm_model(call.app(), call.get_optional<std::string>("fileName"));
}

Result<bool> is_llm_model_installed(Call& call) {
  return llm::is_llm_model_installed(call.app(), call.get<std::string>("fileName"));
}

Result<void> delete_llm_model(Call& call) { return llm::delete_llm_model(call.app(), call.get<std::string>("fileName")); }

Task<Result<void>> download_llm_model(Call& call) {
  return llm::download_llm_model(call.app(), call.get<std::string>("fileName"));
}

}  // namespace ql::commands::bodies
