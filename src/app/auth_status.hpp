#pragma once
// The sign-in status that onboarding and the dashboard ask for, and the
// small part of the sign-in token store it reads.

#include <memory>
#include <string>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "platform/app_handle.hpp"

namespace ql::app {

// The token store as seen from start-up. The sign-in subsystem provides
// the real one and puts it in the state registry as a
// std::shared_ptr<TokenStore>.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The environment ("production", "staging" or "local") the stored sign-in
  // token record was issued for; an error text when no record is stored or
  // it cannot be read. Token expiry plays no part. Safe for concurrent use.
  virtual Result<std::string> stored_tokens_environment() const = 0;
};

// {"authenticated": true, "environment": name} when `tokens` names one of
// the three environments; {"authenticated": false, "environment": null} on
// any failure or when there is no token store. Never an error.
nlohmann::json auth_status(const TokenStore* tokens);
// Command: the same with the token store from the state registry.
nlohmann::json get_auth_status(platform::AppHandle& app);

}  // namespace ql::app
