#pragma once
// The settings of one chat call to an outside provider (ChatConfig) and how
// every chat client turns a question, a meeting transcript and a history
// into what it sends: the default system prompts, the transcript's cut, the
// model a call really asks for, and the OpenAI-compatible message list and
// request. Pure functions except where a model must be looked up in the key
// store (said at each).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"
#include "providers/chat_wire.hpp"
#include "providers/cloud_provider.hpp"
#include "providers/provider_services.hpp"

namespace ql::providers {

inline constexpr std::uint32_t kDefaultChatMaxTokens = 4096;
inline constexpr float kDefaultChatTemperature = 0.7f;

// The settings of one call; the OpenAI, Groq and Anthropic clients share it.
struct ChatConfig {
  std::string model;
  // The first system text; none: the call's own default prompt.
  std::optional<std::string> system_prompt;
  std::uint32_t max_tokens = kDefaultChatMaxTokens;
  float temperature = kDefaultChatTemperature;
  bool operator==(const ChatConfig&) const = default;
};

// The provider's default configuration: its default model
// (default_model_for_provider), no system prompt, 4096 tokens, 0.7.
ChatConfig default_chat_config(CloudProvider provider);

// The default system prompt of the one-shot OpenAI and Anthropic calls.
inline constexpr std::string_view kChatSystemPrompt =
    "You are an AI assistant helping with meeting notes and transcription analysis.";
// The default system prompt of every streamed call and every Groq call.
inline constexpr std::string_view kConciseChatSystemPrompt =
    "You are an AI assistant helping with meeting notes and transcription analysis. Be concise, helpful, and focus "
    "on actionable insights.";

// At most this many bytes of a transcript go into a request.
inline constexpr std::size_t kChatTranscriptLimitBytes = 100000;
inline constexpr std::string_view kTranscriptContextHeading = "Meeting transcript for context:";

// The transcript as a request carries it: its first 100000 bytes, cut back
// to a character boundary so that the text stays valid UTF-8.
std::string_view chat_transcript(std::string_view transcript);

// Whether a call that names `model` asks for the model the user configured
// for the provider's key instead: `model` is the provider's default name,
// byte for byte.
bool names_default_chat_model(CloudProvider provider, std::string_view model);
// The model a call sends for `model`. Reads the key store only when `model`
// names the default, on the blocking pool.
Task<std::string> resolve_chat_model(const ProviderServices& providers, CloudProvider provider, std::string model);

// What every chat call starts from: its configuration (the given one, else
// the provider's default), the provider's key and the model it sends.
struct ChatCallSetup {
  ChatConfig config;
  std::string api_key;
  std::string model;
};
// Reads the key (NoApiKey when there is none or it cannot be read) and
// resolves the model, on the blocking pool.
Task<cloud::CloudResult<ChatCallSetup>> set_up_chat_call(const ProviderServices& providers, CloudProvider provider,
                                                         std::optional<ChatConfig> config);

// The configuration of one of the router's streaming legs: `model` (else
// the model configured for the provider's key), `max_tokens`, 0.7, no
// system prompt. None when the provider has no key (this read only tells
// whether there is one; the leg reads it again for its request).
Task<std::optional<ChatConfig>> router_leg_config(const ProviderServices& providers, CloudProvider provider,
                                                  std::optional<std::string> model, std::uint32_t max_tokens);

// The OpenAI-compatible conversation: a "system" message with the
// configuration's prompt (else `default_system_prompt`); only when a
// transcript is given, a second "system" message with the heading, two line
// feeds and the cut transcript; the history as given; then the "user"
// message.
std::vector<ChatMessage> build_chat_messages(std::string_view message, const std::optional<std::string>& transcript,
                                             const std::optional<std::vector<ChatMessage>>& history,
                                             const ChatConfig& config, std::string_view default_system_prompt);

// OpenAI leaves the temperature out for its reasoning models: a model whose
// name begins with "gpt-5", "o1", "o3" or "o4" (case-sensitive).
bool openai_model_takes_temperature(std::string_view model);

// The request of a chat call in `dialect`: "max_completion_tokens" from the
// configuration, and its temperature (OpenAI only when the model takes one).
ChatCompletionRequest compat_chat_request(ChatDialect dialect, std::string model, std::vector<ChatMessage> messages,
                                          bool stream, const ChatConfig& config);

}  // namespace ql::providers
