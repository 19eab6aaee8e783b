#pragma once
// A fair pool of SQLite connections. Acquirers wait in arrival order; every
// blocking SQLite call (opening, testing, closing, running statements) runs
// on the runtime's blocking pool, never on a runtime worker. Waiting, time-
// outs, idle and lifetime limits all run on the runtime's injected clock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/wait_list.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

using namespace std::chrono_literals;

// Settings applied to every connection, in this order after opening: busy
// time-out, journal mode, foreign keys, synchronous.
struct ConnectOptions {
  std::filesystem::path file;
  bool create_if_missing = true;
  bool read_only = false;
  std::string journal_mode = "WAL";
  bool foreign_keys = true;
  std::string synchronous = "NORMAL";
  std::chrono::milliseconds busy_timeout = 15s;
};

// The connection string "sqlite:{path}?mode=rwc" for `file`, as logged.
std::string connection_string(const std::filesystem::path& file);

// Opens one connection with `options`. Blocking: call on the blocking pool.
Result<Connection> open_connection(const ConnectOptions& options);

struct PoolOptions {
  std::size_t max_connections = 6;
  std::size_t min_connections = 1;
  Duration acquire_timeout = 30s;
  Duration slow_acquire_threshold = 2s;
  Duration idle_timeout = 600s;
  Duration max_lifetime = 1800s;
  bool test_before_acquire = true;
};

inline constexpr const char* kPoolTimedOut = "pool timed out while waiting for an open connection";

class ConnectionPool;

// A borrowed connection; goes back to its pool when destroyed or released.
// Move-only. Use it from one thread at a time.
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(PooledConnection&& o) noexcept;
  PooledConnection& operator=(PooledConnection&& o) noexcept;
  ~PooledConnection() { release(); }

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }
  explicit operator bool() const { return conn_ != nullptr; }
  // Returns the connection to the pool now.
  void release();

 private:
  friend class ConnectionPool;
  PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> conn, Instant created)
      : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}
  std::shared_ptr<ConnectionPool> pool_;
  std::unique_ptr<Connection> conn_;
  Instant created_{};
};

struct PoolStats {
  std::size_t size = 0;     // open connections plus those being opened
  std::size_t idle = 0;     // open and not lent out
  std::size_t waiting = 0;  // acquirers in the queue
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  // Opens one connection; runs on the blocking pool.
  using Opener = std::function<Result<Connection>()>;
  // Checks that a connection is alive; runs on the blocking pool.
  using Tester = std::function<Result<void>(Connection&)>;

  // A pool with no connection yet. `rt` must outlive the pool.
  static std::shared_ptr<ConnectionPool> create(Runtime& rt, Opener opener, PoolOptions options,
                                                Tester tester = {});
  // Creates the pool for `connect` and connects it: within one acquire
  // time-out, opens the minimum number of connections, then acquires one
  // (tested) and releases it. Any failure is returned and the pool dropped.
  static Task<Result<std::shared_ptr<ConnectionPool>>> connect(Runtime& rt, ConnectOptions connect,
                                                               PoolOptions options = {});

  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Waits in arrival order for a connection, up to the acquire time-out
  // (error kPoolTimedOut). An idle connection past its lifetime, or one that
  // fails its test, is closed and replaced by a new one. Safe for concurrent
  // use by multiple tasks.
  Task<Result<PooledConnection>> acquire();
  // Same, with an explicit deadline on the pool's clock.
  Task<Result<PooledConnection>> acquire_until(Instant deadline);

  // Borrows a connection and runs `fn(Connection&)` on the blocking pool;
  // `fn` returns Result<T> (or T). A transaction left open by `fn` is rolled
  // back before the connection goes back. The connection is returned before
  // the caller resumes.
  template <class F>
  auto run(F fn);
  // The non-template core of run: borrows a connection, runs `work` with it
  // on the blocking pool and gives it back (rolling back a transaction left
  // open). Returns the acquire error, or success once `work` ran; rethrows
  // what `work` threw. The borrowed connection travels with the work, so a
  // caller that stops waiting can never return a connection still in use.
  Task<Result<void>> run_borrowed(std::move_only_function<void(Connection&)> work);

  // Closes idle connections above the minimum whose idle time-out passed.
  // Also runs by itself on a timer.
  void reap_idle();

  PoolStats stats() const;
  Runtime& runtime() const { return rt_; }
  Clock& clock() const { return rt_.clock(); }
  const PoolOptions& options() const { return options_; }

 private:
  friend class PooledConnection;
  struct IdleEntry {
    std::unique_ptr<Connection> conn;
    Instant created;
    Instant idle_since;
  };

  ConnectionPool(Runtime& rt, Opener opener, Tester tester, PoolOptions options);

  // REQUIRES: mutex_ held. Grants `ticket` an idle connection or a slot to
  // open one, when it is first in line and one is available.
  bool try_take_locked(std::uint64_t ticket, std::optional<IdleEntry>& idle);
  void give_back(std::unique_ptr<Connection> conn, Instant created);
  void close_later(std::unique_ptr<Connection> conn);
  // REQUIRES: mutex_ held.
  void schedule_reap_locked();
  // REQUIRES: mutex_ held. Opens connections in the background up to the minimum.
  void replenish_locked();
  Task<Result<void>> open_minimum(Instant deadline);

  Runtime& rt_;
  Opener opener_;
  Tester tester_;
  PoolOptions options_;

  mutable std::mutex mutex_;
  WaitList list_;
  std::size_t size_ = 0;
  std::deque<IdleEntry> idle_;
  std::uint64_t next_ticket_ = 1;
  std::set<std::uint64_t> waiting_;
  std::optional<Clock::TimerId> reap_timer_;
};

namespace detail {
template <class R>
struct ResultOf {
  using type = Result<R>;
};
template <class T>
struct ResultOf<std::expected<T, Error>> {
  using type = std::expected<T, Error>;
};

template <class Out>
Task<Out> take_borrowed_value(std::shared_ptr<ConnectionPool> pool, std::move_only_function<void(Connection&)> work,
                              std::shared_ptr<std::optional<Out>> out) {
  auto ran = co_await pool->run_borrowed(std::move(work));
  if (!ran) co_return std::unexpected(ran.error());
  co_return std::move(**out);
}
}  // namespace detail

template <class F>
auto ConnectionPool::run(F fn) {
  using Raw = std::invoke_result_t<F&, Connection&>;
  using Out = typename detail::ResultOf<Raw>::type;
  // Only this adapter is compiled per call site; the borrowing and the
  // hand-off to the blocking pool are compiled once, in run_borrowed.
  auto out = std::make_shared<std::optional<Out>>();
  std::move_only_function<void(Connection&)> work = [f = std::move(fn), out](Connection& c) mutable {
    if constexpr (std::is_void_v<Raw>) {
      f(c);
      out->emplace();
    } else {
      out->emplace(f(c));
    }
  };
  return detail::take_borrowed_value<Out>(shared_from_this(), std::move(work), std::move(out));
}

}  // namespace ql::db
