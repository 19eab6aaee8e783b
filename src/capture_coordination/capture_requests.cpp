#include "capture_coordination/capture_requests.hpp"

#include <fmt/format.h>

#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "net/form_query.hpp"

namespace ql::capture_coordination {

Task<cloud::CloudResult<cloud::CloudAuthContext>> capture_auth_context(const cloud::CloudServices& cloud) {
  co_return co_await cloud::resolve_cloud_auth_context(cloud, cloud::use_staging_environment(cloud.environment),
                                                       std::nullopt);
}

std::string capture_url(std::string_view base, std::string_view id, std::string_view tail) {
  return fmt::format("{}{}/{}{}", base, kCapturesPath, net::percent_encode_segment(id), tail);
}

net::Headers capture_headers(const cloud::CloudAuthContext& context) {
  return net::Headers{{"Authorization", fmt::format("Bearer {}", context.access_token)},
                      {"x-quillory-organization-key", context.workspace_id}};
}

Task<cloud::CloudResult<net::HttpResponse>> send_capture_request(const cloud::CloudServices& cloud,
                                                                 const cloud::CloudAuthContext& context,
                                                                 std::string method, std::string url,
                                                                 std::optional<std::string> json_body,
                                                                 std::optional<std::chrono::milliseconds> timeout) {
  net::HttpRequest request{.method = std::move(method), .url = std::move(url), .headers = capture_headers(context)};
  if (json_body) {
    request.headers.add("Content-Type", "application/json");
    request.body = std::move(*json_body);
  }
  request.total_timeout = timeout;
  auto response = co_await cloud.cloud_client(context.environment).send(std::move(request));
  if (!response) co_return cloud::cloud_fail(cloud::CloudError::network(response.error().message));
  const auto status = response->status();
  if (status >= 200 && status < 300) co_return std::move(*response);
  auto body = co_await response->text();
  co_return cloud::cloud_fail(cloud::cloud_error_from_status(status, body ? *body : std::string()));
}

bool is_claim_refusal(const cloud::CloudError& error) {
  using Kind = cloud::CloudError::Kind;
  return error.kind() == Kind::NotAuthenticated || error.kind() == Kind::PermissionDenied;
}

}  // namespace ql::capture_coordination
