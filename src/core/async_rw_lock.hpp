#pragma once
// An asynchronous reader-writer lock for coroutines: any number of readers
// or one writer. A waiting writer keeps new readers out, so a steady stream
// of readers cannot starve it. Thread forms block the calling thread. Safe
// for concurrent use by multiple threads and tasks; the lock must outlive
// its guards.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/wait_list.hpp"

namespace ql {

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

}  // namespace ql
