/*
 * Passes a single value between two ends that share one mutex-guarded state. The sender stores the
 * value, or marks itself gone, and then wakes the waiters; the receiver's three ways of receiving
 * all go through take_locked, which decides between a value, Empty and Disconnected. Each end
 * holds a shared_ptr to the state, so either may be destroyed first.
 */
#pragma once
// One-shot reply: one value, sent once, received once. The receiver learns
// Disconnected when the sender is destroyed without sending. Each end may be
// used from its own thread or task.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/channel.hpp"

namespace ql {

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  // Stays true once the value has been moved out, so a later send is refused and a later receive
  // gets Disconnected rather than Empty.
  bool taken = false;
  WaitList list;
};

}  // namespace detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      // Leaving the old state first tells its receiver that no value will come from here.
      release();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneShotSender() { release(); }

  // False when a value was already sent or the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    // Locals are destroyed in reverse order, so this must stay declared above the lock.
    WaitList::Wakeup wake;  // after the lock below is released
    std::lock_guard lock(state_->mutex);
    if (state_->value || state_->taken || !state_->receiver_alive) return false;
    state_->value = std::move(value);
    wake = state_->list.notify_all_later();
    return true;
  }
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  void release() {
    if (!state_) return;
    // Declared first so that it is destroyed last: the mutex being unlocked lives inside the
    // state.
    auto s = std::move(state_);
    WaitList::Wakeup wake;  // after the lock below is released, while `s` holds the state
    std::lock_guard lock(s->mutex);
    s->sender_alive = false;
    wake = s->list.notify_all_later();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& o) noexcept {
    if (this != &o) {
      release();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneShotReceiver() { release(); }

  std::expected<T, RecvError> try_recv() {
    // Needs a state: a default-constructed or moved-from receiver must not be asked.
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }

  boost::asio::awaitable<std::expected<T, RecvError>> recv(Clock* clock = nullptr,
                                                          std::optional<Instant> deadline = std::nullopt) {
    auto& s = *state_;
    // The lambda holds `this`, so the receiver must be neither moved nor destroyed until the
    // awaitable has finished.
    return detail::receive<T>(state_, s.mutex, s.list, [this] { return take_locked(); }, clock, deadline);
  }

  std::expected<T, RecvError> recv_blocking(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    auto& s = *state_;
    return detail::receive_blocking<T>(s.mutex, s.list, [this] { return take_locked(); }, deadline);
  }

 private:
  std::expected<T, RecvError> take_locked() {
    auto& s = *state_;
    // The value is looked at before sender_alive, so one sent just before the sender's destruction
    // is still delivered.
    if (s.value) {
      T v = std::move(*s.value);
      s.value.reset();
      s.taken = true;
      return v;
    }
    if (!s.sender_alive || s.taken) return std::unexpected(RecvError::Disconnected);
    return std::unexpected(RecvError::Empty);
  }
  void release() {
    if (!state_) return;
    auto s = std::move(state_);
    std::lock_guard lock(s->mutex);
    // No wake-up here, since the sender never waits; it finds out through send or is_closed. A
    // value not yet taken lives on until the sender lets go of the state too.
    s->receiver_alive = false;
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto s = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

}  // namespace ql
