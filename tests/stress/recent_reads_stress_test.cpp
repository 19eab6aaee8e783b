// Cloud reads kept for a second reader, on the real clock: readers of a few
// keys, fresh and recent, run together on the multi-threaded runtime while
// another thread forgets everything again and again. Every reader gets an
// answer of its own key, a recent reader joins or reuses instead of adding
// reads of its own, and no reader waits for a read that was forgotten.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "cloud/recent_reads.hpp"
#include "stress_support.hpp"
#include "support/real_app.hpp"

namespace ql::stress {
namespace {

using namespace std::chrono_literals;
using Want = cloud::RecentReads::Want;

TEST(RecentReadsStress, ReadersJoinAndReuseWhileChangesForgetEverything) {
  ql::test::RealApp real{RuntimeOptions{4, 2, nullptr}};
  cloud::RecentReads reads;
  std::atomic<int> sent{0};
  const auto reader = [&](Want want, std::string key) -> Task<Result<std::string>> {
    co_return co_await cloud::read_recent<std::string>(
        reads, real.runtime->clock(), want, key, [&sent, &real, key]() -> Task<Result<std::string>> {
          ++sent;
          co_await sleep_for(real.runtime->clock(), 1ms);
          co_return key;
        });
  };

  constexpr int kRoundsHere = 60;
  constexpr int kReaders = 12;
  for (int round = 0; round < kRoundsHere; ++round) {
    std::atomic<bool> stop{false};
    std::thread changes([&] {
      while (!stop.load()) {
        reads.forget_all();
        std::this_thread::sleep_for(300us);
      }
    });
    std::vector<JoinHandle<Result<std::string>>> handles;
    std::vector<std::string> keys;
    for (int i = 0; i < kReaders; ++i) {
      keys.push_back(fmt::format("page {}", i % 3));
      handles.push_back(spawn<Result<std::string>>(real.runtime->executor(),
                                                   reader(i % 2 ? Want::recent : Want::fresh, keys.back())));
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
      auto outcome = real.runtime->block_on(
          handles[i].join_until(real.runtime->clock(), real.runtime->clock().now() + kHangLimit));
      ASSERT_EQ(outcome.status, JoinStatus::Completed) << "round " << round;
      ASSERT_TRUE(outcome.value && *outcome.value) << "round " << round;
      EXPECT_EQ(**outcome.value, keys[i]) << "round " << round;
    }
    stop = true;
    changes.join();
  }
  // Without changes, recent readers of a key read once between them.
  const int before = sent.load();
  std::vector<JoinHandle<Result<std::string>>> handles;
  for (int i = 0; i < kReaders; ++i)
    handles.push_back(spawn<Result<std::string>>(real.runtime->executor(), reader(Want::recent, "quiet")));
  for (auto& h : handles) ASSERT_TRUE(real.runtime->block_on(h.join()).has_value());
  EXPECT_EQ(sent.load() - before, 1);
}

}  // namespace
}  // namespace ql::stress
