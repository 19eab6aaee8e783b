#pragma once
// An asynchronous reader-writer lock for coroutines: any number of readers
// or one writer. A waiting writer keeps new readers out, so a steady stream
// of readers cannot starve it. Thread forms block the calling thread.
//
// Cell<T> keeps one value behind its own lock; AppState holds its fields as
// shared handles of cells so that long-running tasks can keep a cell without
// the record's outer mutex.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/wait_list.hpp"

namespace ql::app {

class AsyncRwLock {
 public:
  class ReadGuard {
   public:
    ReadGuard() = default;
    explicit ReadGuard(AsyncRwLock* l) : lock_(l) {}
    ReadGuard(ReadGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&& o) noexcept {
      if (this != &o) {
        unlock();
        lock_ = std::exchange(o.lock_, nullptr);
      }
      return *this;
    }
    ~ReadGuard() { unlock(); }
    void unlock() {
      if (lock_) std::exchange(lock_, nullptr)->release_read();
    }
    explicit operator bool() const { return lock_ != nullptr; }

   private:
    AsyncRwLock* lock_ = nullptr;
  };

  class WriteGuard {
   public:
    WriteGuard() = default;
    explicit WriteGuard(AsyncRwLock* l) : lock_(l) {}
    WriteGuard(WriteGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&& o) noexcept {
      if (this != &o) {
        unlock();
        lock_ = std::exchange(o.lock_, nullptr);
      }
      return *this;
    }
    ~WriteGuard() { unlock(); }
    void unlock() {
      if (lock_) std::exchange(lock_, nullptr)->release_write();
    }
    explicit operator bool() const { return lock_ != nullptr; }

   private:
    AsyncRwLock* lock_ = nullptr;
  };

  AsyncRwLock() = default;
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  // Waits for shared access. Throws system_error(operation_aborted) when the
  // awaiting task is cancelled (nothing is then held).
  boost::asio::awaitable<ReadGuard> read();
  // Waits for exclusive access.
  boost::asio::awaitable<WriteGuard> write();
  // Give up at `deadline` on `clock`, returning nullopt.
  boost::asio::awaitable<std::optional<ReadGuard>> try_read_until(Clock& clock, Instant deadline);
  boost::asio::awaitable<std::optional<WriteGuard>> try_write_until(Clock& clock, Instant deadline);
  // Without waiting.
  std::optional<ReadGuard> try_read();
  std::optional<WriteGuard> try_write();
  // Thread forms. Never call them on a runtime worker.
  ReadGuard read_blocking();
  WriteGuard write_blocking();

  std::size_t readers() const;
  bool is_write_locked() const;

 private:
  struct WriterIntent;
  bool can_read_locked() const { return !writer_ && waiting_writers_ == 0; }
  bool can_write_locked() const { return !writer_ && readers_ == 0; }
  void release_read();
  void release_write();

  mutable std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::size_t waiting_writers_ = 0;
  WaitList list_;
};

// One value behind its own reader-writer lock. Reach it through the guards
// (or the get/set shorthands); share it as std::shared_ptr<Cell<T>>.
template <class T>
class Cell {
 public:
  template <class... Args>
  explicit Cell(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  class Read {
   public:
    Read(AsyncRwLock::ReadGuard g, const T* v) : guard_(std::move(g)), value_(v) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    AsyncRwLock::ReadGuard guard_;
    const T* value_;
  };

  class Write {
   public:
    Write(AsyncRwLock::WriteGuard g, T* v) : guard_(std::move(g)), value_(v) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    AsyncRwLock::WriteGuard guard_;
    T* value_;
  };

  boost::asio::awaitable<Read> read() { co_return Read(co_await lock_.read(), &value_); }
  boost::asio::awaitable<Write> write() { co_return Write(co_await lock_.write(), &value_); }
  Read read_blocking() { return Read(lock_.read_blocking(), &value_); }
  Write write_blocking() { return Write(lock_.write_blocking(), &value_); }

  // A copy of the value, under the read lock.
  boost::asio::awaitable<T> get() {
    auto r = co_await read();
    co_return *r;
  }
  boost::asio::awaitable<void> set(T value) {
    auto w = co_await write();
    *w = std::move(value);
  }
  T get_blocking() { return *read_blocking(); }
  void set_blocking(T value) { *write_blocking() = std::move(value); }

 private:
  AsyncRwLock lock_;
  T value_;
};

template <class T>
using SharedCell = std::shared_ptr<Cell<T>>;

template <class T, class... Args>
SharedCell<T> make_cell(Args&&... args) {
  return std::make_shared<Cell<T>>(std::forward<Args>(args)...);
}

}  // namespace ql::app
