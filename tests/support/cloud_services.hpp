#pragma once
// The cloud services record over a test's parts, as the program's wiring
// builds it (src/program/cloud_services.cpp): over `http` when given, else
// over the process's clients in use at each call (a test's put in place
// with cloud::ScopedCloudHttpClients, whenever that happened), with the
// access tokens and the token store the registry holds in its slots. A test that signs in later fills
// the slot (test::sign_in in signed_in.hpp does).
//
// A cloud test against the fake cloud builds its record in one line:
//
//   ql::test::FakeCloud fake;
//   ql::test::FakeCloudServices cloud{app, fake, "token-1"};
//   auto reply = run(auth::get_workspaces(*cloud, E::Production));
//
// (its clients trust the fake's certificate authority, and are also put in
// place process-wide for the code that still reaches the process's
// clients).

#include <memory>
#include <optional>
#include <string>

#include "cloud/cloud_services.hpp"
#include "core/managed_state.hpp"
#include "platform/app_handle.hpp"
#include "support/fixed_access_tokens.hpp"
#include "support/net/fake_cloud.hpp"

namespace ql::test {

inline cloud::CloudServices cloud_services(platform::AppHandle& app,
                                           std::shared_ptr<cloud::CloudHttpClients> http = nullptr) {
  return cloud::make_cloud_services(
      app.runtime, app.events, app.settings, std::move(http),
      std::make_shared<ServiceSlot<cloud::AccessTokens>>(app.state.try_get<cloud::AccessTokens>()),
      std::make_shared<ServiceSlot<cloud::TokenStore>>(app.state.try_get<cloud::TokenStore>()));
}

// The record in `app`'s registry; one built as above and managed now when
// there is none.
inline std::shared_ptr<cloud::CloudServices> managed_cloud_services(platform::AppHandle& app) {
  if (auto record = app.state.try_get<cloud::CloudServices>()) return record;
  app.state.manage(std::make_shared<cloud::CloudServices>(cloud_services(app)));
  return app.state.try_get<cloud::CloudServices>();
}

// A record over `app` whose clients trust `fake`, signed in with a
// FixedAccessTokens handing out `token` when one is given (`tokens`); the
// same clients are in place process-wide while it lives. Not managed in the
// registry (manage() does that).
class FakeCloudServices {
 public:
  FakeCloudServices(platform::AppHandle& app, const FakeCloud& fake, std::optional<std::string> token = std::nullopt)
      : http(std::make_shared<cloud::CloudHttpClients>(fake.trust())),
        scope_(http),
        record_(std::make_shared<cloud::CloudServices>(cloud_services(app, http))) {
    if (token) {
      tokens = std::make_shared<FixedAccessTokens>(std::move(*token));
      record_->access_tokens->fill(tokens);
    }
  }
  FakeCloudServices(const FakeCloudServices&) = delete;
  FakeCloudServices& operator=(const FakeCloudServices&) = delete;

  cloud::CloudServices& operator*() const { return *record_; }
  cloud::CloudServices* operator->() const { return record_.get(); }
  const std::shared_ptr<cloud::CloudServices>& record() const { return record_; }
  // Puts the record under management in `app`'s registry (for code that
  // reaches it through the registry); false when one was managed already.
  bool manage(platform::AppHandle& app) const { return app.state.manage(record_); }

  std::shared_ptr<cloud::CloudHttpClients> http;
  // Null unless a token was given.
  std::shared_ptr<FixedAccessTokens> tokens;

 private:
  cloud::ScopedCloudHttpClients scope_;
  std::shared_ptr<cloud::CloudServices> record_;
};

}  // namespace ql::test
