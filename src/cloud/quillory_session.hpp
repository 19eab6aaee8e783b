#pragma once
// The one check before anything switches to a Quillory cloud backend:
// somebody is signed in and a workspace is selected.

#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::cloud {

struct CloudServices;  // cloud_services.hpp

inline constexpr std::string_view kQuilloryLoginRequiredText =
    "Quillory login required. Login in Settings \u2192 Account.";

// Success when a valid access token can be had and a workspace is selected.
// Otherwise kQuilloryLoginRequiredText, or "Quillory workspace required.
// Select a workspace in Settings → Account. (<workspace error>)". The token
// itself is not kept.
Task<Result<void>> require_quillory_session(const CloudServices& cloud);

}  // namespace ql::cloud
