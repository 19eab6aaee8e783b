#pragma once
// What every request to an outside AI provider (OpenAI, Groq, Anthropic)
// shares: how a refused reply reads as a CloudError, and sending one
// request through the provider HTTP client with that reading applied.
//
// Nothing here retries or logs; a key never appears in an error text.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace ql::providers {

// A provider's reply outside 200-299 as an error: 401 InvalidApiKey, 429
// RateLimited (their bodies dropped); any other status ProviderError with
// the status text ("503 Service Unavailable", "599 <unknown status code>")
// as its code and the body as its message.
cloud::CloudError provider_error_from_status(std::uint16_t status, std::string_view body);
// Groq's name for the same mapping.
inline cloud::CloudError groq_error_from_status(std::uint16_t status, std::string_view body) {
  return provider_error_from_status(status, body);
}

// The body of a refused reply as text: bytes that are not UTF-8 become
// U+FFFD; a body that cannot be read is the empty text.
Task<std::string> refused_reply_text(net::HttpResponse& response);

// Told the status text and body of a refused reply before it becomes an
// error (for the callers' log lines).
using RefusalObserver = std::function<void(std::string_view status_text, std::string_view body)>;

// Sends `request` through `client`. A reply with a status from 200 to 299
// is handed back with its body unread. Fails with NetworkError and the
// client's text when the request cannot be sent or no reply arrives, and
// with provider_error_from_status for any other status (after
// `on_refused`, when given, heard it).
Task<cloud::CloudResult<net::HttpResponse>> send_provider_request(net::HttpClient client, net::HttpRequest request,
                                                                  RefusalObserver on_refused = {});

// A POST of `body` to `url` with `headers` followed by "Content-Type:
// application/json".
net::HttpRequest provider_json_post(std::string url, net::Headers headers, std::string body);

// "Authorization: Bearer <key>", the credential of OpenAI and Groq.
net::Headers bearer_authorization(std::string_view api_key);

}  // namespace ql::providers
