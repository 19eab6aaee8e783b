#pragma once
// Bodies of the sign-in commands: the OpenID Connect sign-in in the login
// window, sign-out and the signed-in user's profile.

#include <string>

#include "auth/user_info.hpp"
#include "commands/command.hpp"

namespace ql::commands::bodies {

// The authorisation URL; the login window opens by itself.
Result<std::string> start_auth_flow(Call& call);
// Completes a sign-in from callback parameters the caller obtained itself:
// no window is closed, no event sent, the tray is left as it is.
Task<Result<void>> handle_auth_callback(Call& call);
// Signs out: fails only when the token set cannot be removed.
Task<Result<void>> logout(Call& call);
// The six profile claims, each text or null.
Task<Result<auth::UserInfo>> get_user_info(Call& call);

}  // namespace ql::commands::bodies
