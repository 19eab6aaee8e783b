/*
 * Builds the SQL for the listings and text searches over recordings and runs it through
 * lists_read, which binds the parameters, decodes the rows and, where asked, attaches tags. The
 * listings differ in their condition, order, columns and treatment of tags and unreadable rows.
 * Parameter numbers in the SQL must match the order of the vector, whose first element is bound to
 * ?1. The Database is held by reference, so it must outlive the returned task.
 */
#include "db/library_lists.hpp"

#include <utility>
#include <variant>

#include "db/recording_queries.hpp"

namespace ql::db {

// Leaves out notes and transcript, which can be long; the listings that use SELECT * read them
// too.
const char* const kRecordingListColumns =
    "id, created_at, visited_at, title, kind, source_app, dictation_tone, recording_origin, auto_trigger_debug, "
    "duration, audio_path, capture_mode, video_path, video_source_id, video_source_name, storage_dir, folder_id, "
    "is_favorite, record_start, record_end, event_id, event_title, event_start_time, event_end_time, "
    "event_attendees, meeting_url, is_archived, archived_at, merged_from_ids, split_from_id, "
    "transcription_provider, transcription_model, diarization_mode, diarization_model, cloud_capture_mode";

namespace {

// Rows with a null kind count as recordings. The parentheses keep the OR from taking in the AND
// conditions joined around it.
constexpr const char* kListsRecordingKind = "(kind IS NULL OR kind = 'recording')";

// One parameter of a listing statement.
using ListsParam = std::variant<std::int64_t, std::string>;

// What a row that cannot be decoded does: fail ends the whole listing with its error, skip leaves
// the row out. Errors from the database itself fail the listing either way.
enum class ListsUnreadable { fail, skip };
enum class ListsTags { attach, none };

// Runs `sql` with `params` bound from ?1 and reads every row; then, when
// asked, attaches the tags of all of them with one further statement.
Task<Result<std::vector<Recording>>> lists_read(const Database& db, std::string sql, std::vector<ListsParam> params,
                                                ListsTags tags, ListsUnreadable unreadable = ListsUnreadable::fail) {
  Clock& clock = db.clock();
  auto work = [sql = std::move(sql), params = std::move(params), unreadable,
               &clock](Connection& c) -> Result<std::vector<Recording>> {
    auto st = QL_TRY(c.prepare(sql));
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Visiting picks the bind overload for the type held; SQLite numbers parameters from 1, the
      // vector from 0.
      std::visit([&](const auto& v) { st.bind(static_cast<int>(i + 1), v); }, params[i]);
    }
    std::vector<Recording> out;
    while (QL_TRY(st.step())) {
      auto recording = decode_recording_row(st.row(), clock);
      if (recording) {
        out.push_back(std::move(*recording));
      } else if (unreadable == ListsUnreadable::fail) {
        return std::unexpected(std::move(recording).error());
      }
    }
    return out;
  };
  auto rows = co_await db.run(std::move(work));
  if (!rows) co_return std::unexpected(rows.error());
  if (tags == ListsTags::attach) {
    if (auto tagged = co_await list_all_recording_tags(db, *rows); !tagged) co_return std::unexpected(tagged.error());
  }
  co_return std::move(*rows);
}

// The folder condition with its parameter number; empty for any folder.
std::string lists_folder_condition(const FolderFilter& folder, int parameter) {
  // A non-empty condition ends in AND so that it can stand before the kind condition; scope one
  // with parameter 1 gives "folder_id = ?1 AND ".
  switch (folder.scope) {
    case FolderFilter::Scope::any: return "";
    case FolderFilter::Scope::main: return "folder_id IS NULL AND ";
    case FolderFilter::Scope::one: return "folder_id = ?" + std::to_string(parameter) + " AND ";
  }
  return "";
}

}  // namespace

// "memo" becomes "%memo%", found anywhere in a text; an empty query becomes "%%", which matches
// every text that is not null.
std::string plain_search_pattern(std::string_view query) {
  std::string pattern = "%";
  pattern += query;
  pattern += '%';
  return pattern;
}

// When several recordings share an event the newest is returned, archived or not. No match is an
// empty optional, not an error.
Task<Result<std::optional<Recording>>> get_recording_by_event(const Database& db, std::string event_id) {
  // Named, not temporaries inside co_await: g++ 12 miscompiles a braced list there.
  std::string sql = std::string("SELECT * FROM recordings WHERE event_id = ?1 AND ") + kListsRecordingKind +
                    " ORDER BY created_at DESC LIMIT 1";
  std::vector<ListsParam> params;
  params.emplace_back(std::move(event_id));
  auto found = co_await lists_read(db, std::move(sql), std::move(params), ListsTags::attach);
  if (!found) co_return std::unexpected(found.error());
  if (found->empty()) co_return std::optional<Recording>();
  co_return std::optional<Recording>(std::move(found->front()));
}

// A null is_archived counts as not archived. SQLite takes a negative limit as no limit.
Task<Result<std::vector<Recording>>> list_recordings(const Database& db, std::int64_t limit, std::int64_t offset) {
  return lists_read(db,
                    std::string("SELECT * FROM recordings WHERE ") + kListsRecordingKind +
                        " AND (is_archived IS NULL OR is_archived = 0) ORDER BY created_at DESC LIMIT ?1 OFFSET ?2",
                    {limit, offset}, ListsTags::attach);
}

// Both ends of the range are included, and archived recordings are listed too.
Task<Result<std::vector<Recording>>> list_recordings_created_in(const Database& db, CreatedAtRange range,
                                                                std::int64_t limit) {
  return lists_read(db,
                    std::string("SELECT ") + kRecordingListColumns +
                        " FROM recordings WHERE created_at >= ?1 AND created_at <= ?2 AND " + kListsRecordingKind +
                        " ORDER BY created_at DESC LIMIT ?3",
                    {std::move(range.start), std::move(range.end), limit}, ListsTags::attach);
}

// Takes the range as list_recordings_created_in does, but selects whole rows and leaves tags
// unattached.
Task<Result<std::vector<Recording>>> list_snippets_created_in(const Database& db, CreatedAtRange range,
                                                              std::int64_t limit) {
  return lists_read(db,
                    "SELECT * FROM recordings WHERE created_at >= ?1 AND created_at <= ?2 AND kind = 'snippet' "
                    "ORDER BY created_at DESC LIMIT ?3",
                    {std::move(range.start), std::move(range.end), limit}, ListsTags::none);
}

Task<Result<std::vector<Recording>>> list_recordings_in_folder(const Database& db, FolderFilter folder,
                                                               std::int64_t limit) {
  std::vector<ListsParam> params;
  // The folder id is bound only for scope one, so the limit is ?2 there and ?1 for the other
  // scopes; a fixed number would not fit both.
  if (folder.scope == FolderFilter::Scope::one) params.emplace_back(folder.folder_id);
  params.emplace_back(limit);
  const int limit_parameter = static_cast<int>(params.size());
  return lists_read(db,
                    std::string("SELECT ") + kRecordingListColumns + " FROM recordings WHERE " +
                        lists_folder_condition(folder, 1) + kListsRecordingKind + " ORDER BY created_at DESC LIMIT ?" +
                        std::to_string(limit_parameter),
                    std::move(params), ListsTags::attach);
}

Task<Result<std::vector<Recording>>> search_recordings_by_text(const Database& db, FolderFilter folder,
                                                               std::string query, std::int64_t limit) {
  // Parameters in the order folder id, pattern, limit; one pattern serves
  // all three columns.
  std::vector<ListsParam> params;
  if (folder.scope == FolderFilter::Scope::one) params.emplace_back(folder.folder_id);
  params.emplace_back(plain_search_pattern(query));
  // For scope one the SQL uses ?1 for the folder, ?2 three times for the pattern and ?3 for the
  // limit; otherwise ?1 and ?2. A null column makes its LIKE null, and the row can still match by
  // another column.
  const std::string pattern = "?" + std::to_string(params.size());
  params.emplace_back(limit);
  const std::string limit_parameter = "?" + std::to_string(params.size());
  return lists_read(db,
                    "SELECT * FROM recordings WHERE " + lists_folder_condition(folder, 1) + kListsRecordingKind +
                        " AND (title LIKE " + pattern + " OR notes LIKE " + pattern + " OR transcript LIKE " +
                        pattern + ") ORDER BY created_at DESC LIMIT " + limit_parameter,
                    std::move(params), ListsTags::attach);
}

Task<Result<std::vector<Recording>>> search_snippets_by_text(const Database& db, std::string query,
                                                             std::int64_t limit) {
  return lists_read(db,
                    "SELECT * FROM recordings WHERE kind = 'snippet' AND (title LIKE ?1 OR notes LIKE ?1 OR "
                    "transcript LIKE ?1) ORDER BY created_at DESC LIMIT ?2",
                    {plain_search_pattern(query), limit}, ListsTags::none);
}

// SQLite sorts nulls lowest, so archived rows without an archived_at come last, ordered among
// themselves by created_at.
Task<Result<std::vector<Recording>>> list_archived_recordings(const Database& db, std::int64_t limit,
                                                              std::int64_t offset) {
  return lists_read(db,
                    std::string("SELECT ") + kRecordingListColumns + " FROM recordings WHERE " + kListsRecordingKind +
                        " AND is_archived = 1 ORDER BY archived_at DESC, created_at DESC LIMIT ?1 OFFSET ?2",
                    {limit, offset}, ListsTags::attach);
}

// No kind condition and no limit: favourites of every kind are returned, archived ones included.
// One unreadable row does not hide the rest.
Task<Result<std::vector<Recording>>> list_favorite_recordings(const Database& db) {
  return lists_read(db, "SELECT * FROM recordings WHERE is_favorite = 1 ORDER BY visited_at DESC", {},
                    ListsTags::attach, ListsUnreadable::skip);
}

// The limit applies before decoding: with a limit of 10 and one unreadable row among the ten, 9
// come back.
Task<Result<std::vector<Recording>>> list_recent_recordings(const Database& db, std::int64_t limit) {
  return lists_read(db,
                    std::string("SELECT * FROM recordings WHERE ") + kListsRecordingKind +
                        " ORDER BY visited_at DESC LIMIT ?1",
                    {limit}, ListsTags::attach, ListsUnreadable::skip);
}

// Covers every kind, archived or not, without tags; one unreadable row fails the whole call.
Task<Result<std::vector<Recording>>> list_newest_rows(const Database& db, std::int64_t limit) {
  return lists_read(db, "SELECT * FROM recordings ORDER BY created_at DESC LIMIT ?1", {limit}, ListsTags::none);
}

}  // namespace ql::db
