/*
 * Grants shared or exclusive access from three values guarded by mutex_: the reader count, the
 * writer flag and the number of waiting writers. Coroutine forms test and claim inside the
 * wait_until predicate, thread forms in a loop under the lock, so nobody gets in between test and
 * claim. Readers and writers wait on one list and recheck their own condition after a wake-up. The
 * guards hand access back through the release methods.
 */
#include "core/async_rw_lock.hpp"

namespace ql {

namespace asio = boost::asio;

// Counts a writer as waiting while it waits, so new readers hold back; the
// count is dropped on every way out (taken, timed out, cancelled).
struct AsyncRwLock::WriterIntent {
  AsyncRwLock& lock;
  bool armed = true;
  explicit WriterIntent(AsyncRwLock& l) : lock(l) {
    std::lock_guard g(lock.mutex_);
    ++lock.waiting_writers_;
  }
  // REQUIRES: lock.mutex_ held.
  void take_locked() {
    // One hold of mutex_ turns the waiting writer into the active one: readers are kept out by
    // waiting_writers_ before it and by writer_ after it, with no gap.
    armed = false;
    --lock.waiting_writers_;
    lock.writer_ = true;
  }
  ~WriterIntent() {
    if (!armed) return;
    std::lock_guard g(lock.mutex_);
    --lock.waiting_writers_;
    // Readers held back by this writer may go now.
    lock.list_.notify_all();
  }
};

asio::awaitable<AsyncRwLock::ReadGuard> AsyncRwLock::read() {
  co_await wait_until(mutex_, list_, [&] {
    if (!can_read_locked()) return false;
    ++readers_;
    return true;
  });
  co_return ReadGuard(this);
}

asio::awaitable<std::optional<AsyncRwLock::ReadGuard>> AsyncRwLock::try_read_until(Clock& clock,
                                                                                   Instant deadline) {
  bool got = co_await wait_until(
      mutex_, list_,
      [&] {
        if (!can_read_locked()) return false;
        ++readers_;
        return true;
      },
      &clock, deadline);
  // A read that timed out never raised readers_, so there is nothing to undo.
  if (!got) co_return std::nullopt;
  co_return ReadGuard(this);
}

asio::awaitable<AsyncRwLock::WriteGuard> AsyncRwLock::write() {
  WriterIntent intent(*this);
  co_await wait_until(mutex_, list_, [&] {
    if (!can_write_locked()) return false;
    intent.take_locked();
    return true;
  });
  co_return WriteGuard(this);
}

asio::awaitable<std::optional<AsyncRwLock::WriteGuard>> AsyncRwLock::try_write_until(Clock& clock,
                                                                                    Instant deadline) {
  WriterIntent intent(*this);
  bool got = co_await wait_until(
      mutex_, list_,
      [&] {
        if (!can_write_locked()) return false;
        intent.take_locked();
        return true;
      },
      &clock, deadline);
  // The intent is still armed here, so its destructor lowers the count and wakes the readers.
  if (!got) co_return std::nullopt;
  co_return WriteGuard(this);
}

std::optional<AsyncRwLock::ReadGuard> AsyncRwLock::try_read() {
  std::lock_guard lock(mutex_);
  if (!can_read_locked()) return std::nullopt;
  ++readers_;
  return ReadGuard(this);
}

std::optional<AsyncRwLock::WriteGuard> AsyncRwLock::try_write() {
  std::lock_guard lock(mutex_);
  // can_write_locked() ignores waiting writers because a waiting caller is in that count itself.
  // This caller is not, so a nonzero count means it would overtake someone.
  if (!can_write_locked() || waiting_writers_ != 0) return std::nullopt;
  writer_ = true;
  return WriteGuard(this);
}

AsyncRwLock::ReadGuard AsyncRwLock::read_blocking() {
  std::unique_lock lock(mutex_);
  while (!can_read_locked()) list_.wait_blocking(lock, list_.version());
  ++readers_;
  return ReadGuard(this);
}

AsyncRwLock::WriteGuard AsyncRwLock::write_blocking() {
  std::unique_lock lock(mutex_);
  ++waiting_writers_;
  while (!can_write_locked()) list_.wait_blocking(lock, list_.version());
  --waiting_writers_;
  writer_ = true;
  return WriteGuard(this);
}

std::size_t AsyncRwLock::readers() const {
  std::lock_guard lock(mutex_);
  return readers_;
}

bool AsyncRwLock::is_write_locked() const {
  std::lock_guard lock(mutex_);
  return writer_;
}

void AsyncRwLock::release_read() {
  std::lock_guard lock(mutex_);
  // Going from 2 readers to 1 admits nobody: a writer needs 0, and readers are never held back by
  // readers_.
  if (--readers_ == 0) list_.notify_all();
}

void AsyncRwLock::release_write() {
  std::lock_guard lock(mutex_);
  writer_ = false;
  list_.notify_all();
}

}  // namespace ql
