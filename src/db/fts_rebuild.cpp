// Moves the entries of recordings_fts into a copy with prefix indexes in small write transactions,
// then renames the copy into its place. The shared state lives in the database: the copy itself
// and a one-row table holding the last rowid copied, read afresh by each step.
// prepare_fts_prefix_rebuild must have run first, since the batch, finish and background functions
// do nothing without that mark. run_fts_prefix_rebuild alternates pauses and batches until nothing
// remains, then tries the swap, and goes back to copying if new entries turned up.
#define QL_LOG_TARGET "quillory_recorder_lib::db"

#include "db/fts_rebuild.hpp"

#include <limits>
#include <string>
#include <utility>

#include "core/logger.hpp"
#include "db/schema.hpp"
#include "db/transaction.hpp"

namespace ql::db {

namespace {

// The SQL text of a table in sqlite_master; none when there is no such table.
Result<std::optional<std::string>> fts_rebuild_table_sql(Connection& conn, const char* name) {
  auto st = QL_TRY(conn.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  st.bind(1, name);
  const auto rows = QL_TRY(st.query_all());
  if (rows.empty()) return std::optional<std::string>{};
  // A row without SQL text gives an empty string, so callers can still tell an existing table from
  // an absent one.
  return std::optional<std::string>{rows.front().text("sql").value_or("")};
}

// The progress mark: none when no rebuild is under way; inside, none while
// nothing is copied yet, else the last rowid copied.
using FtsRebuildMark = std::optional<std::optional<std::int64_t>>;

Result<FtsRebuildMark> fts_rebuild_mark(Connection& conn) {
  // Both tables must exist: with only one of them the answer is the same as for no rebuild, and
  // prepare_fts_prefix_rebuild then begins again.
  if (!QL_TRY(fts_rebuild_table_sql(conn, "recordings_fts_rebuild_state"))) return FtsRebuildMark{};
  if (!QL_TRY(fts_rebuild_table_sql(conn, "recordings_fts_rebuild"))) return FtsRebuildMark{};
  auto st = QL_TRY(conn.prepare("SELECT copied_through FROM recordings_fts_rebuild_state"));
  const auto rows = QL_TRY(st.query_all());
  if (rows.size() != 1) return fail("the full-text rebuild's progress mark is damaged");
  return FtsRebuildMark{rows.front().integer("copied_through")};
}

// The first rowid not yet copied; none when even the largest rowid is.
std::optional<std::int64_t> fts_rebuild_next_rowid(const std::optional<std::int64_t>& copied_through) {
  // Rowids can be negative, so an unstarted copy begins at the smallest 64-bit value, not at 0 or
  // 1.
  if (!copied_through) return std::numeric_limits<std::int64_t>::min();
  // Adding 1 to the largest value would overflow.
  if (*copied_through == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return *copied_through + 1;
}

// Counts from the old table's document-size table (one small row per
// entry), which is far cheaper to count than the entries themselves.
Result<FtsRebuildProgress> fts_rebuild_progress(Connection& conn, const std::optional<std::int64_t>& copied_through) {
  // A null ?1 makes id <= ?1 null, so copied falls back to 0 and every entry counts as remaining.
  // With ids 1, 2 and 5 and a mark of 2, copied is 2 and remaining is 1. The sum over an empty
  // table is null too, hence the coalesce.
  auto st = QL_TRY(conn.prepare(
      "SELECT coalesce(sum(id <= ?1), 0) AS copied, coalesce(sum(?1 IS NULL OR id > ?1), 0) AS remaining "
      "FROM recordings_fts_docsize"));
  st.bind(1, copied_through);
  const auto rows = QL_TRY(st.query_all());
  if (rows.empty()) return fail("counting full-text entries gave no row");
  return FtsRebuildProgress{rows.front().integer("copied").value_or(0), rows.front().integer("remaining").value_or(0)};
}

const char* const kDropFtsRebuild =
    "DROP TABLE IF EXISTS recordings_fts_rebuild; DROP TABLE IF EXISTS recordings_fts_rebuild_state;";

bool has_prefix_indexes(const std::string& table_sql) { return table_sql.find("prefix=") != std::string::npos; }

}  // namespace

Result<std::optional<FtsRebuildProgress>> prepare_fts_prefix_rebuild(Connection& conn) {
  using Out = std::optional<FtsRebuildProgress>;
  const auto sql = QL_TRY(fts_rebuild_table_sql(conn, "recordings_fts"));
  if (!sql) return Out{};
  if (has_prefix_indexes(*sql)) {
    if (QL_TRY(fts_rebuild_table_sql(conn, "recordings_fts_rebuild"))) QL_TRY(conn.execute_script(kDropFtsRebuild));
    return Out{};
  }
  return in_write_transaction(conn, [](Connection& c) -> Result<Out> {
    auto mark = QL_TRY(fts_rebuild_mark(c));
    if (!mark) {
      // One of the two tables may be left over without the other; its old contents must not carry
      // over into the new copy.
      QL_TRY(c.execute_script(kDropFtsRebuild));
      QL_TRY(c.execute_script(kFtsRebuildTable));
      QL_TRY(c.execute_script("CREATE TABLE recordings_fts_rebuild_state (copied_through INTEGER); "
                              "INSERT INTO recordings_fts_rebuild_state VALUES (NULL);"));
      // Sets the outer optional and leaves the inner one empty, matching the NULL row just
      // inserted: under way, nothing copied.
      mark.emplace();
    }
    // Put in place every time: the copy is only right while every change
    // reaches it.
    QL_TRY(c.execute_script(kFtsRebuildTriggers));
    return Out{QL_TRY(fts_rebuild_progress(c, *mark))};
  });
}

Result<FtsRebuildProgress> copy_fts_rebuild_batch(Connection& conn, const FtsRebuildOptions& options) {
  return in_write_transaction(conn, [&options](Connection& c) -> Result<FtsRebuildProgress> {
    const auto mark = QL_TRY(fts_rebuild_mark(c));
    if (!mark) return FtsRebuildProgress{};
    const auto from = fts_rebuild_next_rowid(*mark);
    if (!from) return fts_rebuild_progress(c, *mark);

    // The batch ends at the entry whose text reaches the character budget.
    auto sizes = QL_TRY(c.prepare(
        "SELECT rowid, coalesce(length(title), 0) + coalesce(length(notes), 0) + coalesce(length(transcript), 0) "
        "AS chars FROM recordings_fts WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2"));
    // At least one entry is asked for: LIMIT 0 would find no row and the mark would never move,
    // and SQLite reads a negative LIMIT as no limit.
    sizes.bind_all(*from, std::max<std::int64_t>(options.max_batch_entries, 1));
    std::optional<std::int64_t> last;
    std::int64_t chars = 0;
    while (QL_TRY(sizes.step())) {
      const auto row = sizes.row();
      last = row.integer("rowid");
      chars += row.integer("chars").value_or(0);
      // Checked after adding, so an entry larger than the whole budget is still taken and the copy
      // moves on. With a budget of 100 and entries of 60, 50 and 10 characters, the sum reaches
      // 110 at the second; the third waits for the next batch.
      if (chars >= options.max_batch_chars) break;
    }
    sizes.reset();
    if (!last) return fts_rebuild_progress(c, *mark);

    auto copy = QL_TRY(c.prepare(
        "INSERT INTO recordings_fts_rebuild(rowid, id, title, notes, transcript) SELECT rowid, id, title, notes, "
        "transcript FROM recordings_fts WHERE rowid >= ?1 AND rowid <= ?2"));
    copy.bind_all(*from, *last);
    QL_TRY(copy.execute());
    // The mark commits together with the entries, so after an interruption it still names exactly
    // what was copied, and no batch is inserted twice.
    auto advance = QL_TRY(c.prepare("UPDATE recordings_fts_rebuild_state SET copied_through = ?1"));
    advance.bind(1, *last);
    QL_TRY(advance.execute());
    return fts_rebuild_progress(c, last);
  });
}

Result<bool> finish_fts_prefix_rebuild(Connection& conn) {
  return in_write_transaction(conn, [](Connection& c) -> Result<bool> {
    const auto mark = QL_TRY(fts_rebuild_mark(c));
    if (!mark) return false;
    // Looked up again inside the write transaction, since an entry may have arrived after the last
    // batch counted none remaining.
    if (const auto from = fts_rebuild_next_rowid(*mark)) {
      auto rest = QL_TRY(c.prepare("SELECT rowid FROM recordings_fts WHERE rowid >= ?1 LIMIT 1"));
      rest.bind(1, *from);
      if (!QL_TRY(rest.query_all()).empty()) return false;
    }
    // The triggers name both tables, and a rename fails while a trigger
    // names a missing table: they go first and come back last.
    QL_TRY(c.execute_script(
        "DROP TRIGGER IF EXISTS recordings_ai; DROP TRIGGER IF EXISTS recordings_ad; "
        "DROP TRIGGER IF EXISTS recordings_au; DROP TABLE recordings_fts; "
        "ALTER TABLE recordings_fts_rebuild RENAME TO recordings_fts; DROP TABLE recordings_fts_rebuild_state;"));
    QL_TRY(c.execute_script(kFtsRowidTriggers));
    return true;
  });
}

Task<void> run_fts_prefix_rebuild(Database db, FtsRebuildOptions options) {
  auto read_start = [](Connection& c) -> Result<std::optional<FtsRebuildProgress>> {
    const auto mark = QL_TRY(fts_rebuild_mark(c));
    if (!mark) return std::optional<FtsRebuildProgress>{};
    return std::optional<FtsRebuildProgress>{QL_TRY(fts_rebuild_progress(c, *mark))};
  };
  // A copy is moved into the call because read_start is needed again in the loop.
  auto first_read = read_start;
  auto start = co_await db.run(std::move(first_read));
  if (!start) {
    QL_WARN("", "Full-text index rebuild could not start: {}; it is tried again at the next start",
            start.error().message);
    co_return;
  }
  if (!*start) co_return;

  FtsRebuildProgress progress = **start;
  const auto total = [&progress] { return progress.copied + progress.remaining; };
  QL_INFO("", "Rebuilding the full-text index of recordings with prefix indexes in the background: {} of {} "
              "entries copied; searches use the current index until it is done",
          progress.copied, total());
  // For 1000 entries with none copied the first report is due at 100; below ten entries the
  // division gives 0 and the step becomes 1.
  std::int64_t next_report = progress.copied + std::max<std::int64_t>(total() / 10, 1);

  while (true) {
    if (progress.remaining == 0) {
      auto finish = [](Connection& c) { return finish_fts_prefix_rebuild(c); };
      auto finished = co_await db.run(std::move(finish));
      if (!finished) {
        QL_WARN("", "Full-text index rebuild stopped: {}; it goes on at the next start", finished.error().message);
        co_return;
      }
      if (*finished) {
        QL_INFO("", "Rebuilt the full-text index of recordings with prefix indexes");
        co_return;
      }
      // Entries were added after the last batch: copy them too; unless the
      // copy is gone, because a repair made the table anew meanwhile.
      auto read_mark = read_start;
      auto still = co_await db.run(std::move(read_mark));
      // Without this exit a vanished copy would keep the loop going for ever: the batch would
      // return 0 remaining and the finish false, again and again. A failed read falls through to
      // the next batch, which reports its own error.
      if (still && !*still) {
        QL_INFO("", "Full-text index rebuild ended: the index was made anew meanwhile");
        co_return;
      }
    }
    if (options.pause > Duration::zero()) co_await sleep_for(db.clock(), options.pause);
    auto batch = [options](Connection& c) { return copy_fts_rebuild_batch(c, options); };
    auto copied = co_await db.run(std::move(batch));
    if (!copied) {
      QL_WARN("", "Full-text index rebuild stopped: {}; it goes on at the next start", copied.error().message);
      co_return;
    }
    progress = *copied;
    if (progress.copied >= next_report && progress.remaining > 0) {
      QL_INFO("", "Full-text index rebuild: {} of {} entries copied", progress.copied, total());
      next_report = progress.copied + std::max<std::int64_t>(total() / 10, 1);
    }
  }
}

}  // namespace ql::db
