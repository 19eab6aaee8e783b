/*
 * Passes the front end's model-file commands to the llm functions, taking the program's
 * LlmServices where the model slot or the download needs them.
 */
#include "commands/bodies/llm_models.hpp"

#include "commands/services.hpp"
#include "llm/model_slot.hpp"

namespace ql::commands::bodies {

Result<std::vector<llm::LlmModelInfo>> get_available_llm_models(Call& call) {
  return llm::available_llm_models(*services<llm::LlmServices>(call));
}

Result<std::vector<std::string>> list_installed_llm_models(Call&) { return llm::installed_llm_models(); }

Result<std::optional<std::string>> get_active_llm_model(Call&) { return llm::active_llm_model(); }

Result<void> set_active_llm_model(Call& call) {
  // A missing "fileName" goes on as an empty optional and not as an empty name, so the two stay
  // distinct.
  return llm::set_active_llm_model(*services<llm::LlmServices>(call)->model_slot,
                                   call.get_optional<std::string>("fileName"));
}

Result<bool> is_llm_model_installed(Call& call) {
  return llm::is_llm_model_installed(call.get<std::string>("fileName"));
}

Result<void> delete_llm_model(Call& call) {
  return llm::delete_llm_model(*services<llm::LlmServices>(call)->model_slot, call.get<std::string>("fileName"));
}

Task<Result<void>> download_llm_model(Call& call) {
  // Kept in a local, so the coroutine holds its handle on the services for as long as the download
  // runs.
  auto llm = services<llm::LlmServices>(call);
  co_return co_await llm::download_llm_model(*llm, call.get<std::string>("fileName"));
}

}  // namespace ql::commands::bodies
