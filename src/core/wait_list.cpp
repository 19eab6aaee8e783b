#include "core/wait_list.hpp"

namespace ql {

namespace asio = boost::asio;

WaitList::~WaitList() {
  for (auto& w : waiters_) {
    if (w.timer && w.clock) w.clock->cancel(*w.timer);
    complete(w, asio::error::operation_aborted, WaitOutcome::Notified);
  }
  waiters_.clear();
}

void WaitList::complete(Waiter& w, boost::system::error_code ec, WaitOutcome outcome) {
  asio::post(w.executor, [h = std::move(w.handler), ec, outcome]() mutable { std::move(h)(ec, outcome); });
}

void WaitList::notify_all() {
  ++version_;
  for (auto& w : waiters_) {
    if (w.timer && w.clock) w.clock->cancel(*w.timer);
    complete(w, {}, WaitOutcome::Notified);
  }
  waiters_.clear();
  if (threads_waiting_ > 0) thread_waiters_.notify_all();
}

std::optional<WaitList::Waiter> WaitList::take(std::uint64_t id) {
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
    if (it->id == id) {
      Waiter w = std::move(*it);
      waiters_.erase(it);
      return w;
    }
  }
  return std::nullopt;
}

asio::awaitable<WaitOutcome> WaitList::wait(std::mutex& owner, std::uint64_t seen, Clock* clock,
                                            std::optional<Instant> deadline) {
  auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                          void(boost::system::error_code, WaitOutcome)>(
      [this, &owner, seen, clock, deadline, executor](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::lock_guard lock(owner);
        if (version_ != seen) {
          asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(boost::system::error_code{}, WaitOutcome::Notified); });
          return;
        }
        const std::uint64_t id = next_id_++;
        Waiter w{id, Handler(std::move(handler)), executor, clock, std::nullopt};
        if (clock && deadline) {
          w.timer = clock->schedule(*deadline, executor, [this, &owner, id](bool fired) {
            if (!fired) return;
            std::lock_guard inner(owner);
            if (auto taken = take(id)) complete(*taken, {}, WaitOutcome::TimedOut);
          });
        }
        waiters_.push_back(std::move(w));
        if (slot.is_connected()) {
          slot.assign([this, &owner, id](asio::cancellation_type) {
            std::lock_guard inner(owner);
            if (auto taken = take(id)) {
              if (taken->timer && taken->clock) taken->clock->cancel(*taken->timer);
              complete(*taken, asio::error::operation_aborted, WaitOutcome::Notified);
            }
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
