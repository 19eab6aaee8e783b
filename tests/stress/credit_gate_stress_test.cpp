// The credit memory on the real clock: live-stream connects of one
// workspace pass the credits gate together on the multi-threaded runtime
// while other threads record the service's refusals, and the key-status
// listing is read while key changes drop it. At most one credits request
// may be in flight per workspace, every gate must open (the credits are
// there), and a last check must leave the workspace confirmed.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cloud/cloud_services.hpp"
#include "cloud/credits.hpp"
#include "providers/api_key_status.hpp"
#include "stress_support.hpp"
#include "support/cloud_services.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"

namespace ql::stress {
namespace {

using namespace std::chrono_literals;

TEST(CreditGateStress, ConcurrentConnectsAndRefusalsShareOneRecheckAtATime) {
  ql::test::FakeCloud fake;
  fake.accept_any_token();
  std::atomic<int> in_flight{0};
  std::atomic<int> most_at_once{0};
  std::atomic<int> asked{0};
  fake.on_rest("GET", "recorder/credits", [&](const net::ServerRequest&) {
    const int now = ++in_flight;
    for (int seen = most_at_once.load(); now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
    }
    ++asked;
    std::this_thread::sleep_for(2ms);
    --in_flight;
    return ql::test::FakeReply::json(200, ql::test::fake_credits_allowed());
  });
  ql::test::RealApp real{RuntimeOptions{4, 2, nullptr}};
  ql::test::FakeCloudServices cloud{real.app, fake, "tok"};
  const cloud::CloudAuthContext context{"tok", "ws-1", cloud::QuilloryEnvironment::Production};
  const cloud::CreditScope scope{"ws-1", "production"};
  auto state = cloud::credit_state_for_account(*cloud, scope);

  constexpr int kRoundsHere = 40;
  constexpr int kConnects = 6;
  for (int round = 0; round < kRoundsHere; ++round) {
    std::vector<JoinHandle<cloud::CloudResult<void>>> gates;
    std::thread refuser([&] {
      for (int i = 0; i < 3; ++i) {
        bool noted = false;
        cloud::note_transcription_credits_rejected(*cloud, scope, noted);
        std::this_thread::sleep_for(100us);
      }
    });
    for (int i = 0; i < kConnects; ++i)
      gates.push_back(spawn<cloud::CloudResult<void>>(real.runtime->executor(),
                                                      cloud::pass_credits_gate(*cloud, context, scope)));
    refuser.join();
    for (auto& gate : gates) {
      auto outcome = real.runtime->block_on(gate.join_until(real.runtime->clock(), real.runtime->clock().now() + kHangLimit));
      ASSERT_EQ(outcome.status, JoinStatus::Completed) << "round " << round;
      ASSERT_TRUE(outcome.value && *outcome.value) << "round " << round;
    }
  }
  // Whatever raced, one more check confirms the workspace.
  std::this_thread::sleep_for(cloud::kCreditsRecheckReuse);
  ASSERT_TRUE(real.runtime->block_on(cloud::pass_credits_gate(*cloud, context, scope)));
  EXPECT_EQ(state->confirmed_generation.load(), state->rejection_generation.load());
  EXPECT_EQ(most_at_once.load(), 1);
  EXPECT_GT(asked.load(), 0);
  EXPECT_LE(asked.load(), kRoundsHere * 3 + 1);
}

TEST(CreditGateStress, TheKeyStatusListingSurvivesConcurrentReadsAndDrops) {
  ql::test::RealApp real{RuntimeOptions{4, 2, nullptr}};
  providers::ApiKeyStatusCache cache;
  std::atomic<bool> stop{false};
  std::thread dropper([&] {
    while (!stop.load()) cache.invalidate();
  });
  // The readers race the dropper, not its start: on a loaded machine the
  // readers' rounds can all end before the dropper thread first runs.
  while (cache.invalidations() == 0) std::this_thread::yield();
  const auto dropped_before = cache.invalidations();
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < kRounds || cache.invalidations() == dropped_before; ++i) {
        const auto rows = cache.statuses(real.runtime->clock(), nullptr);
        ASSERT_EQ(rows.size(), 4u);
        ASSERT_EQ(rows[3].provider, "groq");
      }
    });
  for (auto& reader : readers) reader.join();
  stop = true;
  dropper.join();
  EXPECT_GT(cache.invalidations(), dropped_before);
}

}  // namespace
}  // namespace ql::stress
