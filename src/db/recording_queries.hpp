#pragma once
// Queries on the rows of `recordings` and their tags: fetch, write (insert
// or update), delete, archive, transcripts, tag replacement and listing,
// the substring search over the library, and the write-ahead-log
// checkpoint.
//
// Every operation borrows one pooled connection, binds every value as a
// parameter, and fails with the engine's message. A read that finds no row
// gives none, not an error. The `Database` passed by reference must outlive
// the returned task (callers await it at once).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

inline constexpr const char* kTranscriptRowUnavailable = "Recording row was unavailable while saving its transcript";
inline constexpr const char* kSnippetTranscriptRowUnavailable =
    "Snippet row was unavailable while saving its transcript";
// "Recording {} not found" for an update of an id that has no row.
std::string recording_not_found_message(std::string_view id);

// Largest number of ids bound in one IN (...) list by batched statements.
inline constexpr std::size_t kIdBatchSize = 200;

// The recording with its tags, or none when no row has the id.
Task<Result<std::optional<Recording>>> get_recording(const Database& db, std::string id);
// The recording's tag names in case-insensitive name order.
Task<Result<std::vector<std::string>>> get_recording_tags(const Database& db, std::string id);
// Fills `tags` of each recording (names in case-insensitive order) with one
// statement: over the listed recordings' links for a list of at most
// kIdBatchSize, over every link otherwise. An empty list runs no statement;
// a recording without links keeps its list.
// `recordings` must stay alive until the task completes.
Task<Result<void>> list_all_recording_tags(const Database& db, std::vector<Recording>& recordings);

// Writes the whole row, replacing any row with the same id (the columns it
// does not write return to their defaults), then replaces the tags. The
// full-text index is kept in step: a replaced row leaves no entry behind.
Task<Result<void>> insert_recording(const Database& db, Recording recording);
// Writes a new row without tags through a plain INSERT. Gives false, and
// changes nothing, when a row with the id already exists: a new recording
// never replaces an earlier one.
Task<Result<bool>> insert_new_recording(const Database& db, Recording recording);
// Updates the mutable columns of an existing row (visited_at, title, kind,
// source_app, dictation_tone, duration, transcript, audio_path,
// capture_mode, the video columns, storage_dir, folder_id, notes,
// is_favorite, record_end and the event columns; never id, created_at,
// record_start, recording_origin, auto_trigger_debug, the archive, merge,
// split and transcription columns), kept columns excepted, then replaces
// the tags. No row with the id: fails with "Recording {id} not found" and
// changes nothing.
Task<Result<void>> update_recording(const Database& db, Recording recording, RecordingKeeps keeps = {});
// The row `stored` as update_recording(record, keeps) would leave it (same
// id assumed): the updated columns and the tag list taken from `record`,
// kept columns and everything else from `stored`. Touches nothing.
Recording apply_recording_update(Recording stored, const Recording& record, RecordingKeeps keeps);
// True when update_recording(record, keeps) would change nothing of
// `stored` but its title: the same updated columns, kept ones aside, and
// the same tag names once trimmed, blanks dropped and repeats merged.
bool changes_only_title(const Recording& stored, const Recording& record, RecordingKeeps keeps);
// Replaces the recording's tag links in one transaction: names trimmed,
// blank names skipped, one link per distinct name; tags matched by exact
// name. On failure nothing changes.
Task<Result<void>> set_recording_tags(const Database& db, std::string id, std::vector<std::string> names);

// Removes the row; its links and full-text entry go with it. A missing row
// is no error.
Task<Result<void>> delete_recording(const Database& db, std::string id);
// Marks the row archived now. A missing row is no error.
Task<Result<void>> archive_recording(const Database& db, std::string id);
// Records what the recording `id` is transcribed with: each of
// `transcription_provider`, `transcription_model` and `diarization_mode`
// takes the given value and keeps its stored one where none is given;
// `diarization_model` never changes. A missing row changes nothing and is
// no error.
Task<Result<void>> stamp_transcription_metadata(const Database& db, std::string id,
                                                std::optional<std::string> provider,
                                                std::optional<std::string> model,
                                                std::optional<std::string> diarization_mode);
// Fails with kTranscriptRowUnavailable when no row has the id.
Task<Result<void>> set_recording_transcript(const Database& db, std::string id, std::string transcript);
// Also stamps visited_at. Fails with kSnippetTranscriptRowUnavailable when
// no snippet row has the id.
Task<Result<void>> set_snippet_transcript(const Database& db, std::string id, std::string transcript);

// The library's substring search. A recording matches when every white-
// space separated term occurs (ASCII case-insensitively) in its title,
// event title, attendees, folder id, a participant's name or e-mail, a tag
// name, and, when asked, its notes or transcript; or when its folder is one
// of `extra_folder_ids`. Newest created first, at most `limit` rows, tags
// not filled.
Task<Result<std::vector<Recording>>> list_recordings_filtered(const Database& db, std::string search_text,
                                                              std::vector<std::string> extra_folder_ids,
                                                              std::int64_t limit, bool include_notes_and_transcript);

// "PRAGMA wal_checkpoint(PASSIVE)": copies what it can without waiting.
Task<Result<void>> checkpoint_wal(const Database& db);

// The same operations on a connection the caller already holds. Blocking.
// insert_recording, update_recording and set_recording_tags open their own
// write transactions and must not run inside another one; the rest, and
// the *_row / replace_* pieces, run inside the caller's transaction if any.
namespace conn {

Result<std::optional<Recording>> get_recording(Connection& c, const Clock& clock, std::string_view id);
Result<std::vector<std::string>> get_recording_tags(Connection& c, std::string_view id);
Result<void> list_all_recording_tags(Connection& c, std::vector<Recording>& recordings);
Result<void> insert_recording(Connection& c, const Recording& r);
Result<void> update_recording(Connection& c, const Recording& r, RecordingKeeps keeps = {});
Result<void> set_recording_tags(Connection& c, std::string_view id, const std::vector<std::string>& names);
// The row write of insert_recording (full-text entry included), no tags.
Result<void> write_recording_row(Connection& c, const Recording& r);
Result<bool> insert_new_recording_row(Connection& c, const Recording& r);
// The row update of update_recording, no tags; fails when no row has the id.
Result<void> update_recording_row(Connection& c, const Recording& r, RecordingKeeps keeps = {});
// The statements of set_recording_tags, without a transaction of their own.
Result<void> replace_recording_tags(Connection& c, std::string_view id, const std::vector<std::string>& names);
Result<void> delete_recording(Connection& c, std::string_view id);
Result<void> set_recording_transcript(Connection& c, std::string_view id, std::string_view transcript);
Result<std::vector<Recording>> list_recordings_filtered(Connection& c, const Clock& clock,
                                                        std::string_view search_text,
                                                        const std::vector<std::string>& extra_folder_ids,
                                                        std::int64_t limit, bool include_notes_and_transcript);
Result<void> checkpoint_wal(Connection& c);

}  // namespace conn

// The statement text of the substring search for `term_count` terms and
// `folder_count` extra folder ids (exposed for tests and the bench).
// Parameters: each term's pattern once per searched field, then the folder
// ids, then the limit.
std::string recordings_search_sql(std::size_t term_count, std::size_t folder_count,
                                  bool include_notes_and_transcript);

// A new random (version 4) UUID, 36 lower-case characters with hyphens.
std::string new_uuid_v4();

}  // namespace ql::db
