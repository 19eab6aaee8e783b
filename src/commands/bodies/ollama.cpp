#include "commands/bodies/ollama.hpp"

#include "llm/backend.hpp"
#include "llm/model_names.hpp"
#include "llm/ollama.hpp"

namespace ql::commands::bodies {

Task<Result<nlohmann::ordered_json>> list_ollama_models(Call& call) {
  auto models = QL_CO_TRY(co_await llm::ollama_list_models(call.app()));
  co_return llm::to_json(models);
}

Task<nlohmann::ordered_json> get_ollama_status(Call& call) {
  co_return llm::to_json(co_await llm::get_ollama_status(call.app()));
}

Task<bool> detect_ollama_server(Call& call) { co_return co_await llm::ollama_is_running(call.app()); }

Task<Result<nlohmann::json>> get_active_chat_model(Call& call) {
  const auto backend = QL_CO_TRY(llm::get_llm_backend_setting(call.app()));
  auto model = co_await llm::chat_model_for_backend(call.app(), backend);
  co_return model ? nlohmann::json(std::move(*model)) : nlohmann::json(nullptr);
}

}  // namespace ql::commands::bodies
