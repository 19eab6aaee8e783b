#pragma once
// The schema of "recordings.db" and the one statement sequence that creates
// it in a new file and brings an older file up to date. There is no schema
// version: every step is harmless to run again, so the whole sequence runs
// at every opening.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/library_folders.hpp"
#include "db/pool.hpp"

namespace ql::db {

// The script of step 2: the core tables, their indexes, the full-text table
// and its triggers. Runs in one call and stops at its first failure.
extern const char* const kSchemaScript;

// The full-text triggers in their usual form (an entry addressed by its
// recording's rowid), dropping any earlier form first.
extern const char* const kFtsRowidTriggers;
// While recordings_fts is copied into recordings_fts_rebuild (the same
// columns with prefix indexes): the same triggers, which also apply every
// change to the copy for the entries already copied (rowids up to
// recordings_fts_rebuild_state.copied_through).
extern const char* const kFtsRebuildTriggers;
// Creates recordings_fts with the columns and options of a new file.
extern const char* const kFtsTable;
// Creates recordings_fts_rebuild.
extern const char* const kFtsRebuildTable;

// One step of the sequence: a statement, the folder back-fill, or the
// preparation of the one-time rebuild of the full-text table with prefix
// indexes (prepare_fts_prefix_rebuild).
enum class StepKind {
  statement,
  folder_backfill,     // backfill_folder_ids
  fts_prefix_indexes,  // prepares the background rebuild of a full-text table made without them
};
struct SchemaStep {
  int number;
  std::string sql;  // empty unless kind is statement
  StepKind kind = StepKind::statement;
};
// Steps 1 to 57 in order.
const std::vector<SchemaStep>& schema_steps();

// The tables an opened database must have; opening fails without them.
const std::vector<std::string>& core_tables();
// The columns of `recordings` in a new file, in order.
const std::vector<std::string>& recordings_columns();

// Runs the whole sequence over `pool`, one step per borrowed connection.
// A step that fails because its column or object already exists is passed
// over silently; any other failure is logged at error level with its
// statement and the sequence goes on. Afterwards the core tables and every
// column of `recordings` must exist; otherwise the result is an error that
// names what is missing.
Task<Result<void>> run_schema_sequence(ConnectionPool& pool, const LibraryLayoutLoader& load_layout);

// Fills folder_id of recordings that have none (and no explicit folder
// choice) from their paths, one UPDATE per row. Without a loader, when
// loading fails, or without library folders, it does nothing. Logs its own
// outcome; returns the rows changed or the database error.
Task<Result<std::int64_t>> backfill_folder_ids(ConnectionPool& pool, const LibraryLayoutLoader& load_layout);

}  // namespace ql::db
