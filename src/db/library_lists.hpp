#pragma once
// The library's listings and plain searches over `recordings`: the page of
// the library, one recording by calendar event, the rows created in a date
// range, the folder listings, the substring searches, the archived list,
// the favourites and the recently visited recordings.
//
// Common rules of every operation here:
//  - One statement for the rows, then (where said) one statement for the
//    tags of all of them (list_all_recording_tags); each borrows its own
//    pooled connection, so a tag change between the two may or may not
//    show. Nothing partial is returned: a failing statement, or a row the
//    recording row reader cannot read, fails the whole call with the
//    engine's or the reader's text (except where a list skips such rows).
//  - Kinds: a recording filter takes kind NULL or 'recording'; a snippet
//    filter takes only 'snippet'.
//  - "Newest first" is created_at descending compared as text (the stored
//    RFC 3339 form in UTC sorts in time order). Rows equal on the ordering
//    keys come in no settled order.
//  - `limit` and `offset` are bound exactly as given: the engine treats a
//    negative LIMIT as no limit and a negative OFFSET as 0.
//  - Listings that read kRecordingListColumns give records with transcript
//    none and notes "" (those columns are not read), which keeps long lists
//    from loading every transcript.
//  - Participants are never loaded: every record's list is empty.
//
// The `Database` passed by reference must outlive the returned task
// (callers await it at once).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording.hpp"

namespace ql::db {

// Every column of `recordings` a Recording has but transcript and notes, as
// a select list ("id, created_at, ...").
extern const char* const kRecordingListColumns;

// The recording (never a snippet; archived or not) whose event_id equals
// `event_id`, with its tags; none when there is none. When several carry
// the event, the newest is given.
Task<Result<std::optional<Recording>>> get_recording_by_event(const Database& db, std::string event_id);

// The library page: recordings that are not archived (is_archived NULL or
// 0), all columns, newest first, LIMIT `limit` OFFSET `offset`; tags
// attached.
Task<Result<std::vector<Recording>>> list_recordings(const Database& db, std::int64_t limit, std::int64_t offset);

// Inclusive bounds on created_at, in the stored text form
// (format_rfc3339_offset of a UTC instant): a row created exactly at
// either bound is included; a start after the end selects nothing.
struct CreatedAtRange {
  std::string start;
  std::string end;
};
// Recordings (archived too) created in the range, kRecordingListColumns,
// newest first, at most `limit`; tags attached.
Task<Result<std::vector<Recording>>> list_recordings_created_in(const Database& db, CreatedAtRange range,
                                                                std::int64_t limit);
// Snippets (archived too) created in the range, all columns, newest first,
// at most `limit`; no tags (every list empty).
Task<Result<std::vector<Recording>>> list_snippets_created_in(const Database& db, CreatedAtRange range,
                                                              std::int64_t limit);

// Which folder a listing or a search covers: a recording is in the main
// folder when its folder_id is NULL, otherwise in the project folder whose
// id equals folder_id exactly.
struct FolderFilter {
  enum class Scope { any, main, one };
  Scope scope = Scope::any;
  std::string folder_id;  // for Scope::one

  static FolderFilter any_folder() { return {}; }
  static FolderFilter main_folder() { return {Scope::main, {}}; }
  static FolderFilter folder(std::string id) { return {Scope::one, std::move(id)}; }
};

// Recordings (archived too) in `folder`, kRecordingListColumns, newest
// first, at most `limit`; tags attached. A folder id no row carries gives
// an empty list.
Task<Result<std::vector<Recording>>> list_recordings_in_folder(const Database& db, FolderFilter folder,
                                                               std::int64_t limit);

// The LIKE pattern of the plain searches: "%" + query + "%", the query used
// as typed (not trimmed, not split, not escaped), so "%" and "_" in it act
// as wildcards and a query of several words must occur as one piece.
std::string plain_search_pattern(std::string_view query);

// Recordings (archived too) in `folder` whose title, notes or transcript
// contain the query (plain_search_pattern, ASCII case-insensitive; a NULL
// column never matches), all columns, newest first, at most `limit`; tags
// attached. An empty query matches every row (every title is text).
Task<Result<std::vector<Recording>>> search_recordings_by_text(const Database& db, FolderFilter folder,
                                                               std::string query, std::int64_t limit);
// Snippets (archived too) matched the same way, all columns, newest first,
// at most `limit`; no tags.
Task<Result<std::vector<Recording>>> search_snippets_by_text(const Database& db, std::string query,
                                                             std::int64_t limit);

// Archived recordings (is_archived 1; never snippets), kRecordingListColumns,
// most recently archived first (archived_at descending, then created_at
// descending, both as text), LIMIT `limit` OFFSET `offset`; tags attached.
Task<Result<std::vector<Recording>>> list_archived_recordings(const Database& db, std::int64_t limit,
                                                              std::int64_t offset);

// Every row marked favourite (is_favorite 1), of any kind and archived or
// not, all columns, latest visited_at first, no limit; tags attached. A row
// the reader cannot read is left out, not an error.
Task<Result<std::vector<Recording>>> list_favorite_recordings(const Database& db);
// Recordings (archived too; never snippets), all columns, latest visited_at
// first, at most `limit`; tags attached; unreadable rows left out.
Task<Result<std::vector<Recording>>> list_recent_recordings(const Database& db, std::int64_t limit);

// The newest rows of the whole table (every kind, archived too), all
// columns, at most `limit`; tags not attached.
Task<Result<std::vector<Recording>>> list_newest_rows(const Database& db, std::int64_t limit);

}  // namespace ql::db
