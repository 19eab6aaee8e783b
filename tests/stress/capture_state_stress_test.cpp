// The process-wide capture state raced from the runtime's workers: the
// inline commands, the upload's questions and the resolve's suppression
// all reach it at once. A forced capture never becomes unforced or loses
// its released upload, a suppression never lands on an id forced before
// it, and every bot-sent notice is taken at most once.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "capture_coordination/capture_state.hpp"
#include "stress_support.hpp"

namespace ql::stress {
namespace {

TEST_F(StressTest, CaptureStateOperationsRaceWithoutLosingTheirRules) {
  capture_coordination::CaptureState state(clock);
  constexpr int kIds = 8;
  auto id_of = [](int i) { return "rec-" + std::to_string(i); };
  // Forced (released) before anything else runs: never to be suppressed.
  state.force_local_capture_for(id_of(0));

  std::atomic<int> violations{0};
  std::mutex taken_mutex;
  std::multiset<std::string> taken;
  std::vector<JoinHandle<void>> tasks;
  for (int worker = 0; worker < 4; ++worker) {
    tasks.push_back(spawn(rt.executor(), [&, worker]() -> Task<void> {
      for (int round = 0; round < kRounds; ++round) {
        const auto id = id_of((round + worker) % kIds);
        switch ((round * 7 + worker) % 6) {
          case 0: state.suppress_capture_upload(id); break;
          case 1: state.clear_capture_suppression(id); break;
          case 2: state.mark_local_capture_forced(id); break;
          case 3:
            state.post_bot_sent({"https://zoom.us/j/" + std::to_string(worker * kRounds + round), id});
            break;
          case 4:
            if (auto notice = state.take_pending_bot_sent()) {
              std::lock_guard lock(taken_mutex);
              taken.insert(notice->join_url);
            }
            break;
          case 5:
            (void)state.add_desktop_capture_request(id);
            state.set_meeting_capture_coverage(id, round % 2 == 0);
            break;
        }
        const auto forced = state.local_capture_override(id_of(0));
        if (!forced.forced || !forced.upload_released || state.is_capture_suppressed(id_of(0))) ++violations;
      }
      co_return;
    }));
  }
  for (auto& task : tasks) {
    auto outcome = rt.block_on(task.join_until(clock, clock.now() + kHangLimit));
    ASSERT_EQ(outcome.status, JoinStatus::Completed);
  }
  EXPECT_EQ(violations.load(), 0);
  for (const auto& url : taken) EXPECT_EQ(taken.count(url), 1u) << url;
  // A forced-by-mark id stays forced; its release was never given.
  for (int i = 1; i < kIds; ++i)
    if (state.is_local_capture_forced(id_of(i))) EXPECT_FALSE(state.local_capture_upload_released(id_of(i)));
}

}  // namespace
}  // namespace ql::stress
