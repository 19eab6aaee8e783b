#pragma once
// The sign-in status that onboarding and the dashboard ask for, and the
// small part of the sign-in token store it reads (the command body hands
// it the store the sign-in put under management).

#include <memory>
#include <string>

#include "core/nlohmann.hpp"

#include "cloud/environment.hpp"
#include "core/error.hpp"

namespace ql::app {

// The token store as seen from start-up: the cloud environment's view of it
// (which environment the stored tokens were issued for).
using TokenStore = cloud::TokenStore;

// {"authenticated": true, "environment": name} when `tokens` names one of
// the three environments; {"authenticated": false, "environment": null} on
// any failure or when there is no token store. Never an error.
nlohmann::json auth_status(const TokenStore* tokens);

}  // namespace ql::app
