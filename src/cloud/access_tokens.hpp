#pragma once
// The signed-in user's access token, as the cloud clients ask for it. The
// sign-in subsystem owns the tokens and hands them out through
// AccessTokens, which the program puts in the state registry (as a
// std::shared_ptr<AccessTokens>); until one is managed nobody is signed in.
// Nothing is cached here: every call asks the provider afresh.

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "platform/app_handle.hpp"

namespace ql::cloud {

// The error text of every token operation when nobody is signed in.
inline constexpr std::string_view kNotAuthenticatedText = "Not authenticated";

// The sign-in subsystem's access-token provider. Safe for concurrent use by
// multiple tasks.
class AccessTokens {
 public:
  virtual ~AccessTokens() = default;
  // The stored access token when it is still valid, else a refreshed one.
  // Fails with exactly kNotAuthenticatedText when no tokens are stored, and
  // with another text when they cannot be read or refreshed.
  virtual Task<Result<std::string>> get_valid_access_token() = 0;
};

// Through the managed AccessTokens; kNotAuthenticatedText when none is.
Task<Result<std::string>> get_valid_access_token(platform::AppHandle& app);

}  // namespace ql::cloud
