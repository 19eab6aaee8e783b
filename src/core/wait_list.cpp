#include "core/wait_list.hpp"

#include <atomic>

#include <boost/asio/associated_executor.hpp>

namespace ql {

namespace asio = boost::asio;

// One coroutine waiter. Shared by the list, the deadline timer's callback and
// the cancellation handler; the first of them to claim it completes it.
struct WaitList::Waiter {
  using Handler = asio::any_completion_handler<void(boost::system::error_code, WaitOutcome)>;

  Waiter(Handler h, asio::any_io_executor ex, Clock* c) : handler(std::move(h)), executor(std::move(ex)), clock(c) {}

  // Completes the waiter unless another path already did. Returns whether
  // this call was the one. The handler runs on the waiter's executor, never
  // inline: the caller may hold the owner's mutex.
  bool finish(boost::system::error_code ec, WaitOutcome outcome, bool cancel_timer) {
    if (claimed.exchange(true, std::memory_order_acq_rel)) return false;
    if (cancel_timer && timer && clock) clock->cancel(*timer);
    // The record may stay in the list after this (a timed-out waiter is only
    // swept out by the next wait or notify, possibly from a thread that
    // outlives the runtime), so it must not keep the executor: releasing a
    // strand after its io_context is gone reads freed memory.
    auto ex = std::move(executor);
    executor = {};
    asio::post(ex, [h = std::move(handler), ec, outcome]() mutable { std::move(h)(ec, outcome); });
    return true;
  }
  bool is_claimed() const { return claimed.load(std::memory_order_acquire); }

  std::atomic<bool> claimed{false};
  Handler handler;
  asio::any_io_executor executor;
  Clock* clock;
  // Set before the record is shared with anyone who reads it.
  std::optional<Clock::TimerId> timer;
};

WaitList::~WaitList() {
  for (auto& w : waiters_) w->finish(asio::error::operation_aborted, WaitOutcome::Notified, true);
}

void WaitList::notify_all() {
  ++version_;
  // Swap first: finishing a record posts work, and nothing below may see
  // the list half cleared.
  auto woken = std::move(waiters_);
  waiters_.clear();
  for (auto& w : woken) w->finish({}, WaitOutcome::Notified, true);
  if (threads_waiting_ > 0) thread_waiters_.notify_all();
}

// Not a coroutine itself: the operation is handed straight to the awaiting
// coroutine. (GCC 12 can destroy a temporary in a co_await operand twice;
// with a strand executor captured there, that released the strand early.)
asio::awaitable<WaitOutcome> WaitList::wait(std::mutex& owner, std::uint64_t seen, Clock* clock,
                                            std::optional<Instant> deadline) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(boost::system::error_code, WaitOutcome)>(
      // Runs synchronously when the caller awaits: `owner` and `this` are
      // only used here, never by the timer or the cancellation handler.
      [this, &owner, seen, clock, deadline](auto handler) {
        // The awaiting coroutine's executor: its task's strand.
        asio::any_io_executor executor = asio::get_associated_executor(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::lock_guard lock(owner);
        if (version_ != seen) {
          asio::post(executor, [h = std::move(handler)]() mutable {
            std::move(h)(boost::system::error_code{}, WaitOutcome::Notified);
          });
          return;
        }
        std::erase_if(waiters_, [](const std::shared_ptr<Waiter>& w) { return w->is_claimed(); });
        auto waiter = std::make_shared<Waiter>(Waiter::Handler(std::move(handler)), executor, clock);
        if (clock && deadline) {
          waiter->timer = clock->schedule(*deadline, executor, [waiter](bool fired) {
            if (fired) waiter->finish({}, WaitOutcome::TimedOut, false);
          });
        }
        waiters_.push_back(waiter);
        if (slot.is_connected()) {
          slot.assign([waiter](asio::cancellation_type) {
            waiter->finish(asio::error::operation_aborted, WaitOutcome::Notified, true);
          });
        }
      },
      asio::use_awaitable);
}

WaitOutcome WaitList::wait_blocking(std::unique_lock<std::mutex>& lock, std::uint64_t seen,
                                    std::optional<std::chrono::steady_clock::time_point> deadline) {
  ++threads_waiting_;
  WaitOutcome outcome = WaitOutcome::Notified;
  while (version_ == seen) {
    if (deadline) {
      if (thread_waiters_.wait_until(lock, *deadline) == std::cv_status::timeout && version_ == seen) {
        outcome = WaitOutcome::TimedOut;
        break;
      }
    } else {
      thread_waiters_.wait(lock);
    }
  }
  --threads_waiting_;
  return outcome;
}

}  // namespace ql
