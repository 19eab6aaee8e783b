#include <pthread.h>
#include <sys/resource.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "core/async_mutex.hpp"
#include "core/channel.hpp"
#include "core/held_time.hpp"
#include "core/runtime.hpp"
#include "core/watched.hpp"

namespace ql {
namespace {

using namespace std::chrono_literals;

class ManualRuntimeTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = Runtime::manual();
  Clock& clock = rt->clock();
};

TEST_F(ManualRuntimeTest, SleepCompletesOnlyWhenTheClockIsAdvancedPastItsDeadline) {
  bool woke = false;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    co_await sleep_for(clock, 10s);
    woke = true;
  }, "sleeper");
  rt->advance(9999ms);
  EXPECT_FALSE(woke);
  rt->advance(1ms);
  EXPECT_TRUE(woke);
}

TEST_F(ManualRuntimeTest, IntervalRunsMissedTicksOneAfterAnother) {
  std::vector<Instant> ticks;
  const Instant start = clock.now();
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    Interval every(clock, start + 1h, 1h);
    for (int i = 0; i < 3; ++i) ticks.push_back(co_await every.tick());
  }, "interval");
  rt->advance(3h);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0], start + 1h);
  EXPECT_EQ(ticks[2], start + 3h);
}

TEST_F(ManualRuntimeTest, ChannelReportsDisconnectionFromEitherSide) {
  {
    auto [tx, rx] = make_channel<int>(4);
    ASSERT_TRUE(tx.try_send(1));
    { auto dropped = std::move(tx); }  // last sender gone
    EXPECT_EQ(rt->block_on(rx.recv()), std::optional<int>(1));  // queued value still arrives
    EXPECT_EQ(rt->block_on(rx.recv()), std::nullopt);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  }
  {
    auto [tx, rx] = make_channel<int>(4);
    { auto gone = std::move(rx); }
    EXPECT_EQ(tx.try_send(1).error(), SendError::Closed);
    EXPECT_EQ(rt->block_on(tx.send(2)).error(), SendError::Closed);
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.dropped(), 1u);
  }
}

TEST_F(ManualRuntimeTest, BoundedChannelCountsWhatItDropsAndWakesAWaitingSender) {
  auto [tx, rx] = make_channel<int>(2);
  ASSERT_TRUE(tx.try_send(1));
  ASSERT_TRUE(tx.try_send(2));
  EXPECT_EQ(tx.try_send(3).error(), SendError::Full);
  EXPECT_EQ(rx.dropped(), 1u);

  bool sent = false;
  spawn_detached(rt->executor(), [&, tx = tx]() mutable -> Task<void> {
    co_await tx.send(4);
    sent = true;
  }, "sender");
  rt->run_until_idle();
  EXPECT_FALSE(sent);
  EXPECT_EQ(rx.try_recv().value(), 1);
  rt->run_until_idle();
  EXPECT_TRUE(sent);
  EXPECT_EQ(rx.try_recv().value(), 2);
  EXPECT_EQ(rx.try_recv().value(), 4);
}

TEST_F(ManualRuntimeTest, ReceiveWithDeadlineTimesOutOnTheManualClock) {
  auto [tx, rx] = make_channel<int>(0);
  std::optional<std::expected<int, RecvError>> got;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    got = co_await rx.recv_until(&clock, clock.now() + 5s);
  }, "receiver");
  rt->advance(4s);
  EXPECT_FALSE(got.has_value());
  rt->advance(1s);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->error(), RecvError::TimedOut);
}

// A wait that computed its deadline before the test moved the clock past it
// ends without a further advance, as a steady timer whose deadline has
// passed does.
TEST_F(ManualRuntimeTest, AWaitWhoseDeadlineHasPassedEndsAtOnce) {
  auto [tx, rx] = make_channel<int>(0);
  const Instant deadline = clock.now() + 3s;
  rt->advance(3s);
  std::optional<std::expected<int, RecvError>> got;
  bool slept = false;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    got = co_await rx.recv_until(&clock, deadline);
    co_await sleep_until(clock, deadline - 1s);
    slept = true;
  }, "late waiter");
  rt->run_until_idle();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->error(), RecvError::TimedOut);
  EXPECT_TRUE(slept);
  EXPECT_EQ(rt->manual_clock()->pending(), 0u);
}

TEST_F(ManualRuntimeTest, TimedLockGivesUpAtItsDeadline) {
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  std::optional<bool> acquired;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    auto g = co_await mutex.try_lock_for(clock, 30s);
    acquired = g.has_value();
  }, "locker");
  rt->advance(29s);
  EXPECT_FALSE(acquired.has_value());
  rt->advance(1s);
  ASSERT_TRUE(acquired.has_value());
  EXPECT_FALSE(*acquired);
  // The abandoned waiter does not block the next one.
  held->unlock();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST_F(ManualRuntimeTest, MutexServesWaitersInArrivalOrder) {
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    spawn_detached(rt->executor(), [&, i]() -> Task<void> {
      auto g = co_await mutex.lock();
      order.push_back(i);
    }, "waiter");
  }
  rt->run_until_idle();
  EXPECT_TRUE(order.empty());
  held->unlock();
  rt->run_until_idle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(ManualRuntimeTest, JoinWithTimeoutCancelsATaskThatNeverEnds) {
  auto handle = spawn(rt->executor(), [&]() -> Task<void> {
    for (;;) co_await sleep_for(clock, 1h);
  });
  std::optional<JoinOutcome<void>> outcome;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    outcome = co_await join_with_timeout(clock, handle, 5s, 1s);
  }, "joiner");
  rt->advance(4999ms);
  EXPECT_FALSE(outcome.has_value());
  rt->advance(1ms);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, JoinStatus::Cancelled);
  EXPECT_TRUE(handle.is_finished());
}

// A limit that leaves out the time the work was held back: the wait goes
// on past the first deadline while the work is held, overlapping holds
// count once, and the work is stopped once its unheld time reaches the
// limit.
TEST_F(ManualRuntimeTest, JoinWithDeadlineWaitsForADeadlineThatMovedOnWhileTheWorkWasHeld) {
  auto held = std::make_shared<HeldTime>(clock);
  auto handle = spawn(rt->executor(), [&]() -> Task<void> {
    for (;;) co_await sleep_for(clock, 1h);
  });
  std::optional<JoinOutcome<void>> outcome;
  const auto asked = clock.now();
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    outcome = co_await join_with_deadline(clock, handle, [&] { return asked + 5s + held->total(); }, 1s);
  }, "joiner");
  rt->advance(2s);
  auto hold = held->hold();
  rt->advance(10s);
  EXPECT_FALSE(outcome.has_value());
  {
    auto second = held->hold();
    rt->advance(1s);
  }
  EXPECT_TRUE(held->held());
  hold.release();
  EXPECT_FALSE(held->held());
  EXPECT_EQ(held->total(), 11s);
  // 2 s before the hold, 3 s after it: the limit's 5 s.
  rt->advance(2999ms);
  EXPECT_FALSE(outcome.has_value());
  rt->advance(1ms);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, JoinStatus::Cancelled);
  EXPECT_TRUE(handle.is_finished());
}

TEST_F(ManualRuntimeTest, RunOnPassesTheCallersCancellationToTheTask) {
  bool child_cancelled = false;
  auto parent = spawn(rt->executor(), [&]() -> Task<void> {
    // Parameters, not captures: the lambda itself is gone once the task starts.
    co_await run_on(rt->audio_executor(), [](Clock& clock, bool& cancelled) -> Task<void> {
      try {
        co_await sleep_for(clock, 1h);
      } catch (const boost::system::system_error&) {
        cancelled = true;
        throw;
      }
    }(clock, child_cancelled));
  });
  rt->advance(1s);
  parent.cancel();
  rt->advance(1ms);
  EXPECT_TRUE(parent.is_finished());
  EXPECT_TRUE(child_cancelled) << "the task run_on started outlived its caller's cancellation";
  // Its value and its exceptions reach the caller unchanged.
  EXPECT_EQ(rt->block_on(run_on(rt->audio_executor(), []() -> Task<int> { co_return 7; }())), 7);
  EXPECT_THROW(rt->block_on(run_on(rt->audio_executor(), []() -> Task<int> {
                 throw std::runtime_error("inside");
                 co_return 0;
               }())),
               std::runtime_error);
}

TEST_F(ManualRuntimeTest, JoinWithTimeoutReportsATaskThatIgnoresCancellation) {
  auto handle = spawn(rt->executor(), [&]() -> Task<void> {
    // Stands for a task stuck where cancellation cannot reach it.
    co_await boost::asio::this_coro::reset_cancellation_state(boost::asio::disable_cancellation());
    co_await sleep_for(clock, 10h);
  });
  std::optional<JoinOutcome<void>> outcome;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    outcome = co_await join_with_timeout(clock, handle, 2s, 1s);
  }, "joiner");
  rt->advance(2s);
  EXPECT_FALSE(outcome.has_value());
  rt->advance(1s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, JoinStatus::TimedOut);
  EXPECT_FALSE(handle.is_finished());
}

TEST_F(ManualRuntimeTest, ExceptionInATaskReachesItsJoiner) {
  auto handle = spawn(rt->executor(), []() -> Task<int> {
    throw std::runtime_error("boom");
    co_return 1;
  });
  EXPECT_THROW(rt->block_on(handle.join()), std::runtime_error);
}

TEST_F(ManualRuntimeTest, RunBlockingReturnsTheValueAndPropagatesExceptions) {
  EXPECT_EQ(rt->block_on(run_blocking(*rt, [] { return 42; })), 42);
  EXPECT_THROW(rt->block_on(run_blocking(*rt, []() -> int { throw std::runtime_error("x"); })),
               std::runtime_error);
}

TEST_F(ManualRuntimeTest, RunBlockingWorkOutlivesACallerThatStoppedWaiting) {
  // The callable and its result slot belong to the blocking pool until the
  // work has run: a caller cancelled meanwhile leaves nothing behind that the
  // work would still write into.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto handle = spawn(rt->executor(), [this, released]() -> Task<std::string> {
    auto work = [released] {
      released.wait();
      return std::string(64, 'x');
    };
    co_return co_await run_blocking(*rt, std::move(work));
  });
  rt->run_until_idle();
  handle.cancel();
  rt->run_until_idle();
  ASSERT_TRUE(handle.is_finished());
  auto outcome = rt->block_on(handle.join_until(clock, clock.now()));
  EXPECT_EQ(outcome.status, JoinStatus::Cancelled);
  release.set_value();
  rt->stop();  // joins the blocking pool: the work finishes here
}

TEST_F(ManualRuntimeTest, WatchedValueWakesAWatcherOnChange) {
  Watched<int> value(1);
  auto [v0, x0] = value.snapshot();
  std::optional<int> seen;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    auto [v, x] = co_await value.changed(v0);
    seen = x;
  }, "watcher");
  rt->run_until_idle();
  EXPECT_FALSE(seen);
  value.set(7);
  rt->run_until_idle();
  EXPECT_EQ(seen, 7);
}

TEST_F(ManualRuntimeTest, TaskCancelledBeforeItFirstRunsEndsCancelled) {
  bool reached_end = false;
  auto waits = spawn(rt->executor(), [&]() -> Task<int> {
    co_await sleep_for(clock, 1s);
    reached_end = true;
    co_return 1;
  });
  auto never_waits = spawn(rt->executor(), []() -> Task<int> { co_return 2; });
  waits.cancel();
  never_waits.cancel();
  auto cancelled = rt->block_on(waits.join_until(clock, clock.now() + 1h));
  EXPECT_EQ(cancelled.status, JoinStatus::Cancelled);
  EXPECT_FALSE(cancelled.value);
  EXPECT_FALSE(reached_end);
  auto completed = rt->block_on(never_waits.join_until(clock, clock.now() + 1h));
  EXPECT_EQ(completed.status, JoinStatus::Completed);
  EXPECT_EQ(completed.value, 2);
  // Cancelling a finished task does nothing.
  never_waits.cancel();
  rt->run_until_idle();
}

TEST_F(ManualRuntimeTest, TaskThatSwallowsItsCancellationCompletes) {
  auto task = spawn(rt->executor(), [&]() -> Task<int> {
    try {
      co_await sleep_for(clock, 1h);
    } catch (const boost::system::system_error&) {
      co_return 5;
    }
    co_return 0;
  });
  rt->run_until_idle();
  task.cancel();
  auto outcome = rt->block_on(task.join_until(clock, clock.now() + 1s));
  EXPECT_EQ(outcome.status, JoinStatus::Completed);
  EXPECT_EQ(outcome.value, 5);
}

// A clock whose cancel() comes too late, as a real timer's does when it has
// already fired: the callback still runs with true.
class LateCancelClock final : public Clock {
 public:
  Instant now() const override { return inner.now(); }
  SystemTime system_now() const override { return inner.system_now(); }
  TimerId schedule(Instant deadline, boost::asio::any_io_executor ex, TimerCallback cb) override {
    return inner.schedule(deadline, std::move(ex), std::move(cb));
  }
  void cancel(TimerId) override {}
  ManualClock inner;
};

TEST(WaitList, DeadlineTimerFiringAfterTheOwnerIsGoneTouchesOnlyItsWaiter) {
  auto clock = std::make_shared<LateCancelClock>();
  RuntimeOptions options;
  options.workers = 0;
  options.clock = clock;
  Runtime rt(options);
  struct Owner {
    std::mutex mutex;
    WaitList list;
    bool ready = false;
  };
  auto owner = std::make_unique<Owner>();
  std::optional<bool> seen;
  spawn_detached(rt.executor(), [&, o = owner.get()]() -> Task<void> {
    seen = co_await wait_until(o->mutex, o->list, [o] { return o->ready; }, clock.get(), clock->now() + 1s);
  }, "waiter");
  rt.run_until_idle();
  {
    std::lock_guard lock(owner->mutex);
    owner->ready = true;
    owner->list.notify_all();
  }
  rt.run_until_idle();
  EXPECT_EQ(seen, true);
  owner.reset();
  // The timer was never really cancelled: it fires now, with its owner freed.
  clock->inner.set_now(clock->now() + 2s);
  EXPECT_EQ(clock->inner.fire_due(), 1u);
  rt.run_until_idle();
}

// A join that timed out leaves its claimed record in the list until the next
// notify, which may come from a thread that outlives the runtime (a detached
// capture thread ending late). The record must not pin the runtime's strand.
TEST(WaitList, TimedOutWaiterSweptAfterTheRuntimeIsGoneTouchesNoFreedExecutor) {
  auto clock = std::make_shared<ManualClock>();
  struct Owner {
    std::mutex mutex;
    WaitList list;
  };
  auto owner = std::make_shared<Owner>();
  std::optional<bool> seen;
  {
    RuntimeOptions options;
    options.workers = 0;
    options.clock = clock;
    Runtime rt(options);
    spawn_detached(rt.executor(), [&, o = owner.get()]() -> Task<void> {
      seen = co_await wait_until(o->mutex, o->list, [] { return false; }, clock.get(), clock->now() + 1s);
    }, "waiter");
    rt.run_until_idle();
    clock->set_now(clock->now() + 2s);
    clock->fire_due();
    rt.run_until_idle();
  }
  EXPECT_EQ(seen, false);
  std::thread late([owner] {
    std::lock_guard lock(owner->mutex);
    owner->list.notify_all();
  });
  late.join();
}

TEST_F(ManualRuntimeTest, ChannelWithClonedReceiversClosesForSendersOnlyWhenTheLastGoes) {
  auto [tx, rx] = make_channel<int>(4);
  auto second = rx;
  ASSERT_TRUE(tx.try_send(1));
  ASSERT_TRUE(tx.try_send(2));
  EXPECT_EQ(second.try_recv().value(), 1);  // one queue: each value reaches one receiver
  EXPECT_EQ(rx.try_recv().value(), 2);
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.is_closed());
  ASSERT_TRUE(tx.try_send(3));
  EXPECT_EQ(second.try_recv().value(), 3);
  { auto gone = std::move(second); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(tx.try_send(4).error(), SendError::Closed);
}

TEST(ThreadedRuntime, ConcurrentSendersAndABlockingReceiverLoseNothing) {
  Runtime rt(RuntimeOptions{4, 2, nullptr});
  auto [tx, rx] = make_channel<int>(16);
  for (int t = 0; t < 4; ++t) {
    spawn_detached(rt.executor(), [tx = tx, t]() mutable -> Task<void> {
      for (int i = 0; i < 250; ++i) co_await tx.send(t * 1000 + i);
    }, "producer");
  }
  { auto drop = std::move(tx); }
  int count = 0;
  while (rx.recv_blocking(std::chrono::steady_clock::now() + 10s)) ++count;
  EXPECT_EQ(count, 1000);
}

// A thread that waits for values sleeps once per value: the sender wakes
// it after releasing the channel, so it never wakes only to block on the
// channel's lock (each such wake-up is a switch of its own, and a
// recording's capture hands a block on many times a second).
TEST(ThreadedRuntime, AThreadWaitingOnAChannelIsWokenOncePerValue) {
  constexpr int kValues = 200;
  auto [tx, rx] = make_channel<int>(0);
  std::atomic<bool> waiting{false};
  long sleeps = 0;
  int received = 0;
  std::thread receiver([&, rx = std::move(rx)]() mutable {
    auto voluntary = [] {
      rusage usage{};
      getrusage(RUSAGE_THREAD, &usage);
      return usage.ru_nvcsw;
    };
    const long before = voluntary();
    waiting = true;
    while (rx.recv_blocking(std::chrono::steady_clock::now() + 10s)) ++received;
    sleeps = voluntary() - before;
  });
  while (!waiting) std::this_thread::yield();
  for (int i = 0; i < kValues; ++i) {
    // Long enough for the receiver to be back waiting each time.
    std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(tx.try_send(i));
  }
  { auto drop = std::move(tx); }
  receiver.join();
  EXPECT_EQ(received, kValues);
  // One sleep per value and one for the end; a few to spare for the
  // scheduler's own.
  EXPECT_LE(sleeps, kValues + kValues / 10) << "sleeps of the receiving thread for " << kValues << " values";
}

// Work held back from other threads (its runs waiting at a gate, some at
// once) while joiners on the workers wait with deadlines that move on: each
// piece of work that ends is joined, each that never ends is stopped, and
// none before its unheld time reached the limit.
TEST(HeldTimeStress, HoldsFromOtherThreadsMoveTheDeadlinesOfJoinersOnTheWorkers) {
  Runtime rt(RuntimeOptions{2, 4, nullptr});
  auto& clock = rt.clock();
  constexpr auto kLimit = 150ms;
  constexpr int kWorks = 12;
  struct Work {
    std::shared_ptr<HeldTime> held;
    bool ends = false;
    std::optional<JoinStatus> status;
    Duration took{};
    Duration held_total{};
  };
  std::vector<Work> works(kWorks);
  std::vector<std::thread> holders;
  std::vector<std::future<void>> joined;
  for (int i = 0; i < kWorks; ++i) {
    auto& work = works[i];
    work.held = std::make_shared<HeldTime>(clock);
    work.ends = i % 3 != 0;
    auto handle = spawn(rt.executor(), [&clock, ends = work.ends]() -> Task<void> {
      co_await sleep_for(clock, ends ? 20ms : 1h);
    });
    auto done = std::make_shared<std::promise<void>>();
    joined.push_back(done->get_future());
    spawn_detached(rt.executor(), [&clock, &work, handle, done, kLimit]() -> Task<void> {
      const auto asked = clock.now();
      auto outcome = co_await join_with_deadline(
          clock, handle, [&work, asked, kLimit] { return asked + kLimit + work.held->total(); }, 1s);
      // The held time first: a hold begun since the stop counts in both.
      work.held_total = work.held->total();
      work.took = clock.now() - asked;
      work.status = outcome.status;
      done->set_value();
    }, "joiner");
    // Two threads hold each piece of work, overlapping.
    for (int t = 0; t < 2; ++t)
      holders.emplace_back([held = work.held, t] {
        for (int k = 0; k < 4; ++k) {
          auto hold = held->hold();
          std::this_thread::sleep_for(std::chrono::milliseconds(10 + 5 * t));
          hold.release();
          std::this_thread::sleep_for(2ms);
        }
      });
  }
  for (auto& h : holders) h.join();
  for (auto& j : joined) ASSERT_EQ(j.wait_for(60s), std::future_status::ready);
  for (const auto& work : works) {
    ASSERT_TRUE(work.status.has_value());
    EXPECT_FALSE(work.held->held());
    if (work.ends) {
      EXPECT_EQ(*work.status, JoinStatus::Completed);
    } else {
      EXPECT_EQ(*work.status, JoinStatus::Cancelled);
      EXPECT_GE(work.took, kLimit + work.held_total);
    }
  }
}

#ifndef NDEBUG
// A worker that waits for the runtime may be the one its task needs, and a
// thread that tasks wait for must not wait for them: both are refused at
// once instead of stalling, however many workers would have been free.
TEST(ThreadedRuntime, BlockOnIsRefusedOnAWorkerAndOnAThreadTasksWaitFor) {
  Runtime rt(RuntimeOptions{2, 1, nullptr});
  auto on_worker = rt.block_on([&rt]() -> Task<std::string> {
    try {
      rt.block_on([]() -> Task<int> { co_return 1; });
    } catch (const std::logic_error& e) {
      co_return e.what();
    }
    co_return "waited";
  });
  EXPECT_EQ(on_worker, "block_on called on one of the runtime's own workers");
  // The audio thread is one of the runtime's own threads too.
  auto on_audio = rt.block_on([&rt]() -> Task<std::string> {
    co_return co_await run_on(rt.audio_executor(), [](Runtime& rt) -> Task<std::string> {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      try {
        rt.block_on([]() -> Task<int> { co_return 1; });
      } catch (const std::logic_error& e) {
        co_return std::string(name) + ": " + e.what();
      }
      co_return "waited";
    }(rt));
  });
  EXPECT_EQ(on_audio, "ql-audio: block_on called on one of the runtime's own workers");

  std::string on_marked;
  std::thread marked([&] {
    forbid_runtime_waits_on_this_thread();
    try {
      rt.block_on([]() -> Task<int> { co_return 1; });
      on_marked = "waited";
    } catch (const std::logic_error& e) {
      on_marked = e.what();
    }
  });
  marked.join();
  EXPECT_EQ(on_marked, "block_on called on a thread that runtime tasks wait for");
  // Any other thread still may.
  EXPECT_EQ(rt.block_on([]() -> Task<int> { co_return 2; }), 2);
}
#endif

}  // namespace
}  // namespace ql
