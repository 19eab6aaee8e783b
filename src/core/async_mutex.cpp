/*
 * Hands out the mutex in ticket order. A waiting acquire, coroutine or thread, queues a ticket
 * under mutex_ and retries try_take_locked until that ticket is the lowest and the lock is free.
 * The Guard it returns calls release(), which wakes the waiters to try again.
 */
#include "core/async_mutex.hpp"

namespace ql {

namespace asio = boost::asio;

bool AsyncMutex::try_take_locked(std::uint64_t ticket) {
  // With tickets 4 and 5 waiting and the lock free, 5 is still refused until 4 has taken the lock
  // or left the queue.
  if (locked_ || waiting_.empty() || *waiting_.begin() != ticket) return false;
  waiting_.erase(waiting_.begin());
  locked_ = true;
  return true;
}

namespace {
// Leaves the queue when the waiting coroutine gives up or is cancelled, so
// the tickets behind it are not stuck.
struct TicketRelease {
  std::mutex& mutex;
  std::set<std::uint64_t>& waiting;
  WaitList& list;
  std::uint64_t ticket;
  bool armed = true;
  ~TicketRelease() {
    if (!armed) return;
    std::lock_guard lock(mutex);
    // The next ticket may now be the lowest while the lock is already free, and then no release()
    // would come to wake it.
    if (waiting.erase(ticket)) list.notify_all();
  }
};
}  // namespace

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  std::uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    ticket = enqueue_locked();
  }
  TicketRelease release{mutex_, waiting_, list_, ticket};
  co_await wait_until(mutex_, list_, [&] { return try_take_locked(ticket); });
  release.armed = false;
  co_return Guard(this);
}

asio::awaitable<std::optional<AsyncMutex::Guard>> AsyncMutex::try_lock_until(Clock& clock, Instant deadline) {
  std::uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    ticket = enqueue_locked();
  }
  TicketRelease release{mutex_, waiting_, list_, ticket};
  bool got = co_await wait_until(mutex_, list_, [&] { return try_take_locked(ticket); }, &clock, deadline);
  if (!got) co_return std::nullopt;
  release.armed = false;
  co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_ || !waiting_.empty()) return std::nullopt;
  locked_ = true;
  // Moving the temporary Guard into the optional empties it; otherwise its destructor would call
  // release() and lock mutex_ a second time.
  return Guard(this);
}

AsyncMutex::Guard AsyncMutex::lock_blocking() {
  std::unique_lock lock(mutex_);
  std::uint64_t ticket = enqueue_locked();
  while (!try_take_locked(ticket)) list_.wait_blocking(lock, list_.version());
  return Guard(this);
}

bool AsyncMutex::is_locked() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

void AsyncMutex::release() {
  std::lock_guard lock(mutex_);
  locked_ = false;
  list_.notify_all();
}

}  // namespace ql
