/*
 * Each command looks up the language model services afresh. The three server commands derive the
 * Ollama server from them and await one query on it, while the chat model command starts from the
 * stored backend setting.
 */
#include "commands/bodies/ollama.hpp"

#include "commands/services.hpp"
#include "llm/backend.hpp"
#include "llm/model_names.hpp"
#include "llm/ollama.hpp"

namespace ql::commands::bodies {

Task<Result<std::vector<llm::OllamaModel>>> list_ollama_models(Call& call) {
  const auto server = llm::ollama_server(*services<llm::LlmServices>(call));
  auto models = QL_CO_TRY(co_await llm::ollama_list_models(*server));
  co_return llm::ollama_model_replies(models);
}

Task<llm::OllamaStatus> get_ollama_status(Call& call) {
  const auto server = llm::ollama_server(*services<llm::LlmServices>(call));
  co_return co_await llm::get_ollama_status(*server);
}

Task<bool> detect_ollama_server(Call& call) {
  const auto server = llm::ollama_server(*services<llm::LlmServices>(call));
  co_return co_await llm::ollama_is_running(*server);
}

Task<Result<std::optional<std::string>>> get_active_chat_model(Call& call) {
  auto llm = services<llm::LlmServices>(call);
  // A setting that cannot be read ends the command here with its error, before a model is looked
  // up.
  const auto backend = QL_CO_TRY(llm::get_llm_backend_setting(llm->settings));
  co_return co_await llm::chat_model_for_backend(*llm, backend);
}

}  // namespace ql::commands::bodies
