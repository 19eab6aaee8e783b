// Brings a library file to the current SQLite schema by running a fixed, ordered list of steps
// from the first one each time run_schema_sequence is called. No version number is consulted: a
// repeated step is either harmless or fails with a message that is_already_done recognises. Other
// step failures are logged and passed over, and the result rests on a last comparison of the file
// with core_tables() and recordings_columns(). Two steps are code instead of SQL, one filling in
// folder ids and one preparing the rebuild of the full-text index. The full-text SQL is put
// together from macros, so the everyday triggers and the rebuild triggers share the same pieces.
#define QL_LOG_TARGET "quillory_recorder_lib::db"

#include <fmt/format.h>
#include "db/schema.hpp"

#include <set>

#include "core/logger.hpp"
#include "db/fts_rebuild.hpp"

namespace ql::db {

// The full-text table's columns and options. Searches match every term as a
// prefix ("word"*): without prefix indexes FTS5 merges the position lists of
// every token that starts with the term, which for a short or common word is
// most of the index; with them a prefix of 2 to 6 characters is one lookup,
// and longer prefixes have few tokens to merge. Results and ranks are the
// same either way.
#define QL_RECORDINGS_FTS_COLUMNS "id UNINDEXED, title, notes, transcript, prefix='2 3 4 5 6'"

// Three adjacent literals form one script: the first raw string ends just after "fts5(", the macro
// supplies the columns, and the second raw string begins with the closing ");". IF NOT EXISTS
// leaves an existing table as it is, even when it lacks columns named here, which is why some of
// these columns also have an ALTER step later. The triggers here are the first form, which removes
// an entry by id; step 55 replaces them, and on a later run they are not put back, since triggers
// of those names exist.
const char* const kSchemaScript = R"SQL(
CREATE TABLE IF NOT EXISTS recordings (
    id TEXT PRIMARY KEY,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    visited_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    title TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'recording',
    source_app TEXT DEFAULT NULL,
    dictation_tone TEXT DEFAULT NULL,
    duration INTEGER DEFAULT NULL,
    transcript TEXT DEFAULT NULL,
    audio_path TEXT DEFAULT NULL,
    capture_mode TEXT NOT NULL DEFAULT 'audio',
    video_path TEXT DEFAULT NULL,
    video_source_id TEXT DEFAULT NULL,
    video_source_name TEXT DEFAULT NULL,
    notes TEXT NOT NULL DEFAULT '',
    is_favorite BOOLEAN NOT NULL DEFAULT FALSE,
    record_start TEXT DEFAULT NULL,
    record_end TEXT DEFAULT NULL
);
CREATE TABLE IF NOT EXISTS participants (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    email TEXT DEFAULT NULL,
    avatar_url TEXT DEFAULT NULL
);
CREATE TABLE IF NOT EXISTS recording_participants (
    recording_id TEXT NOT NULL,
    participant_id TEXT NOT NULL,
    PRIMARY KEY (recording_id, participant_id),
    FOREIGN KEY (recording_id) REFERENCES recordings(id) ON DELETE CASCADE,
    FOREIGN KEY (participant_id) REFERENCES participants(id)
);
CREATE TABLE IF NOT EXISTS tags (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS recording_tags (
    recording_id TEXT NOT NULL,
    tag_id TEXT NOT NULL,
    PRIMARY KEY (recording_id, tag_id),
    FOREIGN KEY (recording_id) REFERENCES recordings(id) ON DELETE CASCADE,
    FOREIGN KEY (tag_id) REFERENCES tags(id)
);
CREATE INDEX IF NOT EXISTS idx_recordings_created_at ON recordings(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_recordings_visited_at ON recordings(visited_at DESC);
CREATE INDEX IF NOT EXISTS idx_recordings_is_favorite ON recordings(is_favorite);
CREATE INDEX IF NOT EXISTS idx_recordings_title ON recordings(title);
CREATE VIRTUAL TABLE IF NOT EXISTS recordings_fts USING fts5()SQL" QL_RECORDINGS_FTS_COLUMNS R"SQL();
CREATE TRIGGER IF NOT EXISTS recordings_ai AFTER INSERT ON recordings BEGIN INSERT INTO recordings_fts(id, title, notes, transcript) VALUES (new.id, new.title, new.notes, new.transcript); END;
CREATE TRIGGER IF NOT EXISTS recordings_ad AFTER DELETE ON recordings BEGIN DELETE FROM recordings_fts WHERE id = old.id; END;
CREATE TRIGGER IF NOT EXISTS recordings_au AFTER UPDATE ON recordings BEGIN DELETE FROM recordings_fts WHERE id = old.id; INSERT INTO recordings_fts(id, title, notes, transcript) VALUES (new.id, new.title, new.notes, new.transcript); END;
)SQL";

namespace {

// part_number is part of the key, so one recording can have several links in the same workspace
// and environment, numbered from 0. CURRENT_TIMESTAMP writes "2024-01-01 10:00:00" while
// recordings.created_at defaults to "2024-01-01T10:00:00Z"; as text the blank sorts before the T,
// so the two forms must not be compared directly. updated_at gets its default only on insert, and
// an update has to set it itself.
const char* const kCloudRecordingLinksTable =
    "CREATE TABLE IF NOT EXISTS cloud_recording_links ("
    "local_recording_id TEXT NOT NULL, "
    "workspace_id TEXT NOT NULL, "
    "environment TEXT NOT NULL, "
    "part_number INTEGER NOT NULL DEFAULT 0, "
    "cloud_recording_id TEXT, "
    "recording_upload_id TEXT, "
    "source TEXT NOT NULL DEFAULT 'upload', "
    "sync_status TEXT NOT NULL DEFAULT 'pending', "
    "local_copy_disposition TEXT, "
    "user_released_at TEXT, "
    "user_desktop_capture INTEGER NOT NULL DEFAULT 0, "
    "last_error TEXT, "
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "PRIMARY KEY (local_recording_id, workspace_id, environment, part_number))";

// A claim_id is unique only within its workspace and environment. claim_token, local_recording_id
// and the upload columns may be null, so a claim can be stored before they are known, but
// request_json must be there from the start.
const char* const kCaptureClaimsTable =
    "CREATE TABLE IF NOT EXISTS capture_claims ("
    "workspace_id TEXT NOT NULL, "
    "environment TEXT NOT NULL, "
    "claim_id TEXT NOT NULL, "
    "role TEXT NOT NULL, "
    "claim_token TEXT, "
    "local_recording_id TEXT, "
    "request_json TEXT NOT NULL, "
    "sdk_upload_id TEXT, "
    "canonical_recording_public_id TEXT, "
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "PRIMARY KEY (workspace_id, environment, claim_id))";

// user_id is part of the key, so two users of one library file keep separate entries for the same
// entity. The list columns are text that defaults to '[]', so a reader finds an empty list and not
// null. Unlike recordings, this table gets no triggers from the schema steps: whoever writes it
// also has to write cloud_search_catalog_fts.
const char* const kCloudSearchCatalogTable =
    "CREATE TABLE IF NOT EXISTS cloud_search_catalog ("
    "workspace_id TEXT NOT NULL, "
    "user_id TEXT NOT NULL, "
    "environment TEXT NOT NULL, "
    "entity_type TEXT NOT NULL, "
    "entity_id TEXT NOT NULL, "
    "public_id TEXT, "
    "title TEXT NOT NULL, "
    "display_ts TEXT, "
    "participant_names TEXT NOT NULL DEFAULT '[]', "
    "company_names TEXT NOT NULL DEFAULT '[]', "
    "company_domains TEXT NOT NULL DEFAULT '[]', "
    "collection_names TEXT NOT NULL DEFAULT '[]', "
    "tags TEXT NOT NULL DEFAULT '[]', "
    "calendar_title TEXT, "
    "permission TEXT, "
    "access TEXT, "
    "item_count INTEGER, "
    "PRIMARY KEY (workspace_id, user_id, environment, entity_type, entity_id))";

}  // namespace

// The full-text triggers address an entry by its recording's rowid: the
// table has no index on `id`, so removing an entry by id scans the whole
// index on every update of a recording. An entry is added under its
// recording's rowid when that rowid is free in the index. Entries written
// by the first form of the triggers sit under other rowids; for those (and
// only those) the removal falls back to the scan by id, and the entry that
// replaces them takes the recording's rowid, so a file converges without
// being rebuilt. Replacing the triggers changes no stored entry.
//
// The removal from `table` decides between the exact entry and the scan by
// looking at recordings_fts, so that during a rebuild the copy loses
// exactly the entries the current table loses (it runs first, while the
// current table still holds them).
#define QL_FTS_REMOVE_OLD_ENTRY_FROM(table)                                                                          \
  "DELETE FROM " table " WHERE rowid IN (SELECT f.rowid FROM (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM "           \
  "recordings_fts WHERE rowid = old.rowid AND id = old.id)) AS g CROSS JOIN " table " AS f WHERE f.id = "         \
  "old.id); DELETE FROM " table " WHERE rowid = old.rowid AND id = old.id; "
// Take a recording with rowid 7 and id a. If its entry sits at rowid 7, the inner SELECT 1 gives
// no row, the CROSS JOIN keeps that empty side outermost, and nothing is scanned; the second
// DELETE then removes rowid 7. If the entry sits at rowid 12, the SELECT gives one row, the scan
// by id removes 12 and the second DELETE finds nothing. The scanning DELETE has to come first:
// once the exact entry was gone, its test would call for a scan each time.
#define QL_FTS_REMOVE_OLD_ENTRY QL_FTS_REMOVE_OLD_ENTRY_FROM("recordings_fts")
// A null rowid lets FTS5 choose a free one, so a new recording whose rowid is taken by another
// recording's entry is still indexed. In the update trigger the removal runs first and frees the
// recording's own rowid, which this then takes again. The id must be stored too, since it is what
// tells a recording's own entry from another that happens to sit at its rowid.
#define QL_FTS_ADD_NEW_ENTRY                                                                                         \
  "INSERT INTO recordings_fts(rowid, id, title, notes, transcript) VALUES ((SELECT CASE WHEN EXISTS (SELECT 1 "    \
  "FROM recordings_fts WHERE rowid = new.rowid) THEN NULL ELSE new.rowid END), new.id, new.title, new.notes, "     \
  "new.transcript); "
// During a rebuild: the entry just added to recordings_fts (last_insert_rowid()
// inside a trigger is the rowid its own INSERT gave) is copied to the new
// table when its rowid lies in the part already copied; later rowids are
// copied by the rebuild itself.
#define QL_FTS_MIRROR_NEW_ENTRY                                                                                      \
  "INSERT INTO recordings_fts_rebuild(rowid, id, title, notes, transcript) SELECT rowid, id, title, notes, "       \
  "transcript FROM recordings_fts WHERE rowid = last_insert_rowid() AND rowid <= (SELECT copied_through FROM "     \
  "recordings_fts_rebuild_state); "
// The CREATE TRIGGER statements that follow have no IF NOT EXISTS, so they would fail on triggers
// already there. Both trigger sets use the same three names, so installing one set replaces the
// other.
#define QL_FTS_DROP_TRIGGERS                                                                                         \
  "DROP TRIGGER IF EXISTS recordings_ai; DROP TRIGGER IF EXISTS recordings_ad; "                                    \
  "DROP TRIGGER IF EXISTS recordings_au; "

// recordings has a text primary key, so VACUUM may renumber its rowids. The triggers stand that
// because they check the id along with the rowid: an entry left under an old number is found by
// the scan and put back under the new one at the recording's next update, if that rowid is free.
const char* const kFtsRowidTriggers =
    QL_FTS_DROP_TRIGGERS
    "CREATE TRIGGER recordings_ai AFTER INSERT ON recordings BEGIN " QL_FTS_ADD_NEW_ENTRY "END; "
    "CREATE TRIGGER recordings_ad AFTER DELETE ON recordings BEGIN " QL_FTS_REMOVE_OLD_ENTRY "END; "
    "CREATE TRIGGER recordings_au AFTER UPDATE ON recordings BEGIN " QL_FTS_REMOVE_OLD_ENTRY QL_FTS_ADD_NEW_ENTRY
    "END;";

// The order within each trigger matters: first the copy loses the entry, then the current table,
// then the new entry is added, then it is mirrored. With copied_through at 500, an entry added at
// rowid 80 is mirrored at once and one at 900 is left to the rebuild. If the state table has no
// row, the comparison is null and nothing is mirrored. recordings_fts_rebuild and
// recordings_fts_rebuild_state must exist as long as these triggers do, or writes to recordings
// fail.
const char* const kFtsRebuildTriggers =
    QL_FTS_DROP_TRIGGERS
    "CREATE TRIGGER recordings_ai AFTER INSERT ON recordings BEGIN " QL_FTS_ADD_NEW_ENTRY QL_FTS_MIRROR_NEW_ENTRY
    "END; "
    "CREATE TRIGGER recordings_ad AFTER DELETE ON recordings BEGIN " QL_FTS_REMOVE_OLD_ENTRY_FROM(
        "recordings_fts_rebuild") QL_FTS_REMOVE_OLD_ENTRY "END; "
    "CREATE TRIGGER recordings_au AFTER UPDATE ON recordings BEGIN " QL_FTS_REMOVE_OLD_ENTRY_FROM(
        "recordings_fts_rebuild") QL_FTS_REMOVE_OLD_ENTRY QL_FTS_ADD_NEW_ENTRY QL_FTS_MIRROR_NEW_ENTRY "END;";

// No IF NOT EXISTS, unlike in the schema script: creating it while a recordings_fts is present is
// an error, not a silent reuse of a table with other options.
const char* const kFtsTable = "CREATE VIRTUAL TABLE recordings_fts USING fts5(" QL_RECORDINGS_FTS_COLUMNS ")";

// Takes its columns and prefix sizes from the same macro as recordings_fts, so the two definitions
// cannot drift apart.
const char* const kFtsRebuildTable =
    "CREATE VIRTUAL TABLE recordings_fts_rebuild USING fts5(" QL_RECORDINGS_FTS_COLUMNS ")";

#undef QL_FTS_REMOVE_OLD_ENTRY_FROM
#undef QL_FTS_REMOVE_OLD_ENTRY
#undef QL_FTS_ADD_NEW_ENTRY
#undef QL_FTS_MIRROR_NEW_ENTRY
#undef QL_FTS_DROP_TRIGGERS
#undef QL_RECORDINGS_FTS_COLUMNS

namespace {

// Order carries meaning: an index comes after the column it covers (event_id in step 3, its index
// in step 9), and the folder backfill in step 19 needs the columns added in steps 15, 16 and 18.
// Step 55 drops whatever triggers of the three names it finds, so the preparation for the rebuild
// has to follow it. Every step runs again on each pass, so a new one must be repeatable or fail
// with one of the messages is_already_done knows.
std::vector<SchemaStep> build_steps() {
  // Some ALTER steps name columns the script in step 2 already creates, such as kind in step 10.
  // On a new file they fail as duplicates and are ignored; on a file whose recordings table lacks
  // the column they add it. Steps 50 to 53 likewise do nothing when step 2 has made their tables.
  // A new recordings column needs an ALTER step here and its name in recordings_columns(), because
  // changing the script alone does not reach existing files.
  return {
      {1, "PRAGMA foreign_keys = ON"},
      {2, kSchemaScript},
      {3, "ALTER TABLE recordings ADD COLUMN event_id TEXT DEFAULT NULL"},
      {4, "ALTER TABLE recordings ADD COLUMN event_title TEXT DEFAULT NULL"},
      {5, "ALTER TABLE recordings ADD COLUMN event_start_time INTEGER DEFAULT NULL"},
      {6, "ALTER TABLE recordings ADD COLUMN event_end_time INTEGER DEFAULT NULL"},
      {7, "ALTER TABLE recordings ADD COLUMN event_attendees TEXT DEFAULT NULL"},
      {8, "ALTER TABLE recordings ADD COLUMN meeting_url TEXT DEFAULT NULL"},
      {9, "CREATE INDEX IF NOT EXISTS idx_recordings_event_id ON recordings(event_id)"},
      {10, "ALTER TABLE recordings ADD COLUMN kind TEXT NOT NULL DEFAULT 'recording'"},
      {11, "ALTER TABLE recordings ADD COLUMN source_app TEXT DEFAULT NULL"},
      {12, "ALTER TABLE recordings ADD COLUMN dictation_tone TEXT DEFAULT NULL"},
      {13, "UPDATE recordings SET kind = 'recording' WHERE kind IS NULL OR kind = ''"},
      {14, "CREATE INDEX IF NOT EXISTS idx_recordings_kind ON recordings(kind)"},
      {15, "ALTER TABLE recordings ADD COLUMN storage_dir TEXT DEFAULT NULL"},
      {16, "ALTER TABLE recordings ADD COLUMN folder_id TEXT DEFAULT NULL"},
      {17, "CREATE INDEX IF NOT EXISTS idx_recordings_folder_id ON recordings(folder_id)"},
      {18, "ALTER TABLE recordings ADD COLUMN folder_assignment_explicit INTEGER NOT NULL DEFAULT 0"},
      {19, "", StepKind::folder_backfill},
      {20, "ALTER TABLE recordings ADD COLUMN recording_origin TEXT DEFAULT NULL"},
      {21, "ALTER TABLE recordings ADD COLUMN auto_trigger_debug TEXT DEFAULT NULL"},
      {22, "ALTER TABLE recordings ADD COLUMN capture_mode TEXT NOT NULL DEFAULT 'audio'"},
      {23, "ALTER TABLE recordings ADD COLUMN video_path TEXT DEFAULT NULL"},
      {24, "ALTER TABLE recordings ADD COLUMN video_source_id TEXT DEFAULT NULL"},
      {25, "ALTER TABLE recordings ADD COLUMN video_source_name TEXT DEFAULT NULL"},
      {26, "ALTER TABLE recordings ADD COLUMN transcription_provider TEXT DEFAULT NULL"},
      {27, "ALTER TABLE recordings ADD COLUMN transcription_model TEXT DEFAULT NULL"},
      {28, "ALTER TABLE recordings ADD COLUMN diarization_mode TEXT DEFAULT NULL"},
      {29, "ALTER TABLE recordings ADD COLUMN diarization_model TEXT DEFAULT NULL"},
      {30, "UPDATE recordings SET capture_mode = 'audio' WHERE capture_mode IS NULL OR capture_mode = ''"},
      {31, "CREATE INDEX IF NOT EXISTS idx_recordings_capture_mode ON recordings(capture_mode)"},
      {32, "ALTER TABLE recordings ADD COLUMN is_archived BOOLEAN NOT NULL DEFAULT FALSE"},
      {33, "ALTER TABLE recordings ADD COLUMN archived_at TEXT DEFAULT NULL"},
      {34, "ALTER TABLE recordings ADD COLUMN merged_from_ids TEXT DEFAULT NULL"},
      {35, "ALTER TABLE recordings ADD COLUMN split_from_id TEXT DEFAULT NULL"},
      {36, "ALTER TABLE recordings ADD COLUMN cloud_capture_mode TEXT DEFAULT NULL"},
      {37, "CREATE INDEX IF NOT EXISTS idx_recordings_is_archived ON recordings(is_archived)"},
      {38, kCloudRecordingLinksTable},
      {39, "ALTER TABLE cloud_recording_links ADD COLUMN recording_upload_id TEXT"},
      {40, "ALTER TABLE cloud_recording_links ADD COLUMN local_copy_disposition TEXT"},
      {41, "ALTER TABLE cloud_recording_links ADD COLUMN user_desktop_capture INTEGER NOT NULL DEFAULT 0"},
      {42, "ALTER TABLE cloud_recording_links ADD COLUMN user_released_at TEXT"},
      {43, "CREATE INDEX IF NOT EXISTS idx_cloud_recording_links_remote ON cloud_recording_links(workspace_id, "
           "environment, cloud_recording_id)"},
      {44, "CREATE INDEX IF NOT EXISTS idx_cloud_recording_links_upload ON cloud_recording_links(workspace_id, "
           "environment, recording_upload_id)"},
      {45, kCaptureClaimsTable},
      {46, kCloudSearchCatalogTable},
      {47, "CREATE INDEX IF NOT EXISTS idx_cloud_search_catalog_scope_date ON cloud_search_catalog(workspace_id, "
           "user_id, environment, display_ts DESC)"},
      {48, "CREATE TABLE IF NOT EXISTS cloud_search_catalog_sync (workspace_id TEXT NOT NULL, user_id TEXT NOT "
           "NULL, environment TEXT NOT NULL, synced_at TEXT NOT NULL, indexed_count INTEGER NOT NULL, PRIMARY KEY "
           "(workspace_id, user_id, environment))"},
      {49, "CREATE VIRTUAL TABLE IF NOT EXISTS cloud_search_catalog_fts USING fts5(workspace_id UNINDEXED, user_id "
           "UNINDEXED, environment UNINDEXED, entity_type UNINDEXED, entity_id UNINDEXED, title, participant_names, "
           "company_names, company_domains, collection_names, tags, calendar_title, tokenize = 'unicode61 "
           "remove_diacritics 2')"},
      {50, "CREATE TABLE IF NOT EXISTS tags (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE)"},
      {51, "CREATE TABLE IF NOT EXISTS recording_tags (recording_id TEXT NOT NULL, tag_id TEXT NOT NULL, PRIMARY "
           "KEY (recording_id, tag_id))"},
      {52, "CREATE TABLE IF NOT EXISTS participants (id TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT DEFAULT "
           "NULL, avatar_url TEXT DEFAULT NULL)"},
      {53, "CREATE TABLE IF NOT EXISTS recording_participants (recording_id TEXT NOT NULL, participant_id TEXT NOT "
           "NULL, PRIMARY KEY (recording_id, participant_id))"},
      {54, "PRAGMA wal_checkpoint(TRUNCATE)"},
      {55, kFtsRowidTriggers},
      {56, "", StepKind::fts_prefix_indexes},
      // The library search matches every recording's title, calendar
      // fields and folder (newest first): from this index, without reading
      // the rows, whose calendar columns lie behind the transcript on
      // overflow pages (see recordings_search_sql).
      {57, "CREATE INDEX IF NOT EXISTS idx_recordings_library_search ON recordings(created_at DESC, id, title, "
           "event_title, event_attendees, folder_id)"},
  };
}

// The failures that only say a step was already done on this file.
bool is_already_done(const Error& e) {
  // SQLite reports these cases with its general error code, so only the text tells them apart, for
  // example "duplicate column name: kind". The match is on part of the message and depends on the
  // Error carrying SQLite's wording unchanged.
  return e.message.find("duplicate column name") != std::string::npos ||
         e.message.find("already exists") != std::string::npos;
}

// Holds its own copies of the values, so the query's rows can be dropped before the updates begin.
struct BackfillCandidate {
  std::string id;
  std::optional<std::string> storage_dir;
  std::optional<std::string> audio_path;
};

}  // namespace

// Built on the first call and kept for the life of the program, so the reference, and those to its
// steps, stay valid across the suspensions in run_schema_sequence.
const std::vector<SchemaStep>& schema_steps() {
  static const std::vector<SchemaStep> steps = build_steps();
  return steps;
}

// run_schema_sequence fails when one of these is absent, so a name belongs here only if a step
// creates it. Tables used only during an index rebuild are left out, since they need not exist.
const std::vector<std::string>& core_tables() {
  static const std::vector<std::string> tables = {
      "recordings",           "participants",          "recording_participants",
      "tags",                 "recording_tags",        "recordings_fts",
      "cloud_recording_links", "capture_claims",       "cloud_search_catalog",
      "cloud_search_catalog_sync", "cloud_search_catalog_fts",
  };
  return tables;
}

// The 18 columns of the schema script and the 20 that only ALTER steps add make these 38 names. A
// column listed here without a step that creates it would make the schema check fail on every
// file.
const std::vector<std::string>& recordings_columns() {
  static const std::vector<std::string> columns = {
      "id",           "created_at",      "visited_at",      "title",          "kind",
      "source_app",   "dictation_tone",  "duration",        "transcript",     "audio_path",
      "capture_mode", "video_path",      "video_source_id", "video_source_name", "notes",
      "is_favorite",  "record_start",    "record_end",      "event_id",       "event_title",
      "event_start_time", "event_end_time", "event_attendees", "meeting_url", "storage_dir",
      "folder_id",    "folder_assignment_explicit", "recording_origin", "auto_trigger_debug",
      "transcription_provider", "transcription_model", "diarization_mode", "diarization_model",
      "is_archived",  "archived_at",     "merged_from_ids", "split_from_id",  "cloud_capture_mode",
  };
  return columns;
}

// Gives recordings without a folder id the one inferred from their stored paths, and returns how
// many rows changed. It can be repeated: filled rows are not selected again, and rows that matched
// no project are tried once more on the next run.
Task<Result<std::int64_t>> backfill_folder_ids(ConnectionPool& pool, const LibraryLayoutLoader& load_layout) {
  // Without a loader, a layout or any project there is nothing to match against. That counts as
  // success with 0 rows changed, and the database is not touched.
  if (!load_layout) co_return 0;
  auto layout = load_layout();
  if (!layout || layout->projects.empty()) co_return 0;

  // Named, not a temporary inside co_await: g++ 12 would destroy it twice.
  auto work = [layout = std::move(*layout)](Connection& conn) -> Result<std::int64_t> {
    // Rows with folder_assignment_explicit set are passed over even when folder_id is null, so a
    // recording explicitly kept out of the folders is not put back into one. Rows with neither
    // path give the inference nothing to work from.
    auto select = QL_TRY(conn.prepare(
        "SELECT id, storage_dir, audio_path FROM recordings WHERE folder_id IS NULL AND "
        "folder_assignment_explicit = 0 AND (storage_dir IS NOT NULL OR audio_path IS NOT NULL)"));
    auto rows = QL_TRY(select.query_all());
    std::vector<BackfillCandidate> candidates;
    candidates.reserve(rows.size());
    for (const auto& row : rows) {
      // A row whose id is not text (only another program could write one)
      // is passed over.
      auto id = row.text("id");
      if (!id) continue;
      candidates.push_back({std::move(*id), row.text("storage_dir"), row.text("audio_path")});
    }
    rows.clear();

    std::int64_t changed = 0;
    // Tests folder_id for null again, so an id already in place is never overwritten and the row
    // count covers real changes only.
    auto update = QL_TRY(conn.prepare("UPDATE recordings SET folder_id = ?1 WHERE id = ?2 AND folder_id IS NULL"));
    for (const auto& c : candidates) {
      auto folder =
          infer_recording_folder_id(c.id, c.storage_dir, c.audio_path, layout.storage_root, layout.projects);
      // No project fits these paths, so folder_id stays null.
      if (!folder) continue;
      // The one prepared statement serves all rows, and SQLite refuses new bindings on a statement
      // that has been stepped and not reset.
      update.reset();
      update.bind_all(*folder, c.id);
      changed += QL_TRY(update.execute());
    }
    return changed;
  };
  auto outcome = co_await pool.run(std::move(work));

  // Logged here and also returned, so a caller may drop the outcome without losing the message.
  if (!outcome) {
    QL_WARN("", "Failed to backfill recording folder ids: {}", outcome.error().message);
  } else if (*outcome > 0) {
    QL_INFO("", "Backfilled folder_id for {} existing recording(s)", *outcome);
  }
  co_return outcome;
}

// A failed step does not stop the sequence, because later steps may still succeed and the check at
// the end decides. Success means that the core tables and the recordings columns exist; a missing
// index or trigger shows only in the log.
Task<Result<void>> run_schema_sequence(ConnectionPool& pool, const LibraryLayoutLoader& load_layout) {
  for (const auto& step : schema_steps()) {
    // The outcome is dropped on purpose: backfill_folder_ids has logged any failure, and a
    // recording without a folder id does not keep the library from opening.
    if (step.kind == StepKind::folder_backfill) {
      (void)co_await backfill_folder_ids(pool, load_layout);
      continue;
    }
    if (step.kind == StepKind::fts_prefix_indexes) {
      // Only the preparation runs here; the copy itself is the background
      // task run_fts_prefix_rebuild, so an old library opens at once.
      auto prepare = [](Connection& conn) { return prepare_fts_prefix_rebuild(conn); };
      auto prepared = co_await pool.run(std::move(prepare));
      // A failed preparation is logged and the sequence goes on with the next step.
      if (!prepared) {
        QL_ERROR("", "Schema step {} failed: {} (preparing prefix indexes for recordings_fts)", step.number,
                 prepared.error().message);
      }
      continue;
    }
    auto work = [sql = step.sql](Connection& conn) { return conn.execute_script(sql); };
    auto done = co_await pool.run(std::move(work));
    // On a second run step 3 fails because event_id exists, and that stays silent. A disk error or
    // a statement SQLite rejects for another reason is logged with its SQL.
    if (!done && !is_already_done(done.error())) {
      QL_ERROR("", "Schema step {} failed: {} (statement: {})", step.number, done.error().message, step.sql);
    }
  }

  // An opening that could not create the core tables must not look like success.
  auto missing = co_await pool.run([](Connection& conn) -> Result<std::vector<std::string>> {
    // sqlite_master lists virtual tables with type 'table' as well, so the full-text tables are
    // checked by the same query as the ordinary ones.
    auto tables_stmt = QL_TRY(conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table'"));
    std::set<std::string> tables;
    const auto table_rows = QL_TRY(tables_stmt.query_all());
    for (const auto& row : table_rows) {
      if (auto name = row.text("name")) tables.insert(*name);
    }
    // For a table that does not exist this gives no rows and no error.
    auto columns_stmt = QL_TRY(conn.prepare("SELECT name FROM pragma_table_info('recordings')"));
    std::set<std::string> columns;
    const auto column_rows = QL_TRY(columns_stmt.query_all());
    for (const auto& row : column_rows) {
      if (auto name = row.text("name")) columns.insert(*name);
    }
    std::vector<std::string> out;
    for (const auto& t : core_tables()) {
      if (!tables.contains(t)) out.push_back("table " + t);
    }
    // Without this test a missing recordings table would be reported along with all 38 of its
    // columns.
    if (tables.contains("recordings")) {
      for (const auto& c : recordings_columns()) {
        if (!columns.contains(c)) out.push_back("column recordings." + c);
      }
    }
    return out;
  });
  // A check that could not run counts as a failure too, since nothing is then known about the
  // tables.
  if (!missing) co_return std::unexpected(missing.error());
  if (!missing->empty()) {
    std::string list;
    // Puts a comma before each name but the first, giving for example "table tags, column
    // recordings.kind".
    for (const auto& m : *missing) list += (list.empty() ? "" : ", ") + m;
    co_return fail(fmt::format("the database schema could not be created (missing {})", list));
  }
  co_return Result<void>{};
}

}  // namespace ql::db
