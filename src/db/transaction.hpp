#pragma once
// Transactions on one borrowed connection. The body runs between
// "BEGIN IMMEDIATE" and "COMMIT": taking the write lock at the start means
// every read inside the body sees the state its writes apply to, and no
// other writer can slip in between.

#include <type_traits>

#include "core/error.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

// Starts a write transaction: fails with the engine's text when the write
// lock cannot be had within the connection's busy time-out.
Result<void> begin_immediate(Connection& c);
Result<void> commit(Connection& c);
// Rolls back when a transaction is open; a failed rollback is returned.
Result<void> rollback(Connection& c);

// Runs `body(c)` (returning Result<T>) inside a write transaction. Commits
// when the body succeeds; otherwise rolls back and returns the body's error.
// A failing commit rolls back and returns the commit's error.
template <class F>
auto in_write_transaction(Connection& c, F&& body) -> std::invoke_result_t<F&, Connection&> {
  QL_TRY(begin_immediate(c));
  auto out = body(c);
  if (!out) {
    (void)rollback(c);
    return out;
  }
  if (auto done = commit(c); !done) {
    (void)rollback(c);
    return std::unexpected(done.error());
  }
  return out;
}

}  // namespace ql::db
