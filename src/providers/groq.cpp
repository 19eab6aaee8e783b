/*
 * Binds the shared chat calls to Groq by filling in the provider and the concise default prompt.
 * groq_chat_once and router_stream_groq run a whole call through the compat functions, while the
 * other functions supply the configuration, model and messages to a caller that builds its own
 * request.
 */
#include "providers/groq.hpp"

#include "providers/api_keys.hpp"
#include "providers/compat_chat.hpp"

namespace ql::providers {

ChatConfig default_groq_chat_config() { return default_chat_config(CloudProvider::Groq); }

std::string groq_chat_model(const ProviderServices& providers, const ChatConfig& config) {
  // Naming the default model counts as making no choice, so the model configured for the key wins;
  // any other name goes out unchanged, without a look at the key store.
  if (!names_default_chat_model(CloudProvider::Groq, config.model)) return config.model;
  return configured_model(providers, CloudProvider::Groq);
}

std::vector<ChatMessage> build_groq_messages(std::string_view message, const std::optional<std::string>& transcript,
                                             const std::optional<std::vector<ChatMessage>>& history,
                                             const ChatConfig& config) {
  return build_chat_messages(message, transcript, history, config, kConciseChatSystemPrompt);
}

// providers is held by reference across the await, so it must outlive the returned task; the other
// arguments are owned by it.
Task<cloud::CloudResult<std::string>> groq_chat_once(const ProviderServices& providers, std::string message,
                                                     std::optional<std::string> transcript,
                                                     std::optional<std::vector<ChatMessage>> history,
                                                     std::optional<ChatConfig> config) {
  co_return co_await compat_chat_completion(providers, CloudProvider::Groq, std::move(message), std::move(transcript),
                                            std::move(history), std::move(config), kConciseChatSystemPrompt);
}

Task<Result<std::string>> router_stream_groq(const ProviderServices& providers, std::optional<std::string> model,
                                             std::string prompt, std::string token_event, std::uint32_t max_tokens) {
  co_return co_await compat_router_stream(providers, CloudProvider::Groq, std::move(model), std::move(prompt),
                                          std::move(token_event), max_tokens);
}

}  // namespace ql::providers
