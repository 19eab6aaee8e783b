#pragma once
// A signed-in user as the cloud clients see one, for tests of those
// clients: a FixedAccessTokens in the cloud services record of the test's
// registry, and the selected workspace in the shared "settings.json" store.
// Tests of the sign-in subsystem itself use its real token store and
// provider instead.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cloud/environment.hpp"
#include "platform/app_settings.hpp"
#include "support/cloud_services.hpp"
#include "support/fixed_access_tokens.hpp"

namespace ql::test {

// Selects `workspace` in the settings.
inline void select_workspace(platform::AppHandle& app, const std::string& workspace) {
  auto store = platform::open_app_settings_file(app, "settings.json");
  if (!store) throw std::runtime_error(store.error().message);
  (*store)->set("selected_workspace", workspace);
}

// Puts a FixedAccessTokens handing out `token` in the slot of the cloud
// services record `app`'s registry holds (managing one, as the program
// wires it, when it holds none) and, when given, selects `workspace`.
// Throws when the record holds access tokens already.
inline std::shared_ptr<FixedAccessTokens> sign_in(platform::AppHandle& app, std::string token,
                                                  std::optional<std::string> workspace) {
  auto tokens = std::make_shared<FixedAccessTokens>(std::move(token));
  if (!managed_cloud_services(app)->access_tokens->fill(tokens))
    throw std::runtime_error("access tokens already in the cloud services record");
  if (workspace) select_workspace(app, *workspace);
  return tokens;
}

// A token store that holds a sign-in record for `environment`: what the
// checks that ask only whether tokens are stored (the credits preflight)
// see of a signed-in user.
class StoredTokensFor final : public cloud::TokenStore {
 public:
  explicit StoredTokensFor(std::string environment) : environment_(std::move(environment)) {}
  Result<std::string> stored_tokens_environment() const override { return environment_; }

 private:
  std::string environment_;
};

// Puts a StoredTokensFor `environment` in the slot of the cloud services
// record `app`'s registry holds, and under management as the registry's
// token store.
inline std::shared_ptr<StoredTokensFor> store_tokens_for(platform::AppHandle& app, std::string environment) {
  auto stored = std::make_shared<StoredTokensFor>(std::move(environment));
  app.state.manage<cloud::TokenStore>(stored);
  managed_cloud_services(app)->environment.token_store->fill(stored);
  return stored;
}

}  // namespace ql::test
