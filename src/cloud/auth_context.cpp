#include "cloud/auth_context.hpp"

#include <fmt/format.h>

#include "cloud/cloud_services.hpp"

namespace ql::cloud {

Task<Result<std::string>> get_valid_access_token(const CloudServices& cloud) {
  auto tokens = cloud.access_tokens->get();
  if (!tokens) co_return fail(std::string(kNotAuthenticatedText));
  co_return co_await tokens->get_valid_access_token();
}

Task<Result<std::string>> refresh_rejected_access_token(const CloudServices& cloud, std::string rejected) {
  auto tokens = cloud.access_tokens->get();
  if (!tokens) co_return fail(std::string(kNotAuthenticatedText));
  co_return co_await tokens->refresh_rejected_access_token(std::move(rejected));
}

Task<CloudResult<CloudAuthContext>> resolve_cloud_auth_context(const CloudServices& cloud, bool use_staging,
                                                               std::optional<std::string> workspace_override) {
  const auto requested = use_local_environment(cloud.environment) ? QuilloryEnvironment::Local
                         : use_staging                            ? QuilloryEnvironment::Staging
                                                                  : QuilloryEnvironment::Production;
  if (auto stored = stored_tokens_environment(cloud.environment); stored && *stored != requested)
    co_return cloud_fail(CloudError::api(fmt::format("Environment mismatch: logged into {} but requesting {}",
                                                     environment_name(*stored), environment_name(requested))));
  auto token = co_await get_valid_access_token(cloud);
  if (!token) co_return cloud_fail(CloudError::not_authenticated());
  std::string workspace;
  if (workspace_override) {
    workspace = std::move(*workspace_override);
  } else {
    auto selected = require_selected_workspace(cloud.settings);
    if (!selected) co_return cloud_fail(std::move(selected.error()));
    workspace = std::move(*selected);
  }
  co_return CloudAuthContext{std::move(*token), std::move(workspace), requested};
}

}  // namespace ql::cloud
