#pragma once
// Checking a key with its provider before the user saves it: one
// authenticated GET that any valid key may make, judged by its status alone
// (the body is not read). Deepgram "/v1/projects" with "Authorization:
// Token <key>"; OpenAI "/v1/models" and Groq "/openai/v1/models" with
// "Authorization: Bearer <key>"; Anthropic "/v1/models" with "x-api-key"
// (and the API version Anthropic requires), after a key that lacks the
// "sk-ant-" prefix of every Anthropic key is refused without a request.

#include <string>

#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "providers/cloud_provider.hpp"
#include "providers/provider_services.hpp"

namespace ql::providers {

// The prefix of every Anthropic API key.
inline constexpr std::string_view kAnthropicKeyPrefix = "sk-ant-";
// The Anthropic API version its requests name.
inline constexpr std::string_view kAnthropicApiVersion = "2023-06-01";

// True when the provider accepts `key` (a 2xx answer), false for any other
// status. "Network error: <client's text>" when no answer arrived (no
// connection, a failed secure connection, a key that cannot go into a
// header). Sent through the record's provider HTTP client; reads and
// changes no stored key.
Task<Result<bool>> validate_provider_key(const ProviderServices& providers, CloudProvider provider, std::string key);

}  // namespace ql::providers
