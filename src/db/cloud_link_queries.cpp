// Reads and changes rows of cloud_recording_links, and deletes capture claims, by handing the
// database pool one closure with one SQL statement per call. The conditional writes keep their
// guards in the SQL and turn the count of changed rows into true or false, so a refused write and
// an engine failure stay distinct for the caller. Reads of a single link share one SELECT prefix
// and one reader. The updates tied to an upload session share a helper that binds the key as ?1 to
// ?3 and the further values from ?4 on.
#define QL_LOG_TARGET "quillory_recorder_lib::db"
#include "db/cloud_link_queries.hpp"

#include "core/logger.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

namespace {

// An unfinished statement: callers append further conditions, an order and a limit, and the space
// at its end keeps the appended text apart from ?3.
const char* const kSelectLink =
    "SELECT local_recording_id, workspace_id, environment, part_number, "
    "cloud_recording_id, recording_upload_id, source, sync_status, "
    "local_copy_disposition, last_error, "
    "created_at, updated_at "
    "FROM cloud_recording_links "
    "WHERE local_recording_id = ?1 "
    "AND workspace_id = ?2 "
    "AND environment = ?3 ";

// ?8 is the outside SDK's source, ?9 the capture coordination's.
const char* const kUpsertUnlessReleased =
    "INSERT INTO cloud_recording_links ("
    "local_recording_id, workspace_id, environment, part_number, "
    "cloud_recording_id, source, sync_status, last_error, "
    "created_at, updated_at) "
    "SELECT ?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP "
    "WHERE ?5 NOT IN (?8, ?9) "
    "OR NOT EXISTS ("
    "SELECT 1 FROM cloud_recording_links "
    "WHERE local_recording_id = ?1 "
    "AND workspace_id = ?2 "
    "AND environment = ?3 "
    "AND part_number = 0 "
    "AND user_released_at IS NOT NULL "
    "AND NOT (?5 = ?8 AND user_desktop_capture = 1)) "
    "ON CONFLICT(local_recording_id, workspace_id, environment, part_number) DO UPDATE SET "
    "cloud_recording_id = COALESCE(excluded.cloud_recording_id, cloud_recording_links.cloud_recording_id), "
    "source = excluded.source, "
    "sync_status = excluded.sync_status, "
    "last_error = excluded.last_error, "
    "updated_at = CURRENT_TIMESTAMP "
    "WHERE excluded.source NOT IN (?8, ?9) "
    "OR cloud_recording_links.user_released_at IS NULL "
    "OR (excluded.source = ?8 AND cloud_recording_links.user_desktop_capture = 1)";

// ?7 is the outside SDK's source.
const char* const kInsertSdkLink =
    "INSERT INTO cloud_recording_links ("
    "local_recording_id, workspace_id, environment, part_number, "
    "cloud_recording_id, source, sync_status, last_error, "
    "created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?7, ?6, NULL, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
    "ON CONFLICT(local_recording_id, workspace_id, environment, part_number) DO UPDATE SET "
    "cloud_recording_id = excluded.cloud_recording_id, "
    "source = ?7, "
    "sync_status = excluded.sync_status, "
    "last_error = NULL, "
    "updated_at = CURRENT_TIMESTAMP";

// The session id in the condition stops a late report of an older session from changing a row that
// a newer one holds. A row without a session cannot match either, as NULL equals nothing in SQL.
// last_error is set to ?5 even when that is NULL, which clears an earlier error.
const char* const kSetLinkProcessing =
    "UPDATE cloud_recording_links "
    "SET sync_status = 'processing', "
    "last_error = ?5, "
    "updated_at = CURRENT_TIMESTAMP "
    "WHERE local_recording_id = ?1 "
    "AND workspace_id = ?2 "
    "AND environment = ?3 "
    "AND part_number = 0 "
    "AND source = 'upload' "
    "AND recording_upload_id = ?4 "
    "AND sync_status NOT IN ('synced', 'abort_pending', 'aborted')";

// Clearing the session also makes the release a one-time step: a second call with the same upload
// id matches no row. The cloud recording id is left in place.
const char* const kReleaseUploadSession =
    "UPDATE cloud_recording_links "
    "SET recording_upload_id = NULL, "
    "sync_status = 'failed', "
    "last_error = ?5, "
    "updated_at = CURRENT_TIMESTAMP "
    "WHERE local_recording_id = ?1 "
    "AND workspace_id = ?2 "
    "AND environment = ?3 "
    "AND part_number = 0 "
    "AND source = 'upload' "
    "AND recording_upload_id = ?4 "
    "AND sync_status != 'synced'";

// SQLite evaluates every right-hand side of an UPDATE against the row as it was before, so the
// second CASE still sees 'abort_pending' although the first one replaces it. A row at
// 'abort_pending' becomes 'aborted' with the note ?5; a row at 'failed' loses its session but
// keeps its status and error.
const char* const kClearSupersededUpload =
    "UPDATE cloud_recording_links "
    "SET recording_upload_id = NULL, "
    "sync_status = CASE "
    "WHEN sync_status = 'abort_pending' THEN 'aborted' "
    "ELSE sync_status "
    "END, "
    "last_error = CASE "
    "WHEN sync_status = 'abort_pending' "
    "THEN ?5 "
    "ELSE last_error "
    "END, "
    "updated_at = CURRENT_TIMESTAMP "
    "WHERE local_recording_id = ?1 "
    "AND workspace_id = ?2 "
    "AND environment = ?3 "
    "AND part_number = 0 "
    "AND recording_upload_id = ?4";

// Only the first row is read, so a statement that can match several parts has to order them
// itself. No row is a success holding an empty optional, while a row that cannot be decoded is an
// error.
Result<std::optional<CloudRecordingLink>> read_one_link(Connection& c, const std::string& sql, const LinkKey& key) {
  auto st = QL_TRY(c.prepare(sql));
  st.bind(1, key.local_recording_id).bind(2, key.workspace_id).bind(3, key.environment);
  if (!QL_TRY(st.step())) return std::optional<CloudRecordingLink>();
  return std::optional<CloudRecordingLink>(QL_TRY(decode_cloud_recording_link_row(st.row())));
}

// Takes the key and the SQL by value because the coroutine may run on after its caller's objects
// are gone; the closure then takes both over.
Task<Result<std::optional<CloudRecordingLink>>> read_link(const Database& db, LinkKey key, std::string sql) {
  auto work = [key = std::move(key), sql = std::move(sql)](Connection& c) { return read_one_link(c, sql, key); };
  co_return co_await db.run(std::move(work));
}

// Runs one guarded update keyed by ?1..?3 with further values from ?4.
template <class... Args>
Task<Result<bool>> guarded_update(const Database& db, const char* sql, LinkKey key, Args... args) {
  auto work = [sql, key = std::move(key), args...](Connection& c) -> Result<bool> {
    auto st = QL_TRY(c.prepare(sql));
    // The order of the extra arguments is the numbering of the parameters: the first becomes ?4,
    // the second ?5.
    st.bind_all(key.local_recording_id, key.workspace_id, key.environment, args...);
    // SQLite counts a matched row as changed even if the new values equal the old ones, so true
    // means that the guard held.
    return QL_TRY(st.execute()) > 0;
  };
  co_return co_await db.run(std::move(work));
}

// A cloud recording id outranks the part number. With part 0 linked to a cloud recording and part
// 2 not yet, part 0 is chosen; with ids on both, part 2 is. The text is built on the first call
// and shared afterwards.
const std::string& latest_link_sql() {
  static const std::string sql = std::string(kSelectLink) +
                                 "ORDER BY CASE WHEN cloud_recording_id IS NULL THEN 1 ELSE 0 END, "
                                 "part_number DESC "
                                 "LIMIT 1";
  return sql;
}

// Both conditions are needed: part 0 can also be held by a link of another source, and such a link
// counts as no upload link here.
const std::string& upload_link_sql() {
  static const std::string sql = std::string(kSelectLink) +
                                 "AND part_number = 0 "
                                 "AND source = 'upload' "
                                 "LIMIT 1";
  return sql;
}

}  // namespace

Task<Result<std::optional<CloudRecordingLink>>> latest_cloud_link(const Database& db, LinkKey key) {
  return read_link(db, std::move(key), latest_link_sql());
}

Task<Result<std::vector<CloudRecordingLink>>> list_cloud_links(const Database& db, std::string workspace_id,
                                                               std::string environment) {
  auto work = [workspace_id = std::move(workspace_id),
               environment = std::move(environment)](Connection& c) -> Result<std::vector<CloudRecordingLink>> {
    // CURRENT_TIMESTAMP writes year to second in fixed width, so comparing these texts follows
    // time. It has a resolution of one second, so links written in the same second tie and the
    // part number decides.
    auto st = QL_TRY(c.prepare(
        "SELECT local_recording_id, workspace_id, environment, part_number, cloud_recording_id, "
        "recording_upload_id, source, sync_status, local_copy_disposition, last_error, created_at, updated_at "
        "FROM cloud_recording_links WHERE workspace_id = ?1 AND environment = ?2 "
        "ORDER BY updated_at DESC, part_number DESC"));
    st.bind_all(workspace_id, environment);
    std::vector<CloudRecordingLink> out;
    while (QL_TRY(st.step())) out.push_back(QL_TRY(decode_cloud_recording_link_row(st.row())));
    return out;
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<std::optional<CloudRecordingLink>>> get_upload_link(const Database& db, LinkKey key) {
  return read_link(db, std::move(key), upload_link_sql());
}

// The release guard stands twice in the SQL, once on the inserted SELECT and once on the conflict
// update. For a released link without user_desktop_capture, a capture source makes the SELECT give
// no row, so nothing is written and the result is false; with source "upload" the first test
// already holds and the update goes through. An update leaves the upload session and the release
// time untouched, but replaces last_error even with NULL.
Task<Result<bool>> upsert_cloud_link_unless_released(const Database& db, LinkKey key,
                                                     std::optional<std::string> cloud_recording_id, std::string source,
                                                     std::string sync_status, std::optional<std::string> last_error) {
  // The debug line below needs these two values after the key and the source have been moved into
  // the closure, so they are copied first.
  const std::string local_id = key.local_recording_id;
  const std::string written_source = source;
  auto work = [key = std::move(key), cloud_recording_id = std::move(cloud_recording_id),
                                  source = std::move(source), sync_status = std::move(sync_status),
                                  last_error = std::move(last_error)](Connection& c) -> Result<bool> {
    auto st = QL_TRY(c.prepare(kUpsertUnlessReleased));
    st.bind_all(key.local_recording_id, key.workspace_id, key.environment, cloud_recording_id, source, sync_status,
                last_error, kLinkSourceDazize, kLinkSourceCanonicalCapture);
    return QL_TRY(st.execute()) > 0;
  };
  auto written = co_await db.run(std::move(work));
  // Two tests in one: the statement ran, and it changed no row. An engine failure skips the log
  // line and is returned as it is.
  if (written && !*written) {
    QL_DEBUG("[CloudLink]", "kept {} local: refused {} write to a link the user released", local_id, written_source);
  }
  co_return written;
}

// An existing row for the same part is taken over whatever its source or release state: cloud id,
// source and status are replaced and the error is cleared, while a stored upload session id stays.
Task<Result<void>> insert_sdk_cloud_link(const Database& db, LinkKey key, std::int64_t part_number,
                                         std::string cloud_recording_id, std::string sync_status) {
  auto work = [key = std::move(key), part_number, cloud_recording_id = std::move(cloud_recording_id),
                             sync_status = std::move(sync_status)](Connection& c) -> Result<void> {
    auto st = QL_TRY(c.prepare(kInsertSdkLink));
    // The source is bound last because the statement numbers it ?7, although it stands before the
    // status ?6 in the list of values.
    st.bind_all(key.local_recording_id, key.workspace_id, key.environment, part_number, cloud_recording_id,
                sync_status, kLinkSourceDazize);
    // The row count is dropped, since the statement has no condition that could refuse the write.
    QL_TRY(st.execute());
    return {};
  };
  co_return co_await db.run(std::move(work));
}

// False means that the session no longer holds the row or that the row is already synced,
// abort_pending or aborted; the row is then unchanged.
Task<Result<bool>> set_link_processing(const Database& db, LinkKey key, std::string upload_id,
                                       std::optional<std::string> note) {
  return guarded_update(db, kSetLinkProcessing, std::move(key), std::move(upload_id), std::move(note));
}

// A link at 'abort_pending' is released too and becomes 'failed', as 'synced' is the one status
// excluded.
Task<Result<bool>> release_upload_session_for_retry(const Database& db, LinkKey key, std::string upload_id) {
  return guarded_update(db, kReleaseUploadSession, std::move(key), std::move(upload_id),
                        std::string(kUploadSessionUnavailableNote));
}

// Rows of any source match here, unlike in the two updates above, so the session id alone ties the
// call to the right row within the key.
Task<Result<bool>> clear_superseded_upload(const Database& db, LinkKey key, std::string upload_id) {
  return guarded_update(db, kClearSupersededUpload, std::move(key), std::move(upload_id),
                        std::string(kSupersededUploadAbortedNote));
}

// The claim id is matched together with workspace and environment, so the same id in another scope
// stays. Deleting a claim that is already gone gives false and no error, which makes a repeated
// call harmless.
Task<Result<bool>> delete_capture_claim(const Database& db, std::string workspace_id, std::string environment,
                                        std::string claim_id) {
  auto work = [workspace_id = std::move(workspace_id), environment = std::move(environment),
                             claim_id = std::move(claim_id)](Connection& c) -> Result<bool> {
    auto st = QL_TRY(
        c.prepare("DELETE FROM capture_claims WHERE workspace_id = ?1 AND environment = ?2 AND claim_id = ?3"));
    st.bind_all(workspace_id, environment, claim_id);
    return QL_TRY(st.execute()) > 0;
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace ql::db
