#pragma once
// The front end's commands of the local Ollama server and of the model the
// chat backend will use.

#include <optional>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "llm/ollama.hpp"

namespace ql::commands::bodies {

// The server's models in its order, or the listing's error text.
Task<Result<std::vector<llm::OllamaModel>>> list_ollama_models(Call& call);
// The server's status; never fails.
Task<llm::OllamaStatus> get_ollama_status(Call& call);
Task<bool> detect_ollama_server(Call& call);

// The model name of the "llm_backend" setting, or null; the settings
// store's error text when it cannot be opened.
Task<Result<std::optional<std::string>>> get_active_chat_model(Call& call);

}  // namespace ql::commands::bodies
