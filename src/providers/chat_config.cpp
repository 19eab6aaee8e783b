/*
 * Prepares chat calls: settles a call's configuration, key and model, then builds its message list
 * and request. set_up_chat_call loads the key first and resolves the model second, both through
 * the key store, while build_chat_messages and compat_chat_request work only on their arguments.
 * No state is kept between calls.
 */
#include "providers/chat_config.hpp"

#include <array>

#include "core/text.hpp"
#include "providers/api_keys.hpp"

namespace ql::providers {

ChatConfig default_chat_config(CloudProvider provider) {
  return ChatConfig{std::string(default_model_for_provider(provider)), std::nullopt, kDefaultChatMaxTokens,
                    kDefaultChatTemperature};
}

std::string_view chat_transcript(std::string_view transcript) {
  return text::cut_at_char_boundary(transcript, kChatTranscriptLimitBytes);
}

bool names_default_chat_model(CloudProvider provider, std::string_view model) {
  return model == default_model_for_provider(provider);
}

// The default name acts as a placeholder for the user's choice. With "gpt-4o" stored for OpenAI, a
// call naming "gpt-5.4-mini" sends "gpt-4o"; a call naming any other model sends that name without
// a store read.
Task<std::string> resolve_chat_model(const ProviderServices& providers, CloudProvider provider, std::string model) {
  if (!names_default_chat_model(provider, model)) co_return model;
  co_return co_await load_configured_model(providers, provider);
}

Task<cloud::CloudResult<ChatCallSetup>> set_up_chat_call(const ProviderServices& providers, CloudProvider provider,
                                                         std::optional<ChatConfig> config) {
  ChatCallSetup setup;
  setup.config = config ? std::move(*config) : default_chat_config(provider);
  auto key = co_await load_stored_api_key(providers, provider);
  // Returning here spares a second blocking store read for a call that cannot be made.
  if (!key) co_return cloud::cloud_fail(api_key_load_error(key.error()));
  setup.api_key = std::move(key->api_key);
  // config.model keeps the name asked for, so it can differ from setup.model, which is the one to
  // send.
  setup.model = co_await resolve_chat_model(providers, provider, setup.config.model);
  co_return setup;
}

Task<std::optional<ChatConfig>> router_leg_config(const ProviderServices& providers, CloudProvider provider,
                                                  std::optional<std::string> model, std::uint32_t max_tokens) {
  if (!co_await load_stored_api_key(providers, provider)) co_return std::nullopt;
  ChatConfig config;
  // A given model wins even when it is an empty string; only nullopt leads to the lookup.
  config.model = model ? std::move(*model) : co_await load_configured_model(providers, provider);
  config.max_tokens = max_tokens;
  config.temperature = kDefaultChatTemperature;
  co_return config;
}

std::vector<ChatMessage> build_chat_messages(std::string_view message, const std::optional<std::string>& transcript,
                                             const std::optional<std::vector<ChatMessage>>& history,
                                             const ChatConfig& config, std::string_view default_system_prompt) {
  std::vector<ChatMessage> messages;
  // Room for two system messages and the user's message besides the history.
  messages.reserve(3 + (history ? history->size() : 0));
  messages.push_back({"system", config.system_prompt.value_or(std::string(default_system_prompt))});
  // Tests presence, not content: an empty transcript still adds the heading message.
  if (transcript) {
    std::string context(kTranscriptContextHeading);
    context += "\n\n";
    context += chat_transcript(*transcript);
    messages.push_back({"system", std::move(context)});
  }
  if (history) messages.insert(messages.end(), history->begin(), history->end());
  messages.push_back({"user", std::string(message)});
  return messages;
}

bool openai_model_takes_temperature(std::string_view model) {
  static constexpr std::array<std::string_view, 4> kReasoningPrefixes{"gpt-5", "o1", "o3", "o4"};
  // Matches only at the start of the name: "gpt-5.4-mini" loses its temperature, while "gpt-4o"
  // keeps it although it contains an "o".
  for (auto prefix : kReasoningPrefixes)
    if (model.starts_with(prefix)) return false;
  return true;
}

ChatCompletionRequest compat_chat_request(ChatDialect dialect, std::string model, std::vector<ChatMessage> messages,
                                          bool stream, const ChatConfig& config) {
  ChatCompletionRequest request;
  // Must be worked out before `model` is moved into the request, since a moved-from string no
  // longer reliably holds the name.
  const bool temperature = dialect == ChatDialect::Groq || openai_model_takes_temperature(model);
  request.model = std::move(model);
  request.messages = std::move(messages);
  request.stream = stream;
  request.max_completion_tokens = config.max_tokens;
  if (temperature) request.temperature = config.temperature;
  return request;
}

}  // namespace ql::providers
