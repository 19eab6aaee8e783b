// Channels, the async mutex and reader-writer lock, watched values,
// one-shot replies and service slots, raced on the multi-threaded runtime
// with the real clock.

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <thread>
#include <tuple>
#include <vector>

#include "core/async_mutex.hpp"
#include "core/async_rw_lock.hpp"
#include "core/channel.hpp"
#include "core/oneshot.hpp"
#include "core/service_slot.hpp"
#include "core/watched.hpp"
#include "stress_support.hpp"

namespace ql::stress {
namespace {

class PrimitivesStress : public StressTest {
 protected:
  // Waits for every handle; none may still be running after kHangLimit.
  template <class T>
  void join_all(std::vector<JoinHandle<T>>& tasks) {
    for (auto& t : tasks) {
      auto outcome = rt.block_on(t.join_until(clock, clock.now() + kHangLimit), kHangLimit);
      ASSERT_NE(outcome.status, JoinStatus::TimedOut);
    }
  }
};

// Producers (tasks and a thread) and consumers (tasks with short receive
// deadlines, and a thread) share one small channel through clones of both
// ends: every value arrives exactly once.
TEST_F(PrimitivesStress, ManyProducersAndConsumersReceiveEachValueOnce) {
  constexpr int kTaskProducers = 4;
  constexpr int kPerProducer = 400;
  constexpr int kTaskConsumers = 3;
  auto [tx, rx] = make_channel<int>(8);
  std::vector<JoinHandle<void>> producers;
  for (int p = 0; p < kTaskProducers; ++p) {
    producers.push_back(spawn(rt.executor(), [tx = tx, p]() mutable -> Task<void> {
      for (int i = 0; i < kPerProducer; ++i) {
        auto sent = co_await tx.send(p * kPerProducer + i);
        EXPECT_TRUE(sent.has_value());
      }
    }));
  }
  std::thread thread_producer([tx = tx]() mutable {
    for (int i = 0; i < kPerProducer; ++i) EXPECT_TRUE(tx.send_blocking(kTaskProducers * kPerProducer + i));
  });
  { auto dropped = std::move(tx); }

  std::vector<JoinHandle<std::vector<int>>> consumers;
  for (int c = 0; c < kTaskConsumers; ++c) {
    consumers.push_back(spawn(rt.executor(), [this, rx = rx, c]() mutable -> Task<std::vector<int>> {
      std::vector<int> got;
      for (;;) {
        // Deadlines of a few microseconds race the senders' notifies.
        auto r = co_await rx.recv_until(&clock, clock.now() + std::chrono::microseconds(5 + 7 * c));
        if (r) {
          got.push_back(*r);
        } else if (r.error() == RecvError::Disconnected) {
          co_return got;
        }
      }
    }));
  }
  std::vector<int> by_thread;
  std::thread thread_consumer([rx = rx, &by_thread]() mutable {
    for (;;) {
      auto r = rx.recv_blocking(std::chrono::steady_clock::now() + 50us);
      if (r) {
        by_thread.push_back(*r);
      } else if (r.error() == RecvError::Disconnected) {
        return;
      }
    }
  });
  { auto dropped = std::move(rx); }

  join_all(producers);
  thread_producer.join();
  std::vector<int> all;
  for (auto& c : consumers) {
    auto got = rt.block_on(c.join(), kHangLimit);
    all.insert(all.end(), got.begin(), got.end());
  }
  thread_consumer.join();
  all.insert(all.end(), by_thread.begin(), by_thread.end());
  std::sort(all.begin(), all.end());
  std::vector<int> expected((kTaskProducers + 1) * kPerProducer);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(all, expected);
}

// The last receiver goes while senders wait for room or offer values: every
// sender ends with Closed, and what try_send refused is counted.
TEST_F(PrimitivesStress, LastReceiverLeavingReleasesEverySender) {
  RacerThread offerer;
  RacerThread consumer;
  for (int round = 0; round < kRounds / 3; ++round) {
    auto [tx, rx] = make_channel<int>(2);
    std::vector<JoinHandle<int>> senders;
    for (int s = 0; s < 3; ++s) {
      senders.push_back(spawn(rt.executor(), [tx = tx]() mutable -> Task<int> {
        int sent = 0;
        while (co_await tx.send(sent)) ++sent;
        co_return sent;
      }));
    }
    std::atomic<std::uint64_t> refused{0};
    offerer.start([tx = tx, &refused]() mutable {
      while (!tx.is_closed()) {
        if (!tx.try_send(1)) refused.fetch_add(1);
        std::this_thread::yield();
      }
    });
    const Duration lifetime = jitter(100);
    auto last = std::make_shared<Receiver<int>>(std::move(rx));
    consumer.start([last, lifetime] {
      const auto until = std::chrono::steady_clock::now() + lifetime;
      while (std::chrono::steady_clock::now() < until) (void)last->try_recv();
      *last = Receiver<int>();  // the last receiver leaves
    });
    consumer.finish();
    join_all(senders);
    offerer.finish();
    EXPECT_EQ(tx.dropped(), refused.load());
  }
}

// Task and thread lockers, some with short timed acquires and some
// cancelled while queued, around a section that would show a double owner
// as a data race. Afterwards nobody is left queued.
TEST_F(PrimitivesStress, MutexKeepsOneOwnerThroughTimeoutsAndCancellation) {
  AsyncMutex mutex;
  int guarded = 0;  // touched only under the lock
  std::atomic<int> entries{0};
  auto section = [&] {
    ++guarded;
    entries.fetch_add(1, std::memory_order_relaxed);
  };
  std::vector<JoinHandle<void>> lockers;
  for (int t = 0; t < 6; ++t) {
    lockers.push_back(spawn(rt.executor(), [&, t]() -> Task<void> {
      for (int i = 0; i < kRounds / 3; ++i) {
        if ((i + t) % 2 == 0) {
          auto g = co_await mutex.lock();
          section();
        } else if (auto g = co_await mutex.try_lock_for(clock, std::chrono::microseconds(1 + i % 20))) {
          section();
        }
      }
    }));
  }
  std::thread blocking([&] {
    for (int i = 0; i < kRounds / 3; ++i) {
      auto g = mutex.lock_blocking();
      section();
    }
  });
  // Queued waiters cancelled at random moments.
  for (int i = 0; i < kRounds / 3; ++i) {
    auto doomed = spawn(rt.executor(), [&]() -> Task<void> {
      auto g = co_await mutex.lock();
      section();
    });
    pause_thread_for(jitter(30));
    doomed.cancel();
    lockers.push_back(std::move(doomed));
  }
  join_all(lockers);
  blocking.join();
  auto last = mutex.try_lock();
  ASSERT_TRUE(last) << "a ticket was left in the queue";
  EXPECT_EQ(guarded, entries.load());
}

// Readers check an invariant that writers break and restore under the
// write lock; timed acquires and cancellation come and go. Afterwards the
// lock is free.
TEST_F(PrimitivesStress, ReaderWriterLockNeverLetsAReaderSeeAHalfWrite) {
  AsyncRwLock lock;
  struct Pair {
    int a = 0;
    int b = 0;
  } pair;
  std::atomic<int> torn{0};
  std::vector<JoinHandle<void>> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.push_back(spawn(rt.executor(), [&, t]() -> Task<void> {
      for (int i = 0; i < kRounds / 3; ++i) {
        if (t % 2 == 0) {
          auto r = co_await lock.read();
          if (pair.a != pair.b) torn.fetch_add(1);
        } else if (auto r = co_await lock.try_read_until(clock, clock.now() + std::chrono::microseconds(i % 15))) {
          if (pair.a != pair.b) torn.fetch_add(1);
        }
      }
    }));
  }
  for (int t = 0; t < 2; ++t) {
    tasks.push_back(spawn(rt.executor(), [&, t]() -> Task<void> {
      for (int i = 0; i < kRounds / 3; ++i) {
        std::optional<AsyncRwLock::WriteGuard> w;
        if (t == 0) {
          w = co_await lock.write();
        } else {
          w = co_await lock.try_write_until(clock, clock.now() + std::chrono::microseconds(i % 15));
        }
        if (!w) continue;
        ++pair.a;
        ++pair.b;
      }
    }));
  }
  std::thread blocking([&] {
    for (int i = 0; i < kRounds / 3; ++i) {
      if (i % 2 == 0) {
        auto r = lock.read_blocking();
        if (pair.a != pair.b) torn.fetch_add(1);
      } else {
        auto w = lock.write_blocking();
        ++pair.a;
        ++pair.b;
      }
    }
  });
  for (int i = 0; i < kRounds / 3; ++i) {
    auto doomed = spawn(rt.executor(), [&, i]() -> Task<void> {
      if (i % 2 == 0) {
        auto w = co_await lock.write();
        ++pair.a;
        ++pair.b;
      } else {
        auto r = co_await lock.read();
      }
    });
    pause_thread_for(jitter(30));
    doomed.cancel();
    tasks.push_back(std::move(doomed));
  }
  join_all(tasks);
  blocking.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_TRUE(lock.try_write()) << "a reader, writer or waiting writer was left behind";
}

// A thread sets a watched value many times while tasks wait for changes;
// each watcher sees versions and values only move forward and reaches the
// last one. A watcher cancelled on the way ends as Cancelled.
TEST_F(PrimitivesStress, WatchersSeeEveryChangeInOrderUpToTheLast) {
  constexpr int kLast = 2000;
  Watched<int> value(0);
  std::vector<JoinHandle<int>> watchers;
  for (int w = 0; w < 4; ++w) {
    watchers.push_back(spawn(rt.executor(), [value]() mutable -> Task<int> {
      auto [version, current] = value.snapshot();
      while (current < kLast) {
        auto [v, x] = co_await value.changed(version);
        EXPECT_GT(v, version);
        EXPECT_GE(x, current);
        version = v;
        current = x;
      }
      co_return current;
    }));
  }
  auto doomed = spawn(rt.executor(), [value]() mutable -> Task<int> {
    auto [version, current] = value.snapshot();
    for (;;) std::tie(version, current) = co_await value.changed(version);
  });
  std::thread setter([value]() mutable {
    for (int i = 1; i <= kLast; ++i) value.set(i);
  });
  pause_thread_for(jitter(200));
  doomed.cancel();
  setter.join();
  for (auto& w : watchers) EXPECT_EQ(rt.block_on(w.join(), kHangLimit), kLast);
  auto outcome = rt.block_on(doomed.join_until(clock, clock.now() + kHangLimit), kHangLimit);
  EXPECT_EQ(outcome.status, JoinStatus::Cancelled);
}

// A one-shot reply sent from a thread within microseconds of the
// receiver's deadline: the receiver gets the value exactly when the send
// succeeded before the receiver gave up; a sender dropped without sending
// reads as Disconnected.
TEST_F(PrimitivesStress, OneShotReplyRacingItsDeadlineIsReceivedOrRefused) {
  RacerThread sender;
  for (int round = 0; round < kRounds; ++round) {
    auto [tx, rx] = make_oneshot<int>();
    const bool drop_sender = round % 10 == 0;
    const Duration delay = jitter(60);
    std::atomic<bool> sent{false};
    auto shared_tx = std::make_shared<OneShotSender<int>>(std::move(tx));
    sender.start([shared_tx, delay, drop_sender, &sent]() mutable {
      pause_thread_for(delay);
      if (drop_sender) {
        *shared_tx = OneShotSender<int>();
      } else {
        sent = shared_tx->send(42);
      }
    });
    auto got = rt.block_on(
        [&, rx = std::move(rx)]() mutable -> Task<std::expected<int, RecvError>> {
          auto r = co_await rx.recv(&clock, clock.now() + 30us);
          co_return r;  // the receiver is dropped here, refusing a late send
        },
        kHangLimit);
    sender.finish();
    if (got) {
      EXPECT_EQ(*got, 42);
      EXPECT_TRUE(sent.load());
    } else if (got.error() == RecvError::Disconnected) {
      EXPECT_TRUE(drop_sender);
    } else {
      EXPECT_EQ(got.error(), RecvError::TimedOut);
    }
  }
}

// A slot filled by a thread outside the runtime and by a task at once,
// while tasks read it (a set-up step filling a services record while the
// loops that use it already run): one fill wins, and every reader sees
// nothing or that service whole, never the other.
TEST_F(PrimitivesStress, AServiceSlotFilledFromTwoSidesKeepsTheFirstService) {
  struct Service {
    explicit Service(int id_) : id(id_), check(id_ * 7) {}
    int id;
    int check;
  };
  RacerThread filler;
  for (int round = 0; round < kRounds; ++round) {
    ServiceSlot<Service> slot;
    std::atomic<bool> outside_won{false};
    const Duration delay = jitter(80);
    filler.start([&slot, &outside_won, delay] {
      pause_thread_for(delay);
      outside_won = slot.fill(std::make_shared<Service>(1));
    });
    auto inside = spawn(rt.executor(), [&slot]() -> Task<bool> { co_return slot.fill(std::make_shared<Service>(2)); });
    std::vector<JoinHandle<int>> readers;
    for (int r = 0; r < 3; ++r) {
      readers.push_back(spawn(rt.executor(), [this, &slot]() -> Task<int> {
        for (;;) {
          if (auto service = slot.get()) {
            EXPECT_EQ(service->check, service->id * 7);
            co_return service->id;
          }
          co_await sleep_for(clock, 20us);
        }
      }));
    }
    const bool inside_won = rt.block_on(inside.join(), kHangLimit);
    filler.finish();
    ASSERT_NE(inside_won, outside_won.load()) << "exactly one fill is taken";
    const int winner = inside_won ? 2 : 1;
    for (auto& reader : readers) ASSERT_EQ(rt.block_on(reader.join(), kHangLimit), winner);
    ASSERT_EQ(slot.get()->id, winner);
    ASSERT_FALSE(slot.fill(std::make_shared<Service>(3))) << "a full slot stays as it is";
  }
}

}  // namespace
}  // namespace ql::stress
