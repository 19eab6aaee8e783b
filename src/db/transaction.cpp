/*
 * Runs the transaction statements as scripts; rollback succeeds without doing anything when SQLite
 * is in autocommit mode, meaning no transaction is open.
 */
#include "db/transaction.hpp"

#include <sqlite3.h>

namespace ql::db {

Result<void> begin_immediate(Connection& c) { return c.execute_script("BEGIN IMMEDIATE"); }

Result<void> commit(Connection& c) { return c.execute_script("COMMIT"); }

Result<void> rollback(Connection& c) {
  if (!c.is_open() || sqlite3_get_autocommit(c.handle()) != 0) return {};
  return c.execute_script("ROLLBACK");
}

}  // namespace ql::db
