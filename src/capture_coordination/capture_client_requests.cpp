#include "capture_coordination/capture_client_requests.hpp"

#include <fmt/format.h>

#include "cloud/environment.hpp"

namespace ql::capture_coordination {

Task<cloud::CloudResult<cloud::CloudAuthContext>> capture_auth_context(const cloud::CloudServices& cloud) {
  co_return co_await cloud::resolve_cloud_auth_context(cloud, cloud::use_staging_environment(cloud.environment),
                                                       std::nullopt);
}

net::Headers capture_headers(const cloud::CloudAuthContext& context) {
  return net::Headers{{"Authorization", fmt::format("Bearer {}", context.access_token)},
                      {"x-quillory-organization-key", context.workspace_id}};
}

bool is_claim_refusal(const cloud::CloudError& error) {
  using Kind = cloud::CloudError::Kind;
  return error.kind() == Kind::NotAuthenticated || error.kind() == Kind::PermissionDenied;
}

}  // namespace ql::capture_coordination
