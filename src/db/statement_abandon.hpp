#pragma once
// Stopping a statement whose caller stopped waiting for it.
//
// A caller that bounds a database write by a deadline cannot take back the
// pooled connection the write runs on: the work keeps the connection until
// it returns. StatementAbandon lets the caller end that work early instead:
//  - work that has not started yet does not start;
//  - a statement that is running is stopped with sqlite3_interrupt on its
//    connection, and a progress handler stops it too should the abandonment
//    land between the start of the work and its first step (the interrupt
//    alone would miss a statement that had not begun); the engine rolls an
//    interrupted statement back;
//  - a statement waiting for another writer's lock stops waiting at once
//    (sqlite3_interrupt does not end a busy wait, so the work runs with a
//    busy handler that watches the abandonment).
// A single auto-committed statement that finishes before the abandonment
// lands is fully applied; one that is stopped is not applied at all.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/error.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

inline constexpr const char* kStatementAbandoned = "statement abandoned after its deadline";

class StatementAbandon {
 public:
  // Marks the work abandoned and interrupts the statement running now, if any.
  // Safe from any thread.
  void abandon();
  bool abandoned() const;
  // True while the work runs on its connection.
  bool running() const;
  // Times the work waited for a lock held by another connection.
  std::uint64_t lock_waits() const { return lock_waits_.load(); }

  // Runs `work(c)` (returning Result<T>) on `c` unless already abandoned
  // (then kStatementAbandoned without running it), with the connection
  // interruptible and its busy wait watching abandonment for the duration.
  // The connection's busy time-out is restored afterwards.
  template <class F>
  auto run(Connection& c, F&& work) -> decltype(work(c)) {
    if (!enter(c)) return fail(kStatementAbandoned);
    struct Leave {
      StatementAbandon& self;
      Connection& c;
      ~Leave() { self.leave(c); }
    } leave{*this, c};
    return work(c);
  }

  // The busy handler's view; public for the C callback.
  struct BusyState {
    StatementAbandon* owner = nullptr;
    int budget_ms = 0;
    int waited_ms = 0;
  };
  void count_lock_wait() { lock_waits_.fetch_add(1); }

 private:
  bool enter(Connection& c);
  void leave(Connection& c);

  mutable std::mutex mutex_;
  std::atomic<bool> abandoned_{false};
  std::atomic<std::uint64_t> lock_waits_{0};
  Connection* running_ = nullptr;
  BusyState busy_;
};

}  // namespace ql::db
