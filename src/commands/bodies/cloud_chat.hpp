#pragma once
// Bodies of the chat commands over the user's own OpenAI and Anthropic
// keys. The streamed ones (openai_chat, openai_chat_with_config,
// anthropic_chat, anthropic_chat_with_config) answer through the
// "openai-*" and "anthropic-*" events and reply null once the answer is
// complete; the blocking ones reply with the whole answer and emit nothing.
// A failure replies with the CloudError's text ("No API key configured",
// "Provider error (...): ...").

#include <string>

#include "commands/command.hpp"

namespace ql::commands::bodies {

Task<Result<void>> openai_chat(Call& call);
Task<Result<void>> openai_chat_with_config(Call& call);
Task<Result<std::string>> openai_chat_blocking(Call& call);
Task<Result<void>> anthropic_chat(Call& call);
Task<Result<void>> anthropic_chat_with_config(Call& call);
Task<Result<std::string>> anthropic_chat_blocking(Call& call);

}  // namespace ql::commands::bodies
