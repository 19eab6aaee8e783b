#pragma once
// The sign-in subsystem over real parts: the token store on the simulated
// credential store and a temporary home, the access-token provider on the
// manual runtime, and the fake cloud (its identity provider grants the
// refreshes) trusted by the cloud HTTP clients; the cloud services record
// and the sign-in's record over them, as the program wires them. Network
// work completes in real time, so `run` pumps the runtime (without moving
// its clock) until a task ends.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "auth/sign_in_services.hpp"
#include "auth/token_provider.hpp"
#include "auth/token_store.hpp"
#include "cloud/http_clients.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"

namespace ql::auth::test {

using namespace std::chrono_literals;
using ql::test::FakeTokenSet;
using E = cloud::QuilloryEnvironment;

class SignInTest : public ::testing::Test, public ql::test::RealApp, public ql::test::ManualRuntimePump {
 protected:
  SignInTest() {
    pumped_runtime = runtime.get();
    cloud->access_tokens->fill(provider);
    cloud->environment.token_store->fill(store);
  }
  // Tasks still pending unwind while the fake, the clients and the store
  // they reach are all still there.
  ~SignInTest() override { runtime->stop(); }

  ManualClock& manual_clock() { return *runtime->manual_clock(); }

  // Runs `task` on the runtime until it ends and returns its value.
  template <class T>
  T run(Task<T> task) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }));
    return runtime->block_on(handle.join());
  }

  // Stores a token set of the fake identity provider whose expiry is `left`
  // from now, with the granted `lifetime` (seconds).
  FakeTokenSet store_tokens(Duration left, std::optional<std::int64_t> lifetime = 3600, E environment = E::Production) {
    auto issued = fake.identity().issue_tokens();
    auto tokens =
        make_stored_tokens(issued.access_token, issued.refresh_token, runtime->clock().system_now(), 0s, environment);
    tokens.expiry = format_token_expiry(runtime->clock().system_now() + left);
    tokens.lifetime_secs = lifetime;
    EXPECT_TRUE(store->write_token_record(write_stored_tokens(tokens)));
    return issued;
  }

  StoredTokens stored() {
    auto text = store->read_token_record();
    EXPECT_TRUE(text) << text.error().message;
    auto tokens = read_stored_tokens(text.value_or(""));
    EXPECT_TRUE(tokens) << tokens.error().message;
    return tokens.value_or(StoredTokens{});
  }

  std::size_t refresh_grants() { return fake.identity().grants("refresh_token"); }

  ql::test::FakeCloud fake;
  ql::test::FakeCloudServices cloud{app, fake};
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  std::shared_ptr<TokenStore> store = std::make_shared<TokenStore>(
      TokenStoreOptions{credentials, runtime->clock_ptr(), [this] { return std::optional(home.app_data()); }});
  std::shared_ptr<AccessTokenProvider> provider = AccessTokenProvider::create(*runtime, store, cloud.http);
  SignInServices sign_in = make_sign_in_services(*cloud, shell, store);
};

}  // namespace ql::auth::test
