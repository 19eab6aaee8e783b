// The wake-up list, joins, cancellation, sleeps and intervals raced on the
// multi-threaded runtime with the real clock.

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/this_coro.hpp>

#include "core/wait_list.hpp"
#include "stress_support.hpp"

namespace ql::stress {
namespace {

// The owner of a wait list, as every primitive has one.
struct RuntimeStressOwner {
  std::mutex mutex;
  WaitList list;
  bool ready = false;

  void set_ready() {
    std::lock_guard lock(mutex);
    ready = true;
    list.notify_all();
  }
};

class RuntimeStress : public StressTest {};

// The waiter is woken by a notify a few microseconds before or after its
// deadline; the owner is freed as soon as the waiter is done. A deadline
// timer that fires late must not reach the freed owner.
TEST_F(RuntimeStress, NotifyRacingADeadlineLeavesNothingBehindTheOwner) {
  RacerThread notifier;
  int notified = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto owner = std::make_unique<RuntimeStressOwner>();
    RuntimeStressOwner* o = owner.get();
    const Instant deadline = clock.now() + 40us;
    auto waiter = spawn(rt.executor(), [o, this, deadline]() -> Task<bool> {
      co_return co_await wait_until(o->mutex, o->list, [o] { return o->ready; }, &clock, deadline);
    });
    const Duration delay = jitter(80);
    notifier.start([o, delay] {
      pause_thread_for(delay);
      o->set_ready();
    });
    const bool seen = rt.block_on(waiter.join(), kHangLimit);
    notifier.finish();
    if (seen) {
      ++notified;
    } else {
      EXPECT_GE(clock.now(), deadline);  // a time-out is only ever reported at its deadline
    }
    owner.reset();
  }
  // Both answers happen; neither is asserted to dominate.
  RecordProperty("notified", notified);
}

// A cancellation racing a notify: the waiter ends exactly one way, and the
// owner can go at once.
TEST_F(RuntimeStress, CancelRacingNotifyEndsTheWaitOneWay) {
  RacerThread notifier;
  for (int round = 0; round < kRounds; ++round) {
    auto owner = std::make_unique<RuntimeStressOwner>();
    RuntimeStressOwner* o = owner.get();
    auto waiter = spawn(rt.executor(), [o]() -> Task<void> {
      co_await wait_until(o->mutex, o->list, [o] { return o->ready; });
    });
    const Duration notify_after = jitter(50);
    notifier.start([o, notify_after] {
      pause_thread_for(notify_after);
      o->set_ready();
    });
    pause_thread_for(jitter(50));
    waiter.cancel();
    auto outcome = rt.block_on(waiter.join_until(clock, clock.now() + kHangLimit), kHangLimit);
    notifier.finish();
    ASSERT_NE(outcome.status, JoinStatus::TimedOut) << "round " << round;
    if (outcome.status == JoinStatus::Cancelled) {
      EXPECT_TRUE(detail::is_cancellation(outcome.error));
    } else {
      EXPECT_FALSE(outcome.error);
    }
    owner.reset();
  }
}

// A task's own end racing its cancellation from another thread: the join
// answers Completed (with the value) or Cancelled, never a mix.
TEST_F(RuntimeStress, CancelRacingCompletionGivesOneAnswer) {
  int cancelled = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Duration work = jitter(60);
    auto task = spawn(rt.executor(), [this, work]() -> Task<int> {
      co_await sleep_for(clock, work);
      co_return 7;
    });
    pause_thread_for(jitter(60));
    task.cancel();
    auto outcome = rt.block_on(task.join_until(clock, clock.now() + kHangLimit), kHangLimit);
    ASSERT_NE(outcome.status, JoinStatus::TimedOut) << "round " << round;
    EXPECT_TRUE(task.is_finished());
    if (outcome.status == JoinStatus::Completed) {
      EXPECT_FALSE(outcome.error);
      EXPECT_EQ(outcome.value, 7);
    } else {
      ++cancelled;
      EXPECT_TRUE(detail::is_cancellation(outcome.error));
      EXPECT_FALSE(outcome.value);
    }
  }
  RecordProperty("cancelled", cancelled);
}

// Cancelled right after spawn, from the spawning thread or from inside
// another task: a task that waits is cancelled at that wait, one that never
// waits completes; the process lives either way.
TEST_F(RuntimeStress, CancelBeforeTheFirstSuspensionEndsTheTaskCleanly) {
  for (int round = 0; round < kRounds; ++round) {
    const bool waits = round % 2 == 0;
    const bool from_task = round % 3 == 0;
    auto body = [this, waits]() -> Task<int> {
      if (waits) co_await sleep_for(clock, 1h);
      co_return 1;
    };
    JoinHandle<int> task;
    if (from_task) {
      task = rt.block_on(
          [&]() -> Task<JoinHandle<int>> {
            auto ex = co_await boost::asio::this_coro::executor;
            auto t = spawn(ex, body);
            t.cancel();
            co_return t;
          },
          kHangLimit);
    } else {
      task = spawn(rt.executor(), body);
      task.cancel();
    }
    auto outcome = rt.block_on(task.join_until(clock, clock.now() + kHangLimit), kHangLimit);
    if (waits) {
      ASSERT_EQ(outcome.status, JoinStatus::Cancelled) << "round " << round;
      EXPECT_THROW(rt.block_on(task.join(), kHangLimit), boost::system::system_error);
    } else {
      ASSERT_EQ(outcome.status, JoinStatus::Completed) << "round " << round;
      EXPECT_EQ(outcome.value, 1);
    }
  }
}

// join_with_timeout on a task that ends within microseconds of the bound:
// Completed means it ended in time with its value; Cancelled means it ended
// during the grace period; both leave it finished.
TEST_F(RuntimeStress, JoinWithTimeoutAtTheTasksEnd) {
  for (int round = 0; round < kRounds; ++round) {
    const Duration work = 30us + jitter(40);
    auto task = spawn(rt.executor(), [this, work]() -> Task<int> {
      co_await sleep_for(clock, work);
      co_return 3;
    });
    auto outcome = rt.block_on(join_with_timeout(clock, task, 50us, kHangLimit), kHangLimit);
    ASSERT_NE(outcome.status, JoinStatus::TimedOut) << "round " << round;
    EXPECT_TRUE(task.is_finished());
    if (outcome.status == JoinStatus::Completed) {
      EXPECT_EQ(outcome.value, 3);
      EXPECT_FALSE(outcome.error);
    }
  }
}

// Intervals on the real clock, cancelled at a random tick: the ticks seen
// are the schedule's, in order, and the join says how the task ended.
TEST_F(RuntimeStress, IntervalsCancelledMidScheduleKeepTheirTicksInOrder) {
  constexpr int kTasks = 4;
  for (int round = 0; round < kRounds / 10; ++round) {
    std::vector<JoinHandle<std::vector<Instant>>> tasks;
    std::vector<std::shared_ptr<std::vector<Instant>>> seen;
    const Instant first = clock.now() + 20us;
    for (int i = 0; i < kTasks; ++i) {
      auto ticks = std::make_shared<std::vector<Instant>>();
      seen.push_back(ticks);
      tasks.push_back(spawn(rt.executor(), [this, first, ticks]() -> Task<std::vector<Instant>> {
        Interval every(clock, first, 25us);
        for (int n = 0; n < 20; ++n) ticks->push_back(co_await every.tick());
        co_return *ticks;
      }));
    }
    pause_thread_for(jitter(500));
    for (auto& t : tasks) t.cancel();
    for (int i = 0; i < kTasks; ++i) {
      auto outcome = rt.block_on(tasks[i].join_until(clock, clock.now() + kHangLimit), kHangLimit);
      ASSERT_NE(outcome.status, JoinStatus::TimedOut);
      // Read after the join: the task has ended, so its ticks are settled.
      const auto& ticks = *seen[i];
      for (std::size_t n = 0; n < ticks.size(); ++n) EXPECT_EQ(ticks[n], first + static_cast<int>(n) * 25us);
      if (outcome.status == JoinStatus::Completed) {
        EXPECT_EQ(ticks.size(), 20u);
      }
    }
  }
}

// A thread that outlives the runtime (the HTTP driver, a capture thread)
// wakes the runtime's waiters while the runtime is being destroyed: each
// waiter either completes before the shutdown or is found ended by it, and
// no strand or timer of the runtime is touched once it is gone.
TEST_F(RuntimeStress, AForeignThreadWakingWaitersAsTheRuntimeGoesTouchesNothingFreed) {
  constexpr int kWaiters = 8;
  for (int round = 0; round < kRounds / 10; ++round) {
    auto owner = std::make_shared<RuntimeStressOwner>();
    std::atomic<int> waiting{0};
    auto runtime = std::make_unique<Runtime>(RuntimeOptions{2, 1, nullptr});
    Clock* runtime_clock = &runtime->clock();
    for (int i = 0; i < kWaiters; ++i) {
      // Deadlines far off, so a wake-up also cancels the runtime's timers.
      spawn_detached(runtime->executor(), [o = owner, &waiting, runtime_clock]() -> Task<void> {
        ++waiting;
        co_await wait_until(o->mutex, o->list, [] { return false; }, runtime_clock, runtime_clock->now() + 1h);
      }, "waiter");
    }
    while (waiting.load() < kWaiters) std::this_thread::yield();
    std::atomic<bool> stop{false};
    std::thread foreign([owner, &stop] {
      while (!stop.load()) {
        std::lock_guard lock(owner->mutex);
        owner->list.notify_all();
      }
    });
    pause_thread_for(jitter(200));
    runtime.reset();
    stop = true;
    foreign.join();
  }
}

}  // namespace
}  // namespace ql::stress
