/*
 * Passes only with a valid access token and a selected workspace. The token is checked first, so a
 * signed-out user gets the login text even when no workspace is selected either.
 */
#include "cloud/quillory_session.hpp"

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"

namespace ql::cloud {

Task<Result<void>> require_quillory_session(const CloudServices& cloud) {
  if (!co_await get_valid_access_token(cloud)) co_return fail(std::string(kQuilloryLoginRequiredText));
  auto workspace = require_selected_workspace(cloud.settings);
  if (!workspace)
    co_return fail(fmt::format("Quillory workspace required. Select a workspace in Settings \u2192 Account. ({})",
                               workspace.error().message()));
  co_return Result<void>{};
}

}  // namespace ql::cloud
