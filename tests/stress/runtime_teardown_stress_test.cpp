// Destroying a runtime while tasks still wait on one-shot replies whose
// senders sit in other tasks' frames. At shut-down those frames are
// destroyed by the runtime itself: dropping a sender wakes its receiver's
// task, whose strand is already shut down, so the waking destroys that task
// inline, on the same thread, while the reply's state is still locked by
// the sender. The receiver then must not lock that state again. A task
// asleep on the runtime's clock is freed the same way: its timer alone
// holds its wake-up.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "stress_support.hpp"

namespace ql::stress {
namespace {

// The reply type of these tests only: its one-shot code is instantiated here.
struct TeardownReply {
  int value = 0;
};

// Aborts the whole test program with `what` unless disarmed within `limit`:
// a deadlock on shut-down never returns, so a failed expectation could not
// report it.
class TeardownWatchdog {
 public:
  TeardownWatchdog(std::string what, std::chrono::milliseconds limit)
      : thread_([this, what = std::move(what), limit] {
          std::unique_lock lock(mutex_);
          if (changed_.wait_for(lock, limit, [this] { return disarmed_; })) return;
          std::fprintf(stderr, "\nWATCHDOG: %s did not finish within %lld s; aborting.\n", what.c_str(),
                       static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
          std::fflush(stderr);
          std::abort();
        }) {}
  ~TeardownWatchdog() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  TeardownWatchdog(const TeardownWatchdog&) = delete;
  TeardownWatchdog& operator=(const TeardownWatchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool disarmed_ = false;
  std::thread thread_;
};

// Counts tasks that reached their wait.
struct TeardownArrivals {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  void arrive() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kHangLimit, [&] { return count >= n; });
  }
};

class RuntimeTeardownStress : public ::testing::Test {};

// What the task holding the first senders waits on: the runtime's own
// clock (a sleep, as the program's tasks wait), or a bare Asio timer.
enum class HolderWait { RuntimeClock, AsioTimer };

// A chain of `depth` links of `waiters` replies each. The senders of the
// first link's replies are held by a task that waits an hour (`holder`);
// the senders of each further link's replies by the first task
// waiting in the link before; every reply has a task waiting on it.
// Destroying the runtime frees the holder's timer, which drops the first
// senders, which wakes (and so destroys) the tasks waiting on them, which
// drop the next senders, and so on, all on one thread.
void destroy_runtime_with_waiting_chain(HolderWait holder, int depth, int waiters) {
  using Senders = std::vector<OneShotSender<TeardownReply>>;
  auto rt = std::make_unique<Runtime>(RuntimeOptions{2, 1, nullptr});
  auto arrivals = std::make_shared<TeardownArrivals>();
  auto ran_on = std::make_shared<std::atomic<int>>(0);

  std::vector<Senders> senders(static_cast<std::size_t>(depth));
  std::vector<std::vector<OneShotReceiver<TeardownReply>>> receivers(static_cast<std::size_t>(depth));
  for (std::size_t link = 0; link < senders.size(); ++link) {
    for (int i = 0; i < waiters; ++i) {
      auto [tx, rx] = make_oneshot<TeardownReply>();
      senders[link].push_back(std::move(tx));
      receivers[link].push_back(std::move(rx));
    }
  }

  int tasks = 1;
  auto sleeper = [holder, &clock = rt->clock(), arrivals, held = std::move(senders[0])]() -> Task<void> {
    if (holder == HolderWait::RuntimeClock) {
      arrivals->arrive();
      co_await sleep_for(clock, std::chrono::hours(1));
    } else {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
      arrivals->arrive();
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
  };
  spawn_detached(rt->executor(), std::move(sleeper), "teardown holder");
  for (std::size_t link = 0; link < receivers.size(); ++link) {
    for (std::size_t i = 0; i < receivers[link].size(); ++i) {
      Senders held;
      if (i == 0 && link + 1 < senders.size()) held = std::move(senders[link + 1]);
      auto waiter = [arrivals, ran_on, rx = std::move(receivers[link][i]), held = std::move(held)]() mutable
          -> Task<void> {
        arrivals->arrive();
        co_await rx.recv();
        // Reached only if the runtime ran the wake-up instead of
        // destroying the task.
        ran_on->fetch_add(1);
      };
      spawn_detached(rt->executor(), std::move(waiter), "teardown waiter");
      ++tasks;
    }
  }
  ASSERT_TRUE(arrivals->wait_for(tasks)) << "the tasks never started";
  // Arriving is a step before suspending: give the last ones time to reach
  // their waits. (Not a timing assertion: a task still running when the
  // runtime goes is a round that tests less, never a wrong answer.)
  std::this_thread::sleep_for(20ms);

  TeardownWatchdog watchdog(
      "destroying a runtime whose tasks wait on one-shot replies held by other tasks (depth " +
          std::to_string(depth) + ", " + std::to_string(waiters) + " replies per link)",
      kHangLimit);
  rt.reset();
  EXPECT_EQ(ran_on->load(), 0) << "no task may run on after the runtime stopped";
}

TEST_F(RuntimeTeardownStress, DestroyingTheRuntimeFreesAReplyWaiterWhoseSenderAnotherTaskHolds) {
  for (const HolderWait holder : {HolderWait::AsioTimer, HolderWait::RuntimeClock}) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(testing::Message() << (holder == HolderWait::AsioTimer ? "Asio timer" : "runtime clock")
                                      << ", round " << round);
      destroy_runtime_with_waiting_chain(holder, 1, 1);
    }
  }
}

// Nested: freeing one waiter drops the next senders while the first
// reply's state is still locked further up the same thread; several
// replies whose senders one frame holds are dropped one after another.
TEST_F(RuntimeTeardownStress, DestroyingTheRuntimeFreesAChainOfReplyWaiters) {
  const struct {
    int depth;
    int waiters;
  } cases[] = {{2, 1}, {3, 1}, {1, 3}, {3, 2}};
  for (const auto& c : cases) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", replies per link " << c.waiters << ", round " << round);
      destroy_runtime_with_waiting_chain(HolderWait::RuntimeClock, c.depth, c.waiters);
    }
  }
}

}  // namespace
}  // namespace ql::stress
