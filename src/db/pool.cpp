// Opens SQLite connections with fixed settings and lends them out through a queue ordered by
// ticket. An acquirer takes a ticket, waits until it is first and something is free, then gets
// either an idle connection or a slot in which it opens a new one. The handle later passes the
// connection to give_back, which keeps it idle or closes it by age. The count size_ covers idle,
// lent and still opening connections; it changes under mutex_ together with the idle list and the
// queue. Opening, testing and closing are handed to the blocking pool outside that lock, so a slot
// is counted before its connection exists.
#define QL_LOG_TARGET "quillory_recorder_lib::db"

#include <fmt/format.h>
#include "db/pool.hpp"

#include <sqlite3.h>

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "core/logger.hpp"
#include "db/fts_rank.hpp"

namespace ql::db {

std::string connection_string(const std::filesystem::path& file) {
  return fmt::format("sqlite:{}?mode=rwc", file.string());
}

Result<Connection> open_connection(const ConnectOptions& options) {
  auto conn = QL_TRY(Connection::open(options.file, {.create = options.create_if_missing,
                                                     .read_only = options.read_only}));
  // Set first, so that the statements below already wait on a lock held by another connection
  // instead of failing at once.
  conn.set_busy_timeout(static_cast<int>(options.busy_timeout.count()));
  // The statements are built here from fixed option values, never from
  // outside input.
  QL_TRY(conn.execute_script(fmt::format("PRAGMA journal_mode = {};", options.journal_mode)));
  // SQLite keeps foreign key enforcement and the synchronous level per connection, not in the
  // database file, so every newly opened connection has to set them again.
  QL_TRY(conn.execute_script(options.foreign_keys ? "PRAGMA foreign_keys = ON;" : "PRAGMA foreign_keys = OFF;"));
  QL_TRY(conn.execute_script(fmt::format("PRAGMA synchronous = {};", options.synchronous)));
  QL_TRY(register_fts_rank_function(conn));
  return conn;
}

// ---- PooledConnection ----

PooledConnection::PooledConnection(PooledConnection&& o) noexcept
    : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)), created_(o.created_) {}

// The connection already held goes back first; overwriting it would destroy it while its slot
// stayed counted in size_. Without the self check, an assignment to itself would give away its own
// connection.
PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    release();
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
    created_ = o.created_;
  }
  return *this;
}

// Both pointers are null afterwards, so a second call, or the destructor after an explicit
// release, does nothing. A moved-from handle is empty in the same way.
void PooledConnection::release() {
  if (pool_ && conn_) pool_->give_back(std::move(conn_), created_);
  pool_.reset();
  conn_.reset();
}

namespace {
// A transaction the borrower left open is rolled back before the connection
// goes back to the pool.
void finish_borrow(Connection& conn) {
  // SQLite reports autocommit as 0 while a transaction is open, so a borrower that committed or
  // never began one costs no extra statement.
  if (conn.is_open() && sqlite3_get_autocommit(conn.handle()) == 0) {
    (void)conn.execute_script("ROLLBACK");
  }
}
}  // namespace

// ---- ConnectionPool ----

namespace {
// Stands in when the pool is created without a tester.
Result<void> test_alive(Connection& conn) {
  if (!conn.is_open()) return fail("connection is closed");
  return conn.execute_script("SELECT 1");
}
}  // namespace

ConnectionPool::ConnectionPool(Runtime& rt, Opener opener, Tester tester, PoolOptions options)
    : rt_(rt), opener_(std::move(opener)), tester_(tester ? std::move(tester) : Tester(test_alive)),
      options_(options) {}

std::shared_ptr<ConnectionPool> ConnectionPool::create(Runtime& rt, Opener opener, PoolOptions options,
                                                       Tester tester) {
  // The constructor is private, which rules out std::make_shared. Shared ownership is required
  // because acquire_until and the background jobs use shared_from_this or weak_from_this.
  return std::shared_ptr<ConnectionPool>(new ConnectionPool(rt, std::move(opener), std::move(tester), options));
}

ConnectionPool::~ConnectionPool() {
  std::optional<Clock::TimerId> timer;
  {
    std::lock_guard lock(mutex_);
    timer = reap_timer_;
    reap_timer_.reset();
  }
  if (timer) rt_.clock().cancel(*timer);
  // Idle connections close here, on the thread that drops the last handle.
}

Task<Result<std::shared_ptr<ConnectionPool>>> ConnectionPool::connect(Runtime& rt, ConnectOptions connect,
                                                                      PoolOptions options) {
  auto pool = create(rt, [connect] { return open_connection(connect); }, options);
  // One deadline serves both steps: if opening the minimum takes 10 s of a 30 s time-out, the
  // acquire has 20 s left.
  const Instant deadline = rt.clock().now() + options.acquire_timeout;
  auto opened = co_await pool->open_minimum(deadline);
  if (!opened) co_return std::unexpected(opened.error());
  auto conn = co_await pool->acquire_until(deadline);
  if (!conn) co_return std::unexpected(conn.error());
  conn->release();
  co_return pool;
}

Task<Result<void>> ConnectionPool::open_minimum(Instant deadline) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (size_ >= options_.min_connections) co_return Result<void>{};
      // The slot is reserved before the lock is dropped, so acquirers running meanwhile count it
      // against the maximum. Each failing exit below must hand it back and wake the waiters.
      ++size_;
    }
    if (rt_.clock().now() >= deadline) {
      std::lock_guard lock(mutex_);
      --size_;
      list_.notify_all();
      co_return fail(kPoolTimedOut);
    }
    auto opened = co_await run_blocking(rt_, [this] { return opener_(); });
    std::lock_guard lock(mutex_);
    if (!opened) {
      --size_;
      list_.notify_all();
      co_return std::unexpected(opened.error());
    }
    const Instant now = rt_.clock().now();
    idle_.push_back({std::make_unique<Connection>(std::move(*opened)), now, now});
    list_.notify_all();
  }
}

// Used as the wait predicate, but it changes state when it succeeds: the ticket leaves the queue
// and the caller owns what it got. True with `idle` still empty means a reserved slot: with a
// maximum of 6 and none idle, size_ 5 becomes 6 and the caller must open the connection; at 6 the
// answer is false.
bool ConnectionPool::try_take_locked(std::uint64_t ticket, std::optional<IdleEntry>& idle) {
  // Fair queueing: only the longest waiter may take what is free.
  if (waiting_.empty() || *waiting_.begin() != ticket) return false;
  if (!idle_.empty()) {
    // Returned connections are appended at the back, so this takes the most recently used one and
    // leaves older ones at the front to reach their idle time-out.
    idle.emplace(std::move(idle_.back()));
    idle_.pop_back();
  } else if (size_ < options_.max_connections) {
    ++size_;  // a slot for a new connection, opened outside the lock
  } else {
    return false;
  }
  waiting_.erase(ticket);
  // The next in line may be able to take something too.
  list_.notify_all();
  return true;
}

Task<Result<PooledConnection>> ConnectionPool::acquire() {
  return acquire_until(rt_.clock().now() + options_.acquire_timeout);
}

Task<Result<PooledConnection>> ConnectionPool::acquire_until(Instant deadline) {
  auto self = shared_from_this();
  Clock& clock = rt_.clock();
  const Instant started = clock.now();

  std::uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    ticket = next_ticket_++;
    waiting_.insert(ticket);
  }
  // A ticket left behind would block everyone after it, since only the lowest one is served. After
  // a grant the ticket is already gone and this does nothing.
  auto leave_queue = [this, ticket] {
    std::lock_guard lock(mutex_);
    if (waiting_.erase(ticket) > 0) list_.notify_all();
  };

  std::optional<IdleEntry> idle;
  bool granted = false;
  try {
    // The deadline bounds the time in the queue; the test and the opening further down do not
    // consult it.
    granted = co_await wait_until(mutex_, list_, [&] { return try_take_locked(ticket, idle); }, &clock, deadline);
  } catch (...) {
    leave_queue();
    throw;
  }
  if (!granted) {
    leave_queue();
    co_return fail(kPoolTimedOut);
  }

  std::unique_ptr<Connection> conn;
  Instant created{};
  if (idle) {
    // Age counts from opening, not from last use, and an expired connection skips the test because
    // it is closed anyway.
    const bool expired = clock.now() - idle->created >= options_.max_lifetime;
    if (!expired && options_.test_before_acquire) {
      // The test owns the connection while it runs: a borrower cancelled
      // meanwhile must not free it under the blocking thread.
      // (A named job: GCC 12 mishandles a capturing lambda temporary inside
      // a co_await expression.)
      auto test_job = [this, c = std::move(idle->conn)]() mutable {
        auto alive = tester_(*c);
        return std::pair{std::move(alive), std::move(c)};
      };
      auto tested = co_await run_blocking(rt_, std::move(test_job));
      idle->conn = std::move(tested.second);
      if (tested.first) {
        conn = std::move(idle->conn);
        created = idle->created;
      } else {
        QL_DEBUG("", "pool connection failed its test and is replaced: {}", tested.first.error().message);
      }
    } else if (!expired) {
      conn = std::move(idle->conn);
      created = idle->created;
    }
    if (!conn) close_later(std::move(idle->conn));  // its slot is reused below
  }
  if (!conn) {
    // Reached with a slot already counted in size_, either newly reserved or left by the discarded
    // idle connection, so success leaves the count alone and failure gives the slot back.
    auto opened = co_await run_blocking(rt_, [this] { return opener_(); });
    if (!opened) {
      std::lock_guard lock(mutex_);
      --size_;
      list_.notify_all();
      co_return std::unexpected(opened.error());
    }
    conn = std::make_unique<Connection>(std::move(*opened));
    created = clock.now();
  }

  // Covers queueing, testing and opening together. Exactly the threshold is not logged, only more.
  const Duration waited = clock.now() - started;
  if (waited > options_.slow_acquire_threshold) {
    QL_WARN("", "slow database connection acquisition: {} ms",
            std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
  }
  co_return PooledConnection(std::move(self), std::move(conn), created);
}

Task<Result<void>> ConnectionPool::run_borrowed(std::move_only_function<void(Connection&)> work) {
  auto conn = co_await acquire();
  if (!conn) co_return std::unexpected(conn.error());
  // A named local: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  auto borrowed = [c = std::move(*conn), work = std::move(work)]() mutable {
    // The destructor runs even when `work` throws. The rollback must precede the release, which
    // leaves the handle null. Both happen on the blocking thread, before the awaiting coroutine
    // resumes.
    struct Finish {
      PooledConnection& c;
      ~Finish() {
        finish_borrow(*c);
        c.release();
      }
    } finish{c};
    work(*c);
  };
  co_await run_blocking(rt_, std::move(borrowed));
  co_return Result<void>{};
}

// With a lifetime of 1800 s, a connection opened at 0 and returned at 1799 s becomes idle, while
// one returned at 1800 s is closed. Its slot is then free, so waiters are woken in both cases.
void ConnectionPool::give_back(std::unique_ptr<Connection> conn, Instant created) {
  const Instant now = rt_.clock().now();
  std::lock_guard lock(mutex_);
  if (!conn->is_open() || now - created >= options_.max_lifetime) {
    --size_;
    close_later(std::move(conn));
    replenish_locked();
  } else {
    idle_.push_back({std::move(conn), created, now});
    schedule_reap_locked();
  }
  list_.notify_all();
}

void ConnectionPool::close_later(std::unique_ptr<Connection> conn) {
  if (!conn) return;
  // Closing the last connection of a WAL database checkpoints it: file work,
  // so it runs on the blocking pool.
  boost::asio::post(rt_.blocking_pool(), [c = std::move(conn)]() mutable { c.reset(); });
}

void ConnectionPool::replenish_locked() {
  while (size_ < options_.min_connections) {
    // Counting the slot before posting ends the loop and keeps later calls from opening the same
    // connection again. A failed opening returns the slot and is not retried here.
    ++size_;
    // A weak pointer, so a queued job does not keep a dropped pool alive.
    std::weak_ptr<ConnectionPool> weak = weak_from_this();
    boost::asio::post(rt_.blocking_pool(), [weak] {
      auto self = weak.lock();
      if (!self) return;
      auto opened = self->opener_();
      std::lock_guard lock(self->mutex_);
      if (opened) {
        const Instant now = self->rt_.clock().now();
        self->idle_.push_back({std::make_unique<Connection>(std::move(*opened)), now, now});
      } else {
        --self->size_;
        QL_WARN("", "could not reopen a pooled database connection: {}", opened.error().message);
      }
      self->list_.notify_all();
    });
  }
}

void ConnectionPool::schedule_reap_locked() {
  // At most one timer is pending, and none is set while nothing could be closed.
  if (reap_timer_ || size_ <= options_.min_connections || idle_.empty()) return;
  Instant earliest = idle_.front().idle_since;
  for (const auto& e : idle_) earliest = std::min(earliest, e.idle_since);
  std::weak_ptr<ConnectionPool> weak = weak_from_this();
  // Due when the longest idle connection times out: idle since 100 s with a 600 s limit gives 700
  // s.
  reap_timer_ = rt_.clock().schedule(earliest + options_.idle_timeout, rt_.executor(), [weak](bool fired) {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      // Cleared before reap_idle, whose rescheduling would otherwise stop at the old id. The lock
      // is also released first, because reap_idle takes the same non-recursive mutex.
      self->reap_timer_.reset();
    }
    if (fired) self->reap_idle();
  });
}

// Example with a minimum of 1, a 600 s limit and three connections, all idle since 0, 100 and 650
// s: at 700 s the first two are closed and the third stays as the minimum.
void ConnectionPool::reap_idle() {
  const Instant now = rt_.clock().now();
  std::lock_guard lock(mutex_);
  // Oldest idle first, so the connections kept are the most recently used.
  for (auto it = idle_.begin(); it != idle_.end() && size_ > options_.min_connections;) {
    if (now - it->idle_since >= options_.idle_timeout) {
      close_later(std::move(it->conn));
      it = idle_.erase(it);
      --size_;
    } else {
      ++it;
    }
  }
  list_.notify_all();
  schedule_reap_locked();
}

// One lock covers all three numbers, so they belong to the same moment. Size 3 with 1 idle means
// two are lent out, being tested or being opened.
PoolStats ConnectionPool::stats() const {
  std::lock_guard lock(mutex_);
  return {size_, idle_.size(), waiting_.size()};
}

}  // namespace ql::db
