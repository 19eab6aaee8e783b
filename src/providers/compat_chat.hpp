#pragma once
// The chat calls OpenAI and Groq share (they speak the same protocol, see
// chat_wire.hpp): the one-shot completion, the streamed completion, and the
// language-model router's streaming leg. The public entries are those of
// openai.hpp and groq.hpp; this is what they are built from.
//
// Every call reads the provider's key from the key store when it runs,
// sends through the record's provider HTTP client, does not
// retry, and ends a failure with a CloudError. Safe to run any number at
// once: calls share nothing but that client and the key store.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "providers/chat_config.hpp"
#include "providers/chat_wire.hpp"
#include "providers/cloud_provider.hpp"
#include "providers/provider_requests.hpp"
#include "providers/provider_services.hpp"

namespace ql::providers {

// The protocol variant of OpenAI or Groq (the only two providers here).
ChatDialect chat_dialect_of(CloudProvider provider);
// "https://api.openai.com/v1/chat/completions" or
// "https://api.groq.com/openai/v1/chat/completions".
std::string compat_chat_url(ChatDialect dialect);

// POSTs `request` (one-shot) with the key through `client` and returns the
// reply text as received. OpenAI reads the body as any JSON and takes
// "choices"[0] "message" "content" when it is a string, else the empty
// text; a body that is not JSON is a NetworkError. Groq reads it as a
// ChatCompletionResponse (a null content is a ParseError) and takes the
// first choice's content, the empty text without choices.
Task<cloud::CloudResult<std::string>> compat_chat_once(net::HttpClient client, ChatDialect dialect, std::string api_key,
                                                       ChatCompletionRequest request);

struct CompatStreamReply {
  std::string text;
  // The usage total of the chunk whose first choice finished, if it had one.
  std::optional<std::uint32_t> total_tokens;
};

// POSTs `request` (streamed) through `client` and reads the reply as it arrives. For each
// chunk with a choice, the first choice's delta content (empty included)
// is appended and handed to `on_piece`; a chunk without choices counts for
// nothing. The reply ends with the body; a body that fails is a
// NetworkError (pieces already handed over stay handed over).
Task<cloud::CloudResult<CompatStreamReply>> compat_chat_stream(net::HttpClient client, ChatDialect dialect,
                                                               std::string api_key, ChatCompletionRequest request,
                                                               RefusalObserver on_refused,
                                                               std::function<void(const std::string&)> on_piece);

// One whole one-shot call of OpenAI or Groq: the configuration (else the
// provider's default), the key (NoApiKey without one; nothing is sent), the
// model, the messages with `default_system_prompt`, the request.
Task<cloud::CloudResult<std::string>> compat_chat_completion(const ProviderServices& providers, CloudProvider provider,
                                                             std::string message, std::optional<std::string> transcript,
                                                             std::optional<std::vector<ChatMessage>> history,
                                                             std::optional<ChatConfig> config,
                                                             std::string_view default_system_prompt);

// The router's streaming leg of OpenAI or Groq (see router_stream_openai and
// router_stream_groq). `model` is Groq's choice; OpenAI ignores it.
Task<Result<std::string>> compat_router_stream(const ProviderServices& providers, CloudProvider provider,
                                               std::optional<std::string> model, std::string prompt,
                                               std::string token_event, std::uint32_t max_tokens);

// "No OpenAI API key configured. Add your key in Settings → AI & Models."
// (and Groq's, Anthropic's): what a streaming leg says without a key.
std::string missing_key_message(CloudProvider provider);

}  // namespace ql::providers
