// The API key store and the credential stores under it, raced from many
// threads: the key commands' store work runs on the blocking pool, several
// commands at once, and the sign-in and Notion stores share the credential
// store with it.

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "platform/linux/libsecret_credential_store.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "providers/api_keys.hpp"
#include "stress_support.hpp"
#include "support/secret_service_bus.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

using platform::CredentialError;
using Op = platform::SimCredentialStore::Op;
using providers::CloudProvider;

constexpr CloudProvider kProviders[] = {CloudProvider::Deepgram, CloudProvider::OpenAi, CloudProvider::Anthropic,
                                        CloudProvider::Groq};

class ApiKeysStress : public StressTest {};

// Tasks on the runtime save, read, change and delete the keys of every
// provider through the blocking pool while store failures come and go:
// every answer is one of the store's own, and every record left parses.
TEST_F(ApiKeysStress, ConcurrentKeyOperationsKeepEachRecordWhole) {
  test::TestHome home;
  auto credentials = std::make_shared<platform::SimCredentialStore>();
  auto store = std::make_shared<providers::ApiKeyStore>(providers::ApiKeyStoreOptions{credentials, rt.clock_ptr(), {}});
  std::atomic<int> odd_answers{0};
  std::vector<JoinHandle<void>> tasks;
  for (int t = 0; t < 6; ++t) {
    tasks.push_back(spawn(rt.executor(), [&, t]() -> Task<void> {
      for (int i = 0; i < 40; ++i) {
        const auto p = kProviders[(t + i) % 4];
        const int step = (t * 7 + i) % 5;
        co_await run_blocking(rt, [&, p, step, key = fmt::format("key-{}-{}", t, i)] {
          switch (step) {
            case 0:
              if (auto r = store->save_api_key(p, key, providers::api_key_config_for(p, "m"));
                  !r && !r.error().message.starts_with(
                            "Secure credential storage is unavailable; the API key was not saved: "))
                ++odd_answers;
              break;
            case 1:
              if (auto r = store->get_stored_api_key(p);
                  r ? !r->api_key.starts_with("key-")
                    : !(r.error().message.starts_with("No API key configured for ") ||
                        r.error().message.starts_with(providers::kCredentialStorageUnavailable)))
                ++odd_answers;
              break;
            case 2:
              static_cast<void>(store->set_api_key_model(p, key));
              break;
            case 3:
              static_cast<void>(store->delete_api_key(p));
              break;
            default:
              credentials->fail(Op::Write, {CredentialError::Kind::Failed, "busy"}, 1);
              static_cast<void>(store->get_configured_model(p));
              static_cast<void>(store->collect_api_key_statuses(kProviders));
          }
        });
      }
    }));
  }
  for (auto& task : tasks) rt.block_on(task.join(), kHangLimit);
  EXPECT_EQ(odd_answers.load(), 0);
  for (auto p : kProviders)
    if (auto text = credentials->secret(providers::kApiKeyCredentialService,
                                        "api_key_" + std::string(providers::cloud_provider_name(p))))
      EXPECT_TRUE(providers::read_stored_api_key(*text)) << *text;
}

// Threads write and read their own entries through one libsecret store
// (one connection) against gnome-keyring: each reads back what it wrote.
TEST_F(ApiKeysStress, ThreadsSharingOneSecretServiceStoreEachReadTheirOwnSecret) {
  test::SecretServiceBus bus;
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  platform::LibsecretCredentialStore store({bus.address()});
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        auto entry = store.open("stress", "account-" + std::to_string(t));
        const std::string secret = fmt::format("secret-{}-{}", t, i);
        if (!entry || !(*entry)->write(secret) || (*entry)->read() != secret) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace ql::stress
