// Rebuilds recordings_fts from the rows of recordings in one transaction, then truncates the
// write-ahead log on the same connection. Dropping the rebuild's tables also ends a background
// prefix rebuild, which finds no progress mark at its next step.
#define QL_LOG_TARGET "quillory_recorder_lib::db"

#include "db/fts_repair.hpp"

#include "core/logger.hpp"
#include "db/schema.hpp"
#include "db/transaction.hpp"

namespace ql::db {

namespace {

Result<void> fts_repair_rebuild(Connection& c) {
  return in_write_transaction(c, [](Connection& tx) -> Result<void> {
    QL_TRY(tx.execute_script(
        "DROP TRIGGER IF EXISTS recordings_ai; DROP TRIGGER IF EXISTS recordings_ad; "
        "DROP TRIGGER IF EXISTS recordings_au; DROP TABLE IF EXISTS recordings_fts; "
        "DROP TABLE IF EXISTS recordings_fts_rebuild; DROP TABLE IF EXISTS recordings_fts_rebuild_state;"));
    QL_TRY(tx.execute_script(kFtsTable));
    QL_TRY(tx.execute_script(
        "INSERT INTO recordings_fts(rowid, id, title, notes, transcript) "
        "SELECT rowid, id, title, notes, transcript FROM recordings"));
    QL_TRY(tx.execute_script(kFtsRowidTriggers));
    return {};
  });
}

}  // namespace

Task<Result<void>> repair_fts(const Database& db) {
  QL_INFO("", "Repairing FTS index...");
  auto work = [](Connection& c) -> Result<void> {
    QL_TRY(fts_repair_rebuild(c));
    // Runs after the commit, because SQLite cannot checkpoint inside a write transaction. An error
    // here is returned although the new index is already in place.
    auto checkpoint = QL_TRY(c.prepare("PRAGMA wal_checkpoint(TRUNCATE)"));
    QL_TRY(checkpoint.query_all());
    return {};
  };
  auto repaired = co_await db.run(std::move(work));
  if (!repaired) co_return repaired;
  QL_INFO("", "FTS repair complete");
  co_return repaired;
}

}  // namespace ql::db
