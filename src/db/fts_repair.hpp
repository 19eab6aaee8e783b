#pragma once
// The repair of the library's full-text index: recordings_fts rebuilt from
// the rows of `recordings`, for when the index is damaged or out of step.

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::db {

// Drops the full-text triggers and table (and the copy of a background
// prefix-index rebuild, which the new table makes moot), creates the table
// as a new file has it, fills it with one entry per row of `recordings`
// (every kind, archived or not; each under its row's rowid, as the
// triggers address entries) and creates the triggers again; then
// truncates the write-ahead log ("PRAGMA wal_checkpoint(TRUNCATE)", its
// busy flag not examined).
//
// The rebuild is one write transaction on one connection: no writer can
// change a row between the refill and the triggers' return (that row would
// be left without an entry), and a failure leaves the index as it was.
// Works on a database in any state (table or triggers missing). Logs
// "Repairing FTS index..." and "FTS repair complete" at info level.
// Fails with the engine's text of the first failing statement.
Task<Result<void>> repair_fts(const Database& db);

}  // namespace ql::db
