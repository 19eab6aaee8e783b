// The viewer registry raced on real threads: announcements from command
// threads, subscriptions and expiry steps on the runtime's workers.

#include <thread>

#include "stress_support.hpp"
#include "transcription/live_viewer_registry.hpp"

namespace ql::stress {
namespace {

TEST_F(StressTest, ViewerAnnouncementsSubscriptionsAndExpiriesRaceSafely) {
  auto registry = std::make_shared<transcription::LiveTranscriptViewerRegistry>(clock, rt.executor());
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string id = "recording_" + std::to_string(i % 5);
        if (!registry->set_viewer(id, "view-" + std::to_string(t), (i + t) % 2 == 0)) ++refused;
        auto demand = registry->demand(id);
        // Any announcement of this recording is followed by true.
        if (!demand.get()) ++refused;
        if (i % 16 == 0) {
          auto task = registry->expire_viewers(id, Duration::zero());
          rt.block_on(std::move(task), kHangLimit);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
}

}  // namespace
}  // namespace ql::stress
