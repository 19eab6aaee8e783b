#pragma once
// Channels between tasks and threads. Bounded or unbounded; either side can
// see that the other is gone; every value refused by try_send is counted.
//
//   auto [tx, rx] = make_channel<Block>(64);
//   tx.try_send(block);            // never waits; Full or Closed when refused
//   co_await tx.send(block);       // waits for room
//   auto v = co_await rx.recv();   // nullopt once every sender is gone and the queue is empty
//
// Both ends are copyable: many producers and many consumers. Each value
// reaches exactly one receiver. The channel closes for the receivers when the
// last sender is destroyed or close() is called (queued values can still be
// received), and for the senders when the last receiver is destroyed (the
// queue is then emptied). Every operation is safe for concurrent use by
// multiple threads and tasks.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/wait_list.hpp"

namespace ql {

enum class SendError { Full, Closed };
enum class RecvError { Empty, Disconnected, TimedOut };

namespace detail {
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t capacity;  // 0: unbounded
  std::size_t senders = 1;
  std::size_t receivers = 1;
  bool closed = false;  // closed by a sender; no more values accepted
  std::atomic<std::uint64_t> dropped{0};
  WaitList readers;
  WaitList writers;

  bool full() const { return capacity != 0 && queue.size() >= capacity; }
  bool receiver_alive() const { return receivers != 0; }
  bool disconnected_for_receiver() const { return senders == 0 || closed; }
};

// The receive that the channel and the one-shot share: `take`, run under
// `mutex`, gives a value, Empty (then it waits on `readers`) or
// Disconnected. Returns the value or Disconnected, or TimedOut once
// `deadline` passes on `clock`. `keep` holds the state that `mutex` and
// `readers` live in for as long as the receive waits.
template <class T, class Take>
boost::asio::awaitable<std::expected<T, RecvError>> receive(std::shared_ptr<void> keep, std::mutex& mutex,
                                                            WaitList& readers, Take take, Clock* clock,
                                                            std::optional<Instant> deadline) {
  std::expected<T, RecvError> out = std::unexpected(RecvError::Empty);
  bool got = co_await wait_until(
      mutex, readers,
      [&] {
        out = take();
        return out.has_value() || out.error() == RecvError::Disconnected;
      },
      clock, deadline);
  if (!got) co_return std::unexpected(RecvError::TimedOut);
  co_return out;
}

// The thread form of receive, with an optional real-time deadline.
template <class T, class Take>
std::expected<T, RecvError> receive_blocking(std::mutex& mutex, WaitList& readers, Take take,
                                             std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex);
  for (;;) {
    auto r = take();
    if (r || r.error() == RecvError::Disconnected) return r;
    if (readers.wait_blocking(lock, readers.version(), deadline) == WaitOutcome::TimedOut) {
      auto last = take();
      if (last || last.error() == RecvError::Disconnected) return last;
      return std::unexpected(RecvError::TimedOut);
    }
  }
}
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues without waiting. A refused value is counted in dropped().
  std::expected<void, SendError> try_send(T value) { return try_send_keep(value); }

  // As try_send, but a refused value stays with the caller (moved from only
  // when queued), so that a buffer can be recycled.
  std::expected<void, SendError> try_send_keep(T& value) {
    WaitList::Wakeup wake;  // after the lock below is released
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive() || state_->closed) {
      state_->dropped.fetch_add(1, std::memory_order_relaxed);
      return std::unexpected(SendError::Closed);
    }
    if (state_->full()) {
      state_->dropped.fetch_add(1, std::memory_order_relaxed);
      return std::unexpected(SendError::Full);
    }
    state_->queue.push_back(std::move(value));
    wake = state_->readers.notify_all_later();
    return {};
  }

  // Waits for room. Fails only with Closed.
  boost::asio::awaitable<std::expected<void, SendError>> send(T value) {
    auto state = state_;
    auto& s = *state;
    bool closed = false;
    co_await wait_until(s.mutex, s.writers, [&] {
      if (!s.receiver_alive() || s.closed) {
        closed = true;
        return true;
      }
      if (s.full()) return false;
      s.queue.push_back(std::move(value));
      s.readers.notify_all();
      return true;
    });
    if (closed) co_return std::unexpected(SendError::Closed);
    co_return std::expected<void, SendError>{};
  }

  // As send, giving up with Full when `deadline` passes on `clock` before
  // there is room (the value is then dropped and counted).
  boost::asio::awaitable<std::expected<void, SendError>> send_until(T value, Clock& clock, Instant deadline) {
    auto state = state_;
    auto& s = *state;
    bool closed = false;
    const bool done = co_await wait_until(
        s.mutex, s.writers,
        [&] {
          if (!s.receiver_alive() || s.closed) {
            closed = true;
            return true;
          }
          if (s.full()) return false;
          s.queue.push_back(std::move(value));
          s.readers.notify_all();
          return true;
        },
        &clock, deadline);
    if (closed) co_return std::unexpected(SendError::Closed);
    if (!done) {
      s.dropped.fetch_add(1, std::memory_order_relaxed);
      co_return std::unexpected(SendError::Full);
    }
    co_return std::expected<void, SendError>{};
  }

  // Thread form of send: blocks the calling thread until there is room.
  std::expected<void, SendError> send_blocking(T value) {
    auto& s = *state_;
    WaitList::Wakeup wake;  // after the lock below is released
    std::unique_lock lock(s.mutex);
    for (;;) {
      if (!s.receiver_alive() || s.closed) return std::unexpected(SendError::Closed);
      if (!s.full()) break;
      s.writers.wait_blocking(lock, s.writers.version());
    }
    s.queue.push_back(std::move(value));
    wake = s.readers.notify_all_later();
    return {};
  }

  // Closes the channel for every sender; queued values can still be received.
  void close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->readers.notify_all();
    state_->writers.notify_all();
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive() || state_->closed;
  }
  std::uint64_t dropped() const { return state_->dropped.load(std::memory_order_relaxed); }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->readers.notify_all();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  // Another consumer of the same queue.
  Receiver(const Receiver& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->receivers;
    }
  }
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Receiver() { release(); }

  std::expected<T, RecvError> try_recv() {
    std::lock_guard lock(state_->mutex);
    return pop_locked();
  }

  // Waits for a value; nullopt once the channel is disconnected and empty.
  boost::asio::awaitable<std::optional<T>> recv() {
    auto r = co_await recv_until(nullptr, std::nullopt);
    if (r) co_return std::move(*r);
    co_return std::nullopt;
  }

  // As recv, giving up with TimedOut when `deadline` passes on `clock`.
  boost::asio::awaitable<std::expected<T, RecvError>> recv_until(Clock* clock, std::optional<Instant> deadline) {
    auto& s = *state_;
    return detail::receive<T>(state_, s.mutex, s.readers, [this] { return pop_locked(); }, clock, deadline);
  }

  // Thread form of recv, with an optional real-time deadline.
  std::expected<T, RecvError> recv_blocking(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    auto& s = *state_;
    return detail::receive_blocking<T>(s.mutex, s.readers, [this] { return pop_locked(); }, deadline);
  }

  // Moves up to `max` queued values into `out` under one lock, without
  // waiting. Returns how many were moved.
  std::size_t try_recv_many(std::vector<T>& out, std::size_t max) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    std::size_t n = 0;
    while (n < max && !s.queue.empty()) {
      out.push_back(std::move(s.queue.front()));
      s.queue.pop_front();
      ++n;
    }
    if (n > 0) s.writers.notify_all();
    return n;
  }

  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }
  // Removes every queued value, returning how many there were.
  std::size_t clear() {
    std::lock_guard lock(state_->mutex);
    std::size_t n = state_->queue.size();
    state_->queue.clear();
    state_->writers.notify_all();
    return n;
  }
  bool is_disconnected() const {
    std::lock_guard lock(state_->mutex);
    return state_->disconnected_for_receiver();
  }
  std::uint64_t dropped() const { return state_->dropped.load(std::memory_order_relaxed); }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::expected<T, RecvError> pop_locked() {
    auto& s = *state_;
    if (!s.queue.empty()) {
      T v = std::move(s.queue.front());
      s.queue.pop_front();
      s.writers.notify_all();
      return v;
    }
    if (s.disconnected_for_receiver()) return std::unexpected(RecvError::Disconnected);
    return std::unexpected(RecvError::Empty);
  }
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->receivers != 0) return;
    state_->queue.clear();
    state_->writers.notify_all();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// capacity 0 makes an unbounded channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace ql
