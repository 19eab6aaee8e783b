#pragma once
// The OpenAI chat client, with the user's own OpenAI key:
//
//   openai_chat_completion / openai_chat_once   one-shot: the whole answer
//   router_stream_openai                        the language-model router's
//                                               streaming leg
//   openai_chat_stream                          the streamed chat command's
//                                               call, answering by events
//
// Requests go to "https://api.openai.com/v1/chat/completions" with
// "Authorization: Bearer <key>" and "Content-Type: application/json" only
// (an organisation kept with the key is not sent). The model a call sends:
// the configuration's, or the model configured for the key when the
// configuration names "gpt-5.4-mini". "temperature" is left out for models
// named "gpt-5...", "o1...", "o3..." and "o4...". A transcript goes in cut to
// its first 100000 bytes.
//
// Every call reads the key when it runs, sends through the provider HTTP
// client (its connect and idle limits bound every wait), does not retry and
// ends a failure with a CloudError; any number may run at once. A caller
// may drop a call while it waits; nothing more is emitted then.
//
// Files of the OpenAI transcription: provider_transcription.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "providers/chat_config.hpp"
#include "providers/provider_services.hpp"

namespace ql::providers {

// The one-shot answer (the 78-byte default system prompt): "choices"[0]
// "message" "content" as received, the empty text when the reply has none.
// NoApiKey without a key (nothing sent), NetworkError when the request or
// the reply fails (also a 2xx body that is not JSON), InvalidApiKey (401),
// RateLimited (429), ProviderError (any other status: status text, body).
Task<cloud::CloudResult<std::string>> openai_chat_completion(const ProviderServices& providers, std::string message,
                                                             std::optional<std::string> transcript,
                                                             std::optional<std::vector<ChatMessage>> history,
                                                             std::optional<ChatConfig> config);
// Dictation clean-up's entry: the same call.
Task<cloud::CloudResult<std::string>> openai_chat_once(const ProviderServices& providers, std::string message,
                                                       std::optional<std::string> transcript,
                                                       std::optional<std::vector<ChatMessage>> history,
                                                       std::optional<ChatConfig> config);

// The router's streaming leg: `prompt` (Llama-3 chat template) as one plain
// user message under the 133-byte system prompt, the model configured for
// the key, at most `max_tokens`, temperature 0.7. Each piece of the answer
// goes out as `token_event` with the piece as a JSON string, in order, then
// "llm-complete" with null; the whole answer is returned. Fails with an
// error text: "No OpenAI API key configured. Add your key in Settings → AI &
// Models." (nothing sent or emitted), or a CloudError's text; a stream that
// breaks off ends with "Network error: ..." and no "llm-complete" (the
// pieces sent stay sent). Logs its start, a refused reply and its end under
// "[OpenAI]".
Task<Result<std::string>> router_stream_openai(const ProviderServices& providers, std::string prompt,
                                               std::string token_event, std::uint32_t max_tokens);

// The payload of "openai-complete".
struct OpenAiCompleteEvent {
  std::string content;  // the whole answer
  std::optional<std::string> recording_id;
  std::optional<std::uint32_t> tokens;
};
inline auto json_declaration(std::type_identity<OpenAiCompleteEvent>) {
  using namespace json::decl;
  return record<OpenAiCompleteEvent>("OpenAiCompleteEvent", field("content", &OpenAiCompleteEvent::content),
                                     field("recording_id", &OpenAiCompleteEvent::recording_id),
                                     field("tokens", &OpenAiCompleteEvent::tokens));
}

// The streamed chat: the configuration (else OpenAI's default), the key
// (NoApiKey without one: nothing sent, logged or emitted), the model, the
// 133-byte system prompt, the transcript as a system message of its own,
// the history, the message. Each piece goes out as "openai-chunk" {content,
// is_final false, tokens null}; when the body ends, a closing "openai-chunk"
// {"", true, tokens} and "openai-complete" {content, recording_id, tokens},
// then success. Failures as openai_chat_completion's; a body that fails
// while streaming is a NetworkError without the closing events.
Task<cloud::CloudResult<void>> openai_chat_stream(const ProviderServices& providers, std::string message,
                                                  std::optional<std::string> transcript,
                                                  std::optional<std::vector<ChatMessage>> history,
                                                  std::optional<std::string> recording_id,
                                                  std::optional<ChatConfig> config);

}  // namespace ql::providers
