#pragma once
// A signed-in user as the cloud clients see one, for tests of those
// clients: an access-token provider that hands out a fixed token (and
// counts how often it was asked), and the selected workspace in the shared
// "settings.json" store. Tests of the sign-in subsystem itself use its real
// token store and provider instead.

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cloud/auth_context.hpp"
#include "platform/app_settings.hpp"

namespace ql::test {

class FixedAccessTokens final : public cloud::AccessTokens {
 public:
  explicit FixedAccessTokens(std::string token) : token_(std::move(token)) {}

  Task<Result<std::string>> get_valid_access_token() override {
    ++asked;
    if (signed_out) co_return fail(std::string(cloud::kNotAuthenticatedText));
    co_return token_;
  }
  Task<Result<std::string>> refresh_rejected_access_token(std::string) override {
    ++refreshed;
    if (signed_out) co_return fail(std::string(cloud::kNotAuthenticatedText));
    co_return token_;
  }

  // While true, every call fails as when nobody is signed in.
  std::atomic<bool> signed_out{false};
  std::atomic<int> asked{0};
  std::atomic<int> refreshed{0};

 private:
  std::string token_;
};

// Manages a FixedAccessTokens handing out `token` and, when given, selects
// `workspace` in the settings.
inline std::shared_ptr<FixedAccessTokens> sign_in(platform::AppHandle& app, std::string token,
                                                  std::optional<std::string> workspace) {
  auto tokens = std::make_shared<FixedAccessTokens>(std::move(token));
  if (!app.state.manage<cloud::AccessTokens>(tokens)) throw std::runtime_error("access tokens already managed");
  if (workspace) {
    auto store = platform::open_app_settings_file(app, "settings.json");
    if (!store) throw std::runtime_error(store.error().message);
    (*store)->set("selected_workspace", *workspace);
  }
  return tokens;
}

}  // namespace ql::test
