#pragma once
// An asynchronous mutex for coroutines, fair (first come, first served), with
// a timed acquire on the injected clock and a blocking form for threads.
// AsyncMutexed<T> keeps a value that is reachable only through the lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "core/wait_list.hpp"

namespace ql {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    Guard(Guard&& o) noexcept : mutex_(std::exchange(o.mutex_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        unlock();
        mutex_ = std::exchange(o.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    void unlock() {
      if (mutex_) std::exchange(mutex_, nullptr)->release();
    }
    explicit operator bool() const { return mutex_ != nullptr; }

   private:
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits for the lock, in arrival order.
  boost::asio::awaitable<Guard> lock();
  // Gives up at `deadline` on `clock`, returning nullopt.
  boost::asio::awaitable<std::optional<Guard>> try_lock_until(Clock& clock, Instant deadline);
  boost::asio::awaitable<std::optional<Guard>> try_lock_for(Clock& clock, Duration timeout) {
    return try_lock_until(clock, clock.now() + timeout);
  }
  // Takes the lock only when it is free and nobody is waiting.
  std::optional<Guard> try_lock();
  // Thread form: blocks the calling thread. Never call it on a runtime worker.
  Guard lock_blocking();
  bool is_locked() const;

 private:
  void release();
  std::uint64_t enqueue_locked() { return waiting_.insert(next_ticket_++).first.operator*(); }
  bool try_take_locked(std::uint64_t ticket);

  mutable std::mutex mutex_;
  bool locked_ = false;
  std::uint64_t next_ticket_ = 1;
  std::set<std::uint64_t> waiting_;
  WaitList list_;
};

template <class T>
class AsyncMutexed {
 public:
  template <class... Args>
  explicit AsyncMutexed(Args&&... args) : value_(std::forward<Args>(args)...) {}

  class Locked {
   public:
    Locked() = default;
    Locked(AsyncMutex::Guard g, T* v) : guard_(std::move(g)), value_(v) {}
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    explicit operator bool() const { return value_ != nullptr; }

   private:
    AsyncMutex::Guard guard_;
    T* value_ = nullptr;
  };

  boost::asio::awaitable<Locked> lock() { co_return Locked(co_await mutex_.lock(), &value_); }
  boost::asio::awaitable<std::optional<Locked>> try_lock_for(Clock& clock, Duration timeout) {
    auto g = co_await mutex_.try_lock_for(clock, timeout);
    if (!g) co_return std::nullopt;
    co_return Locked(std::move(*g), &value_);
  }
  Locked lock_blocking() { return Locked(mutex_.lock_blocking(), &value_); }
  std::optional<Locked> try_lock() {
    auto g = mutex_.try_lock();
    if (!g) return std::nullopt;
    return Locked(std::move(*g), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_;
};

}  // namespace ql
