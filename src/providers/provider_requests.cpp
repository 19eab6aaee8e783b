#include "providers/provider_requests.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "net/reason_phrase.hpp"

namespace ql::providers {

cloud::CloudError provider_error_from_status(std::uint16_t status, std::string_view body) {
  if (status == 401) return cloud::CloudError::invalid_api_key();
  if (status == 429) return cloud::CloudError::rate_limited();
  return cloud::CloudError::provider(net::status_text(status), std::string(body));
}

Task<std::string> refused_reply_text(net::HttpResponse& response) {
  auto body = co_await response.text();
  co_return body ? text::utf8_lossy(*body) : std::string();
}

Task<cloud::CloudResult<net::HttpResponse>> send_provider_request(net::HttpClient client, net::HttpRequest request,
                                                                  RefusalObserver on_refused) {
  auto sent = co_await client.send(std::move(request));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::network(sent.error().message));
  const auto status = sent->status();
  if (status >= 200 && status <= 299) co_return std::move(*sent);
  const std::string body = co_await refused_reply_text(*sent);
  if (on_refused) on_refused(net::status_text(status), body);
  co_return cloud::cloud_fail(provider_error_from_status(status, body));
}

net::HttpRequest provider_json_post(std::string url, net::Headers headers, std::string body) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.headers.add("Content-Type", "application/json");
  request.body = std::move(body);
  return request;
}

net::Headers bearer_authorization(std::string_view api_key) {
  net::Headers headers;
  headers.add("Authorization", fmt::format("Bearer {}", api_key));
  return headers;
}

}  // namespace ql::providers
