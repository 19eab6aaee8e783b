#pragma once
// The Anthropic chat client (the Messages API), with the user's own
// Anthropic key:
//
//   anthropic_chat_completion / anthropic_chat_once   one-shot: the whole
//                                                     answer
//   router_stream_anthropic                           the language-model
//                                                     router's streaming leg
//   anthropic_chat_stream                             the streamed chat
//                                                     command's call,
//                                                     answering by events
//
// Requests go to "https://api.anthropic.com/v1/messages" with the headers
// "x-api-key: <key>", "anthropic-version: 2023-06-01" and "Content-Type:
// application/json", in that order, and nothing else. The model a call
// sends: the configuration's, or the model configured for the key when the
// configuration names "claude-sonnet-4-6". The system text is the
// configuration's prompt (else the call's default), followed, when a
// transcript is given (an empty one too), by two line feeds, "Meeting
// transcript for context:", two line feeds and the transcript's first
// 100000 bytes; the messages are the history as given, then the user's.
//
// Every call reads the key when it runs, sends through the provider HTTP
// client (its connect and idle limits bound every wait), does not retry and
// ends a failure with a CloudError; any number may run at once. A caller
// may drop a call while it waits; nothing more is emitted then.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "providers/anthropic_wire.hpp"
#include "providers/chat_config.hpp"
#include "providers/provider_services.hpp"

namespace ql::providers {

inline constexpr std::string_view kAnthropicMessagesPath = "/v1/messages";

// "claude-sonnet-4-6", no system prompt, 4096 tokens, 0.7.
ChatConfig default_anthropic_chat_config();

// The request of a call that sends `model` (already resolved).
AnthropicMessagesRequest build_anthropic_request(std::string model, std::string_view message,
                                                 const std::optional<std::string>& transcript,
                                                 const std::optional<std::vector<ChatMessage>>& history,
                                                 const ChatConfig& config, std::string_view default_system_prompt,
                                                 bool stream);

// The one-shot answer (the 78-byte default system prompt): "content"[0]
// "text" as received when it is a string, else the empty text. NoApiKey
// without a key (nothing sent), NetworkError when the request or the reply
// fails (also a 2xx body that is not JSON), InvalidApiKey (401),
// RateLimited (429), ProviderError (any other status: status text, body).
// `recording_id` is not used; the call takes what the streamed one takes.
Task<cloud::CloudResult<std::string>> anthropic_chat_completion(const ProviderServices& providers, std::string message,
                                                                std::optional<std::string> transcript,
                                                                std::optional<std::vector<ChatMessage>> history,
                                                                std::optional<std::string> recording_id,
                                                                std::optional<ChatConfig> config);
// Dictation clean-up's entry: the same call.
Task<cloud::CloudResult<std::string>> anthropic_chat_once(const ProviderServices& providers, std::string message,
                                                          std::optional<std::string> transcript,
                                                          std::optional<std::vector<ChatMessage>> history,
                                                          std::optional<std::string> recording_id,
                                                          std::optional<ChatConfig> config);

// The router's streaming leg: `prompt` (Llama-3 chat template) as one plain
// user message under the 133-byte system prompt, the model configured for
// the key, at most `max_tokens`, temperature 0.7. Each piece of text goes
// out as `token_event` with the piece as a JSON string, in order, then
// "llm-complete" with null; the whole answer is returned. Fails with an
// error text: "No Anthropic API key configured. Add your key in Settings →
// AI & Models." (nothing sent or emitted), or a CloudError's text; an
// "error" event in the stream ends it with "Provider error (<type>):
// <message>" and a broken stream with "Network error: ...", neither with
// "llm-complete" (pieces sent stay sent). Logs its start, a refused reply,
// a stream error and its end (with the token counts) under "[Anthropic]".
Task<Result<std::string>> router_stream_anthropic(const ProviderServices& providers, std::string prompt,
                                                  std::string token_event, std::uint32_t max_tokens);

// The streamed chat: the configuration (else Anthropic's default), the key
// (NoApiKey without one: nothing sent, logged or emitted), the model, the
// 133-byte system prompt. Each piece goes out as "anthropic-chunk" {content,
// is_final false, null, null}; when the body ends, a closing
// "anthropic-chunk" {"", true, input, output} and "anthropic-complete"
// {content, input_tokens, output_tokens, recording_id}, then success. An
// "error" event in the stream emits "anthropic-error" with its message and
// fails with ProviderError (its type, its message). Other failures as
// anthropic_chat_completion's; a body that fails while streaming is a
// NetworkError without the closing events.
Task<cloud::CloudResult<void>> anthropic_chat_stream(const ProviderServices& providers, std::string message,
                                                     std::optional<std::string> transcript,
                                                     std::optional<std::vector<ChatMessage>> history,
                                                     std::optional<std::string> recording_id,
                                                     std::optional<ChatConfig> config);

}  // namespace ql::providers
