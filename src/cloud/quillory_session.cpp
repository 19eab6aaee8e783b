#include "cloud/quillory_session.hpp"

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "cloud/environment.hpp"

namespace ql::cloud {

Task<Result<void>> require_quillory_session(platform::AppHandle& app) {
  if (!co_await get_valid_access_token(app)) co_return fail(std::string(kQuilloryLoginRequiredText));
  auto workspace = require_selected_workspace(app);
  if (!workspace)
    co_return fail(fmt::format("Quillory workspace required. Select a workspace in Settings \u2192 Account. ({})",
                               workspace.error().message()));
  co_return Result<void>{};
}

}  // namespace ql::cloud
