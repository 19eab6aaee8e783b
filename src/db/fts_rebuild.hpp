#pragma once
// The one-time rebuild of a library's full-text table with prefix indexes,
// in the background after start-up.
//
// A library made before the prefix indexes holds recordings_fts without
// them; rebuilding it costs minutes of CPU for tens of thousands of long
// transcripts, so the opening only prepares it (an empty copy with prefix
// indexes, recordings_fts_rebuild, and a one-row progress mark,
// recordings_fts_rebuild_state) and a background task copies the entries
// in rowid order, a small transaction at a time. Until the copy is complete
// recordings_fts stays the table searches read, complete and current: the
// triggers keep both tables in step (kFtsRebuildTriggers). The last step
// swaps the copy in under the old name in one transaction. Every step is
// its own transaction, so a program killed at any point leaves a file whose
// next start goes on from the last committed batch. Entries keep their
// rowids; searches give the same rows with the same ranks before, during
// and after.

#include <cstdint>
#include <optional>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

using namespace std::chrono_literals;

// Where a rebuild stands, counted in entries of recordings_fts.
struct FtsRebuildProgress {
  std::int64_t copied = 0;
  std::int64_t remaining = 0;

  bool operator==(const FtsRebuildProgress&) const = default;
};

struct FtsRebuildOptions {
  // One batch (one write transaction) copies at most this many entries and
  // stops after the entry that reaches `max_batch_chars` characters of text,
  // so the write lock is held for a fraction of a second.
  std::int64_t max_batch_entries = 64;
  std::int64_t max_batch_chars = 1 << 20;
  // The wait between batches: longer than SQLite's longest busy-handler
  // sleep (100 ms), so a writer waiting for the lock gets it between two
  // batches instead of timing out behind the rebuild. Zero on the manual
  // runtime of tests.
  Duration pause = 150ms;
};

// Run by the opening (schema step 56). With prefix indexes in place there
// is nothing to do: none (a stale copy left by an earlier form is dropped).
// Otherwise makes sure the copy, its progress mark and the mirroring
// triggers are in place (creating them empty the first time, keeping a
// partial copy as it is) and returns the progress. Takes milliseconds.
Result<std::optional<FtsRebuildProgress>> prepare_fts_prefix_rebuild(Connection& conn);

// Copies the next batch in one write transaction and returns the progress
// after it. With no rebuild under way: {0, 0}.
Result<FtsRebuildProgress> copy_fts_rebuild_batch(Connection& conn, const FtsRebuildOptions& options = {});

// When every entry is copied: in one write transaction, drops the old table
// and the progress mark, renames the copy to recordings_fts and puts back
// the usual triggers; true. False when entries are still to copy or no
// rebuild is under way.
Result<bool> finish_fts_prefix_rebuild(Connection& conn);

// The background task: copies batch after batch with `options.pause`
// between them, logs its progress (at every tenth of the way) and its
// outcome, and swaps the copy in. Returns at once when no rebuild is under
// way. A failure is logged and ends the task; the next start goes on from
// the last committed batch. Cancellable at each wait.
Task<void> run_fts_prefix_rebuild(Database db, FtsRebuildOptions options = {});

}  // namespace ql::db
