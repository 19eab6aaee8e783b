// The two bounded joins of a session's tear-down, with the task or capture
// thread ending within microseconds of the bound.

#include <atomic>
#include <chrono>
#include <thread>

#include "recording_core/recording_joins.hpp"
#include "stress_support.hpp"
#include "support/log_capture.hpp"

namespace ql::stress {
namespace {

class TeardownJoinsStress : public StressTest {};

// True means the task ended in time without error; false means it timed out
// (then it was cancelled and given its grace) or ended in error. Either way
// the task is over when the join returns.
TEST_F(TeardownJoinsStress, TaskEndingAtItsJoinBoundGivesOneAnswer) {
  int in_time = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Duration work = 20us + jitter(60);
    auto task = spawn(rt.executor(), [this, work]() -> Task<void> { co_await sleep_for(clock, work); });
    const bool joined = rt.block_on(recording_core::join_task_with_timeout(clock, "Mixer task", task, 50us), kHangLimit);
    EXPECT_TRUE(task.is_finished()) << "round " << round;
    if (joined) ++in_time;
  }
  RecordProperty("in_time", in_time);
}

// The capture thread ends a few microseconds before or after the join's
// bound; its state goes with the handle as soon as the join returns. Each
// round logs exactly one outcome: joined, or timed out and detached.
TEST_F(TeardownJoinsStress, CaptureThreadEndingAtItsJoinBoundIsJoinedOrDetachedOnce) {
  test::LogCapture log;
  std::atomic<int> ended{0};
  for (int round = 0; round < kRounds; ++round) {
    const Duration work = jitter(120);
    auto thread = audio::CaptureThreadHandle::start([work, &ended] {
      pause_thread_for(work);
      ended.fetch_add(1);
    });
    rt.block_on(recording_core::join_audio_thread_with_timeout(rt, std::move(thread), 60us), kHangLimit);
  }
  // Detached threads finish on their own; wait for the last of them.
  const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
  while (ended.load() < kRounds && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(ended.load(), kRounds);
  const auto joined = log.lines_with("[FSM] Audio thread joined").size();
  const auto detached = log.lines_with("[FSM] Audio thread join timed out").size();
  EXPECT_EQ(joined + detached, static_cast<std::size_t>(kRounds));
  RecordProperty("joined", static_cast<int>(joined));
}

}  // namespace
}  // namespace ql::stress
