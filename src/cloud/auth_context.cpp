#include "cloud/auth_context.hpp"

#include <fmt/format.h>

namespace ql::cloud {

Task<Result<std::string>> get_valid_access_token(platform::AppHandle& app) {
  auto tokens = app.state.try_get<AccessTokens>();
  if (!tokens) co_return fail(std::string(kNotAuthenticatedText));
  co_return co_await tokens->get_valid_access_token();
}

Task<Result<std::string>> refresh_rejected_access_token(platform::AppHandle& app, std::string rejected) {
  auto tokens = app.state.try_get<AccessTokens>();
  if (!tokens) co_return fail(std::string(kNotAuthenticatedText));
  co_return co_await tokens->refresh_rejected_access_token(std::move(rejected));
}

Task<CloudResult<CloudAuthContext>> resolve_cloud_auth_context(platform::AppHandle& app, bool use_staging,
                                                               std::optional<std::string> workspace_override) {
  const auto requested = use_local_environment(app) ? QuilloryEnvironment::Local
                         : use_staging              ? QuilloryEnvironment::Staging
                                                    : QuilloryEnvironment::Production;
  if (auto stored = stored_tokens_environment(app); stored && *stored != requested)
    co_return cloud_fail(CloudError::api(fmt::format("Environment mismatch: logged into {} but requesting {}",
                                                     environment_name(*stored), environment_name(requested))));
  auto token = co_await get_valid_access_token(app);
  if (!token) co_return cloud_fail(CloudError::not_authenticated());
  std::string workspace;
  if (workspace_override) {
    workspace = std::move(*workspace_override);
  } else {
    auto selected = require_selected_workspace(app);
    if (!selected) co_return cloud_fail(std::move(selected.error()));
    workspace = std::move(*selected);
  }
  co_return CloudAuthContext{std::move(*token), std::move(workspace), requested};
}

}  // namespace ql::cloud
