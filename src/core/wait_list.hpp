#pragma once
// WaitList: the one wake-up mechanism under every coroutine primitive of the
// runtime kit (channels, mutex, watched values, one-shot replies, joins).
//
// The owner keeps its own std::mutex and calls notify_all() under it whenever
// its state changes. A waiter remembers version() under the same mutex, and
// then waits until the version moves on: a notification that happens between
// the check and the wait is never lost. Both coroutines (wait) and plain
// threads (wait_blocking) may wait.
//
// Each coroutine waiter is a shared record that the list, its deadline timer
// and its cancellation handler all hold. Whichever of notify, deadline or
// cancellation comes first claims the record and completes it; the others
// find it claimed and do nothing. So a timer that fires, or a cancellation
// that arrives, after the waiter was woken and its owner freed touches only
// the record, never the owner or the list.
//
// A WaitList must not outlive the runtime whose tasks wait on it: its
// destructor completes the remaining waiters on their executors.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/clock.hpp"

namespace ql {

enum class WaitOutcome { Notified, TimedOut };

class WaitList {
 public:
  WaitList() = default;
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;
  // Waiters still queued are completed with operation_aborted.
  ~WaitList();

  // REQUIRES: the owner's mutex is held.
  std::uint64_t version() const { return version_; }
  // REQUIRES: the owner's mutex is held. Wakes every waiter.
  void notify_all();

  // What a notification leaves to do once the owner's mutex is released:
  // resume the tasks and wake the threads that waited. Does it when
  // destroyed (or on run()); declare it before the lock it follows.
  class Wakeup;
  // REQUIRES: the owner's mutex is held. As notify_all, except that the
  // waiters are woken by the Wakeup, after the mutex is released: a thread
  // woken while the notifier still holds it only blocks on the mutex and
  // has to be woken a second time, and a task resumed on another worker
  // does the same. Hot hand-offs (a capture block, a reply) pay that twice
  // per value otherwise.
  [[nodiscard]] Wakeup notify_all_later();

  // Suspends until the version differs from `seen` (at once if it already
  // does), or until `deadline` passes on `clock` when one is given. `owner`
  // is the owner's mutex; it must NOT be held by the caller. Throws
  // boost::system::system_error(operation_aborted) when the awaiting
  // operation is cancelled. Completes on the awaiting coroutine's executor.
  // `clock` must outlive the wait.
  boost::asio::awaitable<WaitOutcome> wait(std::mutex& owner, std::uint64_t seen,
                                           Clock* clock = nullptr,
                                           std::optional<Instant> deadline = std::nullopt);

  // Thread form of wait. REQUIRES: `lock` holds the owner's mutex. Uses real
  // time for the optional deadline (threads outside the runtime are not
  // driven by the injected clock).
  WaitOutcome wait_blocking(std::unique_lock<std::mutex>& lock, std::uint64_t seen,
                            std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  struct Waiter;
  class Registry;
  friend void end_waits(boost::asio::execution_context& context);

  std::uint64_t version_ = 0;
  // Claimed records (timed out or cancelled) stay here until the next wait
  // or notify sweeps them out; the list never reaches into them again.
  std::vector<std::shared_ptr<Waiter>> waiters_;
  std::condition_variable thread_waiters_;
  int threads_waiting_ = 0;  // skip the condition variable when nobody waits on it
};

class WaitList::Wakeup {
 public:
  Wakeup() = default;
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  Wakeup(Wakeup&& other) noexcept;
  // Runs what this one held first.
  Wakeup& operator=(Wakeup&& other) noexcept;
  ~Wakeup() { run(); }
  // REQUIRES: the owner's mutex is not held by the caller.
  void run();

 private:
  friend class WaitList;
  std::vector<std::shared_ptr<Waiter>> waiters_;
  std::condition_variable* threads_ = nullptr;
};

// Ends every coroutine wait on `context`'s executors at once: each is
// claimed and its coroutine destroyed without running. For a context about
// to shut down; waits on it that a thread outside it completes later find
// themselves ended and leave the context alone. Returns once every
// completion already under way has let go of the context.
void end_waits(boost::asio::execution_context& context);

namespace detail {
// The executor under any strands wrapped around `ex`.
boost::asio::any_io_executor strip_strands(boost::asio::any_io_executor ex);
}  // namespace detail

// Repeats `attempt` under `owner` until it returns true, waiting for the
// owner's notifications in between. Returns false when the optional deadline
// passes first.
template <class Attempt>
boost::asio::awaitable<bool> wait_until(std::mutex& owner, WaitList& list, Attempt attempt,
                                        Clock* clock = nullptr,
                                        std::optional<Instant> deadline = std::nullopt) {
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard lock(owner);
      if (attempt()) co_return true;
      seen = list.version();
    }
    if (deadline && clock->now() >= *deadline) co_return false;
    co_await list.wait(owner, seen, clock, deadline);
  }
}

}  // namespace ql
