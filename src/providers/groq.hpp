#pragma once
// The Groq chat client, with the user's own Groq key, on Groq's
// OpenAI-compatible API ("https://api.groq.com/openai/v1"):
//
//   groq_chat_once         one-shot: the whole answer
//   router_stream_groq     the language-model router's streaming leg
//
// and the pieces the router's one-shot path builds its own Groq request
// from: the default configuration, the model rule and the messages.
//
// Requests go to "<base>/chat/completions" with "Authorization: Bearer
// <key>" and "Content-Type: application/json", always with "temperature";
// every call uses the 133-byte system prompt unless the configuration names
// one. The model a call sends: the configuration's, or the model configured
// for the key when it names "llama-3.3-70b-versatile". Calls read the key
// when they run, go through the provider HTTP client, do not retry, log
// nothing and end a failure with a CloudError; any number may run at once.
//
// Files of the Groq transcription: provider_transcription.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "providers/chat_config.hpp"
#include "providers/provider_requests.hpp"
#include "providers/provider_services.hpp"

namespace ql::providers {

// "llama-3.3-70b-versatile", no system prompt, 4096 tokens, 0.7.
ChatConfig default_groq_chat_config();

// The model a Groq call sends for `config`. Reads the key store when the
// configuration names the default: blocks on the credential store, so call
// it on the blocking pool.
std::string groq_chat_model(const ProviderServices& providers, const ChatConfig& config);

// The conversation a Groq call sends (build_chat_messages with the 133-byte
// default prompt).
std::vector<ChatMessage> build_groq_messages(std::string_view message, const std::optional<std::string>& transcript,
                                             const std::optional<std::vector<ChatMessage>>& history,
                                             const ChatConfig& config);

// The one-shot answer: the first choice's content as received, the empty
// text without choices. NoApiKey without a key (nothing sent), NetworkError
// when the request fails, ParseError when a 2xx body is not a completion (a
// null content included), InvalidApiKey (401), RateLimited (429),
// ProviderError (any other status: status text, body).
Task<cloud::CloudResult<std::string>> groq_chat_once(const ProviderServices& providers, std::string message,
                                                     std::optional<std::string> transcript,
                                                     std::optional<std::vector<ChatMessage>> history,
                                                     std::optional<ChatConfig> config);

// The router's streaming leg: as router_stream_openai (events, result,
// failure texts with "No Groq API key configured. Add your key in Settings
// → AI & Models."), with `model` (else the model configured for the key)
// and no log lines.
Task<Result<std::string>> router_stream_groq(const ProviderServices& providers, std::optional<std::string> model,
                                             std::string prompt, std::string token_event, std::uint32_t max_tokens);

}  // namespace ql::providers
