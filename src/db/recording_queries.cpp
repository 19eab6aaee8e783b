/*
 * Reads and writes rows of recordings and their tags in two layers. The functions in conn work on
 * a connection they are given; the Task functions move their arguments into a closure and pass it
 * to db.run, and a few short updates live only there. Tags lie in their own tables and are read
 * and written by separate statements. The two insert texts share one column list and one binder,
 * and the update text has to agree with apply_recording_update, which computes the same result in
 * memory.
 */
#include "db/recording_queries.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <random>
#include <unordered_map>

#include <fmt/format.h>

#include "core/random_uuid.hpp"
#include "core/text.hpp"
#include "db/search.hpp"
#include "db/text.hpp"
#include "db/time.hpp"
#include "db/transaction.hpp"

namespace ql::db {

namespace {

// An absent instant stays absent, so the column receives NULL instead of a made-up text.
std::optional<std::string> instant_text(const std::optional<UtcTime>& t) {
  if (!t) return std::nullopt;
  return format_rfc3339_offset(*t);
}

std::string now_text(const Clock& clock) {
  return format_rfc3339_offset(std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.system_now()));
}

// All or nothing: the first row that cannot be decoded ends the call with its error, and the rows
// decoded before it are dropped.
Result<std::vector<Recording>> decode_all(const std::vector<Row>& rows, const Clock& clock) {
  std::vector<Recording> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(QL_TRY(decode_recording_row(row, clock)));
  return out;
}

// The 28 written columns and their parameters, bound by bind_recording_columns.
#define QL_RECORDING_INSERT_COLUMNS                                                                          \
  "recordings ("                                                                                             \
  "id, created_at, visited_at, title, kind, source_app, dictation_tone, recording_origin, "                  \
  "auto_trigger_debug, duration, transcript, audio_path, capture_mode, video_path, video_source_id, "        \
  "video_source_name, storage_dir, folder_id, notes, is_favorite, record_start, record_end, event_id, "      \
  "event_title, event_start_time, event_end_time, event_attendees, meeting_url"                              \
  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "   \
  "?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28)"
// On an id that exists, SQLite deletes the old row and inserts a new one, so columns outside the
// list, such as is_archived, fall back to their defaults.
const char* const kInsertRecording = "INSERT OR REPLACE INTO " QL_RECORDING_INSERT_COLUMNS;
const char* const kInsertNewRecording = "INSERT INTO " QL_RECORDING_INSERT_COLUMNS;
#undef QL_RECORDING_INSERT_COLUMNS

// The values follow the column list one for one, id as ?1 through meeting_url as ?28. A new column
// needs its name, placeholder and value at the same position; two swapped texts would land in the
// wrong columns without an error.
void bind_recording_columns(Statement& st, const Recording& r) {
  st.bind_all(r.id, format_rfc3339_offset(r.created_at), format_rfc3339_offset(r.visited_at), r.title, r.kind,
              r.source_app, r.dictation_tone, r.recording_origin, r.auto_trigger_debug, r.duration, r.transcript,
              r.audio_path, r.capture_mode, r.video_path, r.video_source_id, r.video_source_name, r.storage_dir,
              r.folder_id, r.notes, r.is_favorite, instant_text(r.record_start), instant_text(r.record_end),
              r.event_id, r.event_title, r.event_start_time, r.event_end_time, r.event_attendees, r.meeting_url);
}

// A failed check also gives false, so that insert_new_recording_row reports its insert error and
// does not claim that the row exists.
bool recording_row_exists(Connection& c, std::string_view id) {
  auto st = c.prepare("SELECT 1 FROM recordings WHERE id = ?1");
  if (!st) return false;
  st->bind(1, id);
  auto found = st->step();
  return found && *found;
}

// ?25 and ?26 keep the stored transcript and notes (RecordingKeeps).
const char* const kUpdateRecording =
    "UPDATE recordings SET "
    "visited_at = ?2, title = ?3, kind = ?4, source_app = ?5, dictation_tone = ?6, duration = ?7, "
    "transcript = CASE WHEN ?25 THEN transcript ELSE ?8 END, audio_path = ?9, capture_mode = ?10, "
    "video_path = ?11, video_source_id = ?12, "
    "video_source_name = ?13, storage_dir = ?14, folder_id = ?15, notes = CASE WHEN ?26 THEN notes ELSE ?16 END, "
    "is_favorite = ?17, "
    "record_end = ?18, event_id = ?19, event_title = ?20, event_start_time = ?21, event_end_time = ?22, "
    "event_attendees = ?23, meeting_url = ?24 "
    "WHERE id = ?1";

const char* const kRecordingTags =
    "SELECT t.name FROM recording_tags rt "
    "JOIN tags t ON t.id = rt.tag_id "
    "WHERE rt.recording_id = ?1 "
    "ORDER BY t.name COLLATE NOCASE";

// The order runs over all links at once; list_all_recording_tags groups the rows by recording as
// they arrive, so each group keeps it.
const char* const kAllRecordingTags =
    "SELECT rt.recording_id, t.name FROM recording_tags rt "
    "JOIN tags t ON t.id = rt.tag_id "
    "ORDER BY t.name COLLATE NOCASE";

// One term's condition; every "LIKE ?" binds the term's pattern.
void append_term_group(std::string& sql, bool include_notes_and_transcript) {
  // The placeholders carry no number, so they are filled in text order. ESCAPE makes a backslash
  // in the pattern take a following % or _ literally. The group has 7 placeholders: title, event
  // title, attendees, folder id, participant name, participant e-mail and tag name; notes and
  // transcript make it 9. A field added here changes per_term in list_recordings_filtered too.
  sql += "(r.title LIKE ? ESCAPE '\\' OR ";
  if (include_notes_and_transcript) {
    sql += "r.notes LIKE ? ESCAPE '\\' OR r.transcript LIKE ? ESCAPE '\\' OR ";
  }
  // EXISTS asks only whether a linked participant or tag matches, so a recording with three
  // matching tags still counts once.
  sql +=
      "r.event_title LIKE ? ESCAPE '\\' OR r.event_attendees LIKE ? ESCAPE '\\' OR r.folder_id LIKE ? "
      "ESCAPE '\\' OR EXISTS (\n"
      "    SELECT 1\n"
      "    FROM recording_participants AS rp\n"
      "    JOIN participants AS p ON p.id = rp.participant_id\n"
      "    WHERE rp.recording_id = r.id\n"
      "      AND (p.name LIKE ? ESCAPE '\\' OR p.email LIKE ? ESCAPE '\\')"
      ") OR EXISTS (\n"
      "    SELECT 1\n"
      "    FROM recording_tags AS rt\n"
      "    JOIN tags AS t ON t.id = rt.tag_id\n"
      "    WHERE rt.recording_id = r.id\n"
      "      AND t.name LIKE ? ESCAPE '\\'))";
}

}  // namespace

std::string recording_not_found_message(std::string_view id) { return fmt::format("Recording {} not found", id); }

// Mirrors kUpdateRecording column by column: one that is added to the statement has to be added
// here, or changes_only_title would miss a change to it. `stored` comes by value, so the caller's
// copy stays as it was.
Recording apply_recording_update(Recording stored, const Recording& record, RecordingKeeps keeps) {
  stored.visited_at = record.visited_at;
  stored.title = record.title;
  stored.kind = record.kind;
  stored.source_app = record.source_app;
  stored.dictation_tone = record.dictation_tone;
  stored.duration = record.duration;
  if (!keeps.transcript) stored.transcript = record.transcript;
  stored.audio_path = record.audio_path;
  stored.capture_mode = record.capture_mode;
  stored.video_path = record.video_path;
  stored.video_source_id = record.video_source_id;
  stored.video_source_name = record.video_source_name;
  stored.storage_dir = record.storage_dir;
  stored.folder_id = record.folder_id;
  if (!keeps.notes) stored.notes = record.notes;
  stored.is_favorite = record.is_favorite;
  stored.record_end = record.record_end;
  stored.event_id = record.event_id;
  stored.event_title = record.event_title;
  stored.event_start_time = record.event_start_time;
  stored.event_end_time = record.event_end_time;
  stored.event_attendees = record.event_attendees;
  stored.meeting_url = record.meeting_url;
  stored.tags = record.tags;
  return stored;
}

namespace {

// Tag names as the tag replacement stores them: trimmed, blanks dropped,
// each name once; sorted for comparison.
std::vector<std::string> stored_tag_names(const std::vector<std::string>& names) {
  // Example: {" b ", "a", "", "b"} becomes {"a", "b"}. Case counts, so "Work" and "work" remain
  // two names.
  std::vector<std::string> out;
  for (const auto& raw : names) {
    const std::string_view name = ql::text::trim_white_space(raw);
    if (!name.empty()) out.emplace_back(name);
  }
  // unique drops only neighbouring repeats, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// Builds the row as the update would leave it, puts the old title back and compares the whole.
// Equal titles also give true, since the title itself is never compared.
bool changes_only_title(const Recording& stored, const Recording& record, RecordingKeeps keeps) {
  Recording after = apply_recording_update(stored, record, keeps);
  after.title = stored.title;
  // Tags are compared in stored form because order, padding and repeats do not reach the database:
  // {"b", "a "} equals {"a", "b"}. Taking over the stored list afterwards keeps the exact
  // comparison below from seeing such differences.
  if (stored_tag_names(after.tags) != stored_tag_names(stored.tags)) return false;
  after.tags = stored.tags;
  return after == stored;
}

// The qualifier matters: an unqualified call would find this function itself and recurse without
// end.
std::string new_uuid_v4() { return ql::new_uuid_v4(); }

std::string recordings_search_sql(std::size_t term_count, std::size_t folder_count,
                                  bool include_notes_and_transcript) {
  // The matching rows are chosen first by rowid, reading only the columns
  // the conditions name: without notes and transcript these all lie in
  // idx_recordings_library_search, so the choice never reads a row's
  // record, whose calendar columns come after a transcript of tens of
  // kilobytes. Only the chosen rows are then read whole. Each row is
  // chosen once: no DISTINCT is needed.
  std::string sql = "SELECT found.* FROM recordings AS found WHERE found.rowid IN (SELECT r.rowid FROM recordings AS r "
                    "WHERE (";
  // The outer parenthesis holds terms and folders together as alternatives, the inner one the
  // terms alone. Two terms and one folder give ((term AND term) OR r.folder_id IN (?)), so a
  // listed folder brings in its recordings even when no term matches.
  sql += "(";
  // The constant also keeps the SQL valid, since empty parentheses are not a condition.
  if (term_count == 0) {
    // Every term of an empty list occurs: the condition holds.
    sql += "1";
  }
  for (std::size_t i = 0; i < term_count; ++i) {
    if (i > 0) sql += " AND ";
    append_term_group(sql, include_notes_and_transcript);
  }
  sql += ")";
  if (folder_count > 0) {
    sql += " OR r.folder_id IN (";
    for (std::size_t i = 0; i < folder_count; ++i) {
      if (i > 0) sql += ", ";
      sql += "?";
    }
    sql += ")";
  }
  // The inner order decides which rows survive the limit; the outer one sorts them again, because
  // rows picked through IN come in no promised order. SQLite takes a negative limit as no limit.
  sql += ") ORDER BY r.created_at DESC LIMIT ?) ORDER BY found.created_at DESC";
  return sql;
}

// ---- on a held connection ----

namespace conn {

Result<std::vector<std::string>> get_recording_tags(Connection& c, std::string_view id) {
  auto st = QL_TRY(c.prepare(kRecordingTags));
  st.bind(1, id);
  std::vector<std::string> names;
  for (;;) {
    if (!QL_TRY(st.step())) break;
    names.push_back(st.row().text("name").value_or(""));
  }
  return names;
}

Result<std::optional<Recording>> get_recording(Connection& c, const Clock& clock, std::string_view id) {
  // The row is kept outside the block so that the SELECT statement is gone before the tag query
  // runs on the same connection.
  std::optional<Row> row;
  {
    auto st = QL_TRY(c.prepare("SELECT * FROM recordings WHERE id = ?1"));
    st.bind(1, id);
    if (QL_TRY(st.step())) row = st.row();
  }
  if (!row) return std::optional<Recording>();
  auto recording = QL_TRY(decode_recording_row(*row, clock));
  recording.tags = QL_TRY(get_recording_tags(c, id));
  return std::optional<Recording>(std::move(recording));
}

Result<void> list_all_recording_tags(Connection& c, std::vector<Recording>& recordings) {
  if (recordings.empty()) return {};
  // A short list (a search's page) reads only its own links, through the
  // link table's key; a long one reads every link once.
  Statement st;
  // 200 recordings still get one placeholder each; 201 switch to the statement without an id
  // filter.
  if (recordings.size() <= kIdBatchSize) {
    std::string sql =
        "SELECT rt.recording_id, t.name FROM recording_tags rt JOIN tags t ON t.id = rt.tag_id "
        "WHERE rt.recording_id IN (";
    for (std::size_t i = 0; i < recordings.size(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += ") ORDER BY t.name COLLATE NOCASE";
    st = QL_TRY(c.prepare(sql));
    for (std::size_t i = 0; i < recordings.size(); ++i) st.bind(static_cast<int>(i + 1), recordings[i].id);
  } else {
    st = QL_TRY(c.prepare(kAllRecordingTags));
  }
  std::unordered_map<std::string, std::vector<std::string>> by_id;
  for (;;) {
    if (!QL_TRY(st.step())) break;
    Row row = st.row();
    auto id = row.text("recording_id");
    if (!id) continue;
    by_id[*id].push_back(row.text("name").value_or(""));
  }
  for (auto& r : recordings) {
    // Copied, not moved, so that a recording listed twice gets its tags both times.
    if (auto it = by_id.find(r.id); it != by_id.end()) r.tags = it->second;
  }
  return {};
}

Result<void> write_recording_row(Connection& c, const Recording& r) {
  // Replacing a row through INSERT OR REPLACE removes the old row without
  // running delete triggers, so its full-text entry would stay behind and
  // keep matching the old title. Drop it first, as the delete trigger does
  // (by the row's rowid, by id only for an entry of the triggers' first
  // form); the insert trigger adds the new one. Only when there is a row to
  // replace: the fallback by id scans the index.
  bool exists = false;
  {
    auto st = QL_TRY(c.prepare("SELECT 1 FROM recordings WHERE id = ?1"));
    st.bind(1, r.id);
    exists = QL_TRY(st.step());
  }
  if (exists) {
    // The order of the two deletes counts. The first removes entries by id, but only when no entry
    // with that id sits at the row's rowid; SQLite keeps the CROSS JOIN order, so an empty left
    // side spares the scan. With the second delete run first, that entry would be gone and the
    // scan would run each time. Both look up the old rowid in recordings, so they have to run
    // before the insert.
    for (const char* sql :
         {"DELETE FROM recordings_fts WHERE rowid IN (SELECT f.rowid FROM (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM "
          "recordings_fts WHERE rowid = (SELECT rowid FROM recordings WHERE id = ?1) AND id = ?1)) AS g CROSS JOIN "
          "recordings_fts AS f WHERE f.id = ?1)",
          "DELETE FROM recordings_fts WHERE rowid = (SELECT rowid FROM recordings WHERE id = ?1) AND id = ?1"}) {
      auto st = QL_TRY(c.prepare(sql));
      st.bind(1, r.id);
      QL_TRY(st.execute());
    }
  }
  auto st = QL_TRY(c.prepare(kInsertRecording));
  bind_recording_columns(st, r);
  QL_TRY(st.execute());
  return {};
}

Result<bool> insert_new_recording_row(Connection& c, const Recording& r) {
  auto st = QL_TRY(c.prepare(kInsertNewRecording));
  bind_recording_columns(st, r);
  // The insert is tried first and the id looked up only after a failure, so no other writer can
  // slip in between a check and the insert.
  auto inserted = st.execute();
  if (inserted) return true;
  // The plain INSERT refuses an existing id; any other failure is reported.
  if (recording_row_exists(c, r.id)) return false;
  return std::unexpected(std::move(inserted).error());
}

Result<void> update_recording_row(Connection& c, const Recording& r, RecordingKeeps keeps) {
  auto st = QL_TRY(c.prepare(kUpdateRecording));
  st.bind_all(r.id, format_rfc3339_offset(r.visited_at), r.title, r.kind, r.source_app, r.dictation_tone,
              r.duration, r.transcript, r.audio_path, r.capture_mode, r.video_path, r.video_source_id,
              r.video_source_name, r.storage_dir, r.folder_id, r.notes, r.is_favorite, instant_text(r.record_end),
              r.event_id, r.event_title, r.event_start_time, r.event_end_time, r.event_attendees, r.meeting_url,
              keeps.transcript, keeps.notes);
  const auto changed = QL_TRY(st.execute());
  // SQLite counts a matched row as changed even when the new values equal the old, so 0 means that
  // no row has the id.
  if (changed == 0) return fail(recording_not_found_message(r.id));
  return {};
}

Result<void> replace_recording_tags(Connection& c, std::string_view id, const std::vector<std::string>& names) {
  {
    // The old links go first, so an empty list leaves the recording without tags. The statement
    // removes links only, not the names in tags.
    auto st = QL_TRY(c.prepare("DELETE FROM recording_tags WHERE recording_id = ?1"));
    st.bind(1, id);
    QL_TRY(st.execute());
  }
  if (names.empty()) return {};
  auto insert_tag = QL_TRY(c.prepare("INSERT OR IGNORE INTO tags (id, name) VALUES (?1, ?2)"));
  auto find_tag = QL_TRY(c.prepare("SELECT id FROM tags WHERE name = ?1"));
  auto link = QL_TRY(c.prepare("INSERT OR IGNORE INTO recording_tags (recording_id, tag_id) VALUES (?1, ?2)"));
  for (const auto& raw : names) {
    const std::string_view name = ql::text::trim_white_space(raw);
    if (name.empty()) continue;
    // SQLite refuses new bindings on a statement that was stepped and not reset, hence the reset
    // before each reuse.
    insert_tag.reset();
    // The fresh id is used only when the name is new. For a known name the insert is ignored, and
    // the query below finds the id already stored. {" Work", "Work", " "} adds one link: the
    // second name finds the same tag and its link is ignored, the blank is skipped.
    insert_tag.bind(1, new_uuid_v4()).bind(2, name);
    QL_TRY(insert_tag.execute());

    find_tag.reset();
    find_tag.bind(1, name);
    if (!QL_TRY(find_tag.step())) return fail("no rows returned by a query that expected to return at least one row");
    auto tag_id = find_tag.row().text("id");
    if (!tag_id) return fail("error occurred while decoding column \"id\": expected text");
    // Finish the read before writing with the same connection.
    find_tag.reset();

    link.reset();
    link.bind(1, id).bind(2, *tag_id);
    QL_TRY(link.execute());
  }
  return {};
}

Result<void> set_recording_tags(Connection& c, std::string_view id, const std::vector<std::string>& names) {
  return in_write_transaction(c, [&](Connection& tx) { return replace_recording_tags(tx, id, names); });
}

Result<void> insert_recording(Connection& c, const Recording& r) {
  // Two transactions in turn, since set_recording_tags opens its own. A failed row write returns
  // here, before the tags are touched.
  QL_TRY(in_write_transaction(c, [&](Connection& tx) { return write_recording_row(tx, r); }));
  return set_recording_tags(c, r.id, r.tags);
}

Result<void> update_recording(Connection& c, const Recording& r, RecordingKeeps keeps) {
  // The row goes first: an unknown id fails here, so no links are written for it.
  QL_TRY(update_recording_row(c, r, keeps));
  return set_recording_tags(c, r.id, r.tags);
}

Result<void> delete_recording(Connection& c, std::string_view id) {
  auto st = QL_TRY(c.prepare("DELETE FROM recordings WHERE id = ?1"));
  st.bind(1, id);
  QL_TRY(st.execute());
  return {};
}

Result<void> set_recording_transcript(Connection& c, std::string_view id, std::string_view transcript) {
  auto st = QL_TRY(c.prepare("UPDATE recordings SET transcript = ?2 WHERE id = ?1"));
  st.bind(1, id).bind(2, transcript);
  if (QL_TRY(st.execute()) == 0) return fail(kTranscriptRowUnavailable);
  return {};
}

Result<std::vector<Recording>> list_recordings_filtered(Connection& c, const Clock& clock,
                                                        std::string_view search_text,
                                                        const std::vector<std::string>& extra_folder_ids,
                                                        std::int64_t limit, bool include_notes_and_transcript) {
  // Blank text gives no terms, and so lists the newest recordings of the whole library.
  const auto terms = split_whitespace(search_text);
  const std::string sql = recordings_search_sql(terms.size(), extra_folder_ids.size(), include_notes_and_transcript);
  auto st = QL_TRY(c.prepare(sql));
  // Has to equal the number of placeholders append_term_group writes per term. Two terms, three
  // folders and no notes or transcript: patterns fill 1 to 14, folders 15 to 17, the limit 18.
  const int per_term = include_notes_and_transcript ? 9 : 7;
  int index = 1;
  for (const auto& term : terms) {
    const std::string pattern = like_pattern(term);
    for (int i = 0; i < per_term; ++i) st.bind(index++, pattern);
  }
  for (const auto& folder : extra_folder_ids) st.bind(index++, folder);
  st.bind(index, limit);
  auto rows = QL_TRY(st.query_all());
  return decode_all(rows, clock);
}

Result<void> checkpoint_wal(Connection& c) {
  auto st = QL_TRY(c.prepare("PRAGMA wal_checkpoint(PASSIVE)"));
  QL_TRY(st.query_all());
  return {};
}

}  // namespace conn

// ---- on the pool ----

Task<Result<std::optional<Recording>>> get_recording(const Database& db, std::string id) {
  Clock& clock = db.clock();
  auto work = [id = std::move(id), &clock](Connection& c) { return conn::get_recording(c, clock, id); };
  co_return co_await db.run(std::move(work));
}

Task<Result<std::vector<std::string>>> get_recording_tags(const Database& db, std::string id) {
  auto work = [id = std::move(id)](Connection& c) { return conn::get_recording_tags(c, id); };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> list_all_recording_tags(const Database& db, std::vector<Recording>& recordings) {
  if (recordings.empty()) co_return Result<void>{};
  // The work fills the caller's vector in place, through a reference, so the caller must not touch
  // it before the task completes.
  auto work = [&recordings](Connection& c) { return conn::list_all_recording_tags(c, recordings); };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> insert_recording(const Database& db, Recording recording) {
  auto work = [r = std::move(recording)](Connection& c) { return conn::insert_recording(c, r); };
  co_return co_await db.run(std::move(work));
}

Task<Result<bool>> insert_new_recording(const Database& db, Recording recording) {
  auto work = [r = std::move(recording)](Connection& c) { return conn::insert_new_recording_row(c, r); };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> update_recording(const Database& db, Recording recording, RecordingKeeps keeps) {
  auto work = [r = std::move(recording), keeps](Connection& c) { return conn::update_recording(c, r, keeps); };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> set_recording_tags(const Database& db, std::string id, std::vector<std::string> names) {
  auto work = [id = std::move(id), names = std::move(names)](Connection& c) {
    return conn::set_recording_tags(c, id, names);
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> delete_recording(const Database& db, std::string id) {
  auto work = [id = std::move(id)](Connection& c) { return conn::delete_recording(c, id); };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> archive_recording(const Database& db, std::string id) {
  // Stamped before a connection is borrowed, so archived_at does not include a wait for the pool.
  std::string now = now_text(db.clock());
  auto work = [id = std::move(id), now = std::move(now)](Connection& c) -> Result<void> {
    auto st = QL_TRY(c.prepare("UPDATE recordings SET is_archived = 1, archived_at = ?2 WHERE id = ?1"));
    st.bind(1, id).bind(2, now);
    QL_TRY(st.execute());
    return {};
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> stamp_transcription_metadata(const Database& db, std::string id,
                                                std::optional<std::string> provider,
                                                std::optional<std::string> model,
                                                std::optional<std::string> diarization_mode) {
  auto work = [id = std::move(id), provider = std::move(provider), model = std::move(model),
               mode = std::move(diarization_mode)](Connection& c) -> Result<void> {
    auto st = QL_TRY(c.prepare(
        "UPDATE recordings SET transcription_provider = COALESCE(?2, transcription_provider), "
        "transcription_model = COALESCE(?3, transcription_model), diarization_mode = COALESCE(?4, diarization_mode), "
        "diarization_model = COALESCE(?5, diarization_model) WHERE id = ?1"));
    // NULL makes COALESCE fall through to the stored value. With provider given and model and mode
    // absent, only transcription_provider changes; ?5 is NULL on every call, so diarization_model
    // keeps its value.
    st.bind(1, id).bind(2, provider).bind(3, model).bind(4, mode).bind(5, std::nullopt);
    QL_TRY(st.execute());
    return {};
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> set_recording_transcript(const Database& db, std::string id, std::string transcript) {
  auto work = [id = std::move(id), transcript = std::move(transcript)](Connection& c) {
    return conn::set_recording_transcript(c, id, transcript);
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> set_snippet_transcript(const Database& db, std::string id, std::string transcript) {
  std::string now = now_text(db.clock());
  auto work =
      [id = std::move(id), transcript = std::move(transcript), now = std::move(now)](Connection& c) -> Result<void> {
        auto st = QL_TRY(c.prepare(
            "UPDATE recordings SET transcript = ?2, visited_at = ?3 WHERE id = ?1 AND kind = 'snippet'"));
        st.bind(1, id).bind(2, transcript).bind(3, now);
        // An id whose row is of another kind fails the WHERE as well: that row stays as it is, and
        // the caller gets the same error as for a missing one.
        if (QL_TRY(st.execute()) == 0) return fail(kSnippetTranscriptRowUnavailable);
        return {};
      };
  co_return co_await db.run(std::move(work));
}

Task<Result<std::vector<Recording>>> list_recordings_filtered(const Database& db, std::string search_text,
                                                              std::vector<std::string> extra_folder_ids,
                                                              std::int64_t limit, bool include_notes_and_transcript) {
  Clock& clock = db.clock();
  auto work = [text = std::move(search_text), folders = std::move(extra_folder_ids), limit,
                             include_notes_and_transcript, &clock](Connection& c) {
    return conn::list_recordings_filtered(c, clock, text, folders, limit, include_notes_and_transcript);
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> checkpoint_wal(const Database& db) {
  auto work = [](Connection& c) { return conn::checkpoint_wal(c); };
  co_return co_await db.run(std::move(work));
}

}  // namespace ql::db
