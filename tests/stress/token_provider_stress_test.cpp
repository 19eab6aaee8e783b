// The sign-in tokens raced on the multi-threaded runtime with the real
// clock: many callers of an expired token share one grant at the fake
// identity provider, a sign-out racing a refresh always wins, and the token
// store's reads, writes and clears from many threads keep one whole record.

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "auth/token_provider.hpp"
#include "auth/token_store.hpp"
#include "cloud/http_clients.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "stress_support.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

using E = cloud::QuilloryEnvironment;

// Members initialise in declaration order, so the HTTP clients, folder and credential store exist
// before the token store and provider built from them.
class TokenProviderStress : public StressTest {
 protected:
  // Stores a token set of the fake identity provider that expired a second ago.
  void store_expired() {
    auto issued = fake.identity().issue_tokens();
    auto tokens =
        auth::make_stored_tokens(issued.access_token, issued.refresh_token, clock.system_now() - 1h, 1h, E::Production);
    // Sets the expiry outright to one second before now, so the record counts as expired whatever
    // expiry the line above derived from its one-hour lifetime.
    tokens.expiry = auth::format_token_expiry(clock.system_now() - 1s);
    ASSERT_TRUE(store->write_token_record(auth::write_stored_tokens(tokens)));
  }

  test::FakeCloud fake;
  std::shared_ptr<cloud::CloudHttpClients> http = std::make_shared<cloud::CloudHttpClients>(fake.trust());
  test::TempDir dir;
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  std::shared_ptr<auth::TokenStore> store = std::make_shared<auth::TokenStore>(
      auth::TokenStoreOptions{credentials, rt.clock_ptr(), [this] { return std::optional(dir.path()); }});
  std::shared_ptr<auth::AccessTokenProvider> provider = auth::AccessTokenProvider::create(rt, store, http);
};

TEST_F(TokenProviderStress, TenCallersOfAnExpiredTokenShareOneGrant) {
  // The renewed token lasts an hour, so a caller that arrives just after the grant finds it still
  // good and needs no second one.
  fake.identity().set_expires_in(3600);
  for (int round = 0; round < 15; ++round) {
    store_expired();
    // The count runs on across rounds, so each round compares against its own starting value.
    const auto grants = fake.identity().grants("refresh_token");
    std::vector<JoinHandle<Result<std::string>>> callers;
    // All ten are spawned before the first is joined; joining inside this loop would run them one
    // after another.
    for (int i = 0; i < 10; ++i) callers.push_back(spawn(rt.executor(), provider->get_valid_access_token()));
    std::vector<Result<std::string>> answers;
    for (auto& caller : callers) answers.push_back(rt.block_on(caller.join(), kHangLimit));
    const auto current = store->load_stored_access_token();
    ASSERT_TRUE(current) << current.error().message;
    // An answer that holds an error also differs from the stored token, so this catches failed
    // callers as well as ones handed another token.
    for (const auto& answer : answers) ASSERT_EQ(answer, *current) << "round " << round;
    ASSERT_EQ(fake.identity().grants("refresh_token"), grants + 1) << "round " << round;
  }
}

TEST_F(TokenProviderStress, ASignOutRacingARefreshLeavesNoTokens) {
  RacerThread racer;
  for (int round = 0; round < 20; ++round) {
    store_expired();
    // A new delay each round moves the clear about, so it can land before, during or after the
    // refresh.
    const auto delay = jitter(20'000);
    racer.start([&, delay] {
      pause_thread_for(delay);
      ASSERT_TRUE(store->clear_stored_tokens());
    });
    auto refreshed = rt.block_on(provider->get_valid_access_token(), kHangLimit);
    // The clear must have ended before the store is read, or the check below could see the record
    // it is about to remove.
    racer.finish();
    // Whichever came first, the clear is the last word.
    ASSERT_EQ(store->read_token_record().error().message, "Not authenticated") << "round " << round;
    // The refresh may succeed or fail, depending on where the clear landed; only a token that was
    // handed out is checked.
    if (refreshed) EXPECT_TRUE(fake.identity().is_valid_access_token(*refreshed));
  }
}

TEST_F(TokenProviderStress, ReadsWritesAndClearsFromManyThreadsKeepOneWholeRecord) {
  std::atomic<int> odd{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        // Offsetting by t puts the threads on different operations at the same step: at i = 0,
        // thread 0 saves, 1 reads the environment, 2 clears and 3 loads the token. Over 60 steps
        // each thread does every operation 15 times.
        switch ((t + i) % 4) {
          case 0:
            if (!store->save_tokens(fmt::format("access-{}-{}", t, i), "refresh", 3600, E::Staging)) ++odd;
            break;
          case 1:
            // Two answers are right: the saved environment, or the error for no record. Any other
            // value or error counts as odd.
            if (auto environment = store->stored_tokens_environment();
                environment ? *environment != "staging" : environment.error().message != "Not authenticated")
              ++odd;
            break;
          case 2:
            if (!store->clear_stored_tokens()) ++odd;
            break;
          default:
            if (auto token = store->load_stored_access_token();
                token ? !token->starts_with("access-") : token.error().message != "Not authenticated")
              ++odd;
        }
      }
    });
  }
  // Destroying a jthread joins it, so every worker has ended before the counter is read and the
  // final save is made.
  threads.clear();
  EXPECT_EQ(odd.load(), 0);
  ASSERT_TRUE(store->save_tokens("last", "refresh", 3600, E::Staging));
  // A second store over the same credentials and folder has to find the last save there, not in
  // the first store's memory.
  auth::TokenStore next({credentials, rt.clock_ptr(), [this] { return std::optional(dir.path()); }});
  EXPECT_EQ(next.load_stored_access_token(), "last");
}

}  // namespace
}  // namespace ql::stress
