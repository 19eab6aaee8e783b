// Destroying a runtime while tasks still wait on one-shot replies or
// channels whose senders sit in other tasks' frames. At shut-down those
// frames are destroyed by the runtime itself: dropping a sender wakes its
// receiver's task, whose strand is already shut down, while the reply's
// state is still locked by the sender; the waking must not destroy that task
// there, on the same thread, or its receiver would lock the state again. A
// task asleep on the runtime's clock is freed the same way: its timer alone
// holds its wake-up. A task that waits on a queue it holds the sender of
// itself is never woken at all, and must be freed with the runtime.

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
enum class ReplyKind { OneShot, Channel };

template <ReplyKind Kind>
struct ReplyEnds;
template <>
struct ReplyEnds<ReplyKind::OneShot> {
  using Tx = OneShotSender<TeardownReply>;
  using Rx = OneShotReceiver<TeardownReply>;
  static auto make() { return make_oneshot<TeardownReply>(); }
};
template <>
struct ReplyEnds<ReplyKind::Channel> {
  using Tx = Sender<TeardownReply>;
  using Rx = Receiver<TeardownReply>;
  static auto make() { return make_channel<TeardownReply>(1); }
};

// Where the links' waiters run: all on the workers, or the links in turn on
// the audio thread and on the workers, so that each link's frames, freed
// by one context, drop senders whose receivers wait on the other.
enum class Contexts { Workers, Alternating };

template <ReplyKind Kind = ReplyKind::OneShot>
void destroy_runtime_with_waiting_chain(HolderWait holder, int depth, int waiters,
                                        Contexts contexts = Contexts::Workers) {
  using Ends = ReplyEnds<Kind>;
  using Senders = std::vector<typename Ends::Tx>;
  auto rt = std::make_unique<Runtime>(RuntimeOptions{2, 1, nullptr});
  auto arrivals = std::make_shared<TeardownArrivals>();
  auto ran_on = std::make_shared<std::atomic<int>>(0);

  std::vector<Senders> senders(static_cast<std::size_t>(depth));
  std::vector<std::vector<typename Ends::Rx>> receivers(static_cast<std::size_t>(depth));
  for (std::size_t link = 0; link < senders.size(); ++link) {
    for (int i = 0; i < waiters; ++i) {
      auto [tx, rx] = Ends::make();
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
      const bool on_audio = contexts == Contexts::Alternating && link % 2 == 0;
      spawn_detached(on_audio ? rt->audio_executor() : rt->executor(), std::move(waiter), "teardown waiter");
      ++tasks;
    }
  }
  ASSERT_TRUE(arrivals->wait_for(tasks)) << "the tasks never started";
  // Arriving is a step before suspending: give the last ones time to reach
  // their waits. (Not a timing assertion: a task still running when the
  // runtime goes is a round that tests less, never a wrong answer.)
  std::this_thread::sleep_for(20ms);

  TeardownWatchdog watchdog(
      std::string("destroying a runtime whose tasks wait on ") +
          (Kind == ReplyKind::OneShot ? "one-shot replies" : "channels") + " held by other tasks (depth " +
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

TEST_F(RuntimeTeardownStress, DestroyingTheRuntimeFreesAChainOfChannelReceivers) {
  for (const HolderWait holder : {HolderWait::AsioTimer, HolderWait::RuntimeClock}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      destroy_runtime_with_waiting_chain<ReplyKind::Channel>(holder, 3, 2);
    }
  }
}

TEST_F(RuntimeTeardownStress, DestroyingTheRuntimeFreesAChainThatCrossesToTheAudioThread) {
  for (const HolderWait holder : {HolderWait::AsioTimer, HolderWait::RuntimeClock}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      destroy_runtime_with_waiting_chain<ReplyKind::OneShot>(holder, 4, 2, Contexts::Alternating);
      destroy_runtime_with_waiting_chain<ReplyKind::Channel>(holder, 4, 2, Contexts::Alternating);
    }
  }
}

// A connection's writer waits on the connection's own send queue, and the
// connection holds the queue's sender: nothing outside ever wakes it. Such
// a task is freed (its frame and all it holds) when the runtime goes.
TEST_F(RuntimeTeardownStress, DestroyingTheRuntimeFreesATaskWaitingOnItsOwnQueue) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    auto rt = std::make_unique<Runtime>(RuntimeOptions{2, 1, nullptr});
    auto arrivals = std::make_shared<TeardownArrivals>();
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    struct Connection {
      Sender<TeardownReply> tx;
      std::shared_ptr<int> payload;
    };
    for (int i = 0; i < 3; ++i) {
      auto [tx, rx] = make_channel<TeardownReply>(4);
      auto conn = std::make_shared<Connection>(Connection{std::move(tx), held});
      auto writer = [arrivals, conn, rx = std::move(rx)]() mutable -> Task<void> {
        arrivals->arrive();
        while (co_await rx.recv()) {
        }
      };
      spawn_detached(rt->executor(), std::move(writer), "teardown writer");
    }
    held.reset();
    ASSERT_TRUE(arrivals->wait_for(3)) << "the tasks never started";
    std::this_thread::sleep_for(20ms);
    TeardownWatchdog watchdog("destroying a runtime whose tasks wait on their own queues", kHangLimit);
    rt.reset();
    EXPECT_TRUE(watch.expired()) << "a task waiting on its own queue outlived the runtime";
  }
}

}  // namespace
}  // namespace ql::stress
