// The direct upload's statements on `cloud_recording_links` and its
// clean-up queue (declared in cloud_link_queries.hpp). The shared-capture
// sources are bound as parameters, never spelt here, so every statement
// names the same values as the SDK's and the capture code's writers.

#include "db/cloud_link_queries.hpp"
#include "db/sqlite.hpp"
#include "db/transaction.hpp"

namespace ql::db {

namespace {

// Picks the one link row of a recording, workspace and environment. Statements using it keep ?1 to
// ?3 for the key and number their own values from ?4, which is the order changed() and selected()
// bind in. The trailing space matters, since the literals are joined directly to the next "AND".
#define QL_PART0_KEY              \
  "WHERE local_recording_id = ?1 " \
  "AND workspace_id = ?2 "         \
  "AND environment = ?3 "          \
  "AND part_number = 0 "

// Turns an insert into an upsert on the link's four key columns. When a WHERE after the SET list
// is false, SQLite leaves the existing row alone and counts no change, which is how the statements
// below refuse without an error.
#define QL_LINK_CONFLICT "ON CONFLICT(local_recording_id, workspace_id, environment, part_number) DO UPDATE SET "

// ?4 the outside SDK's source, ?5 the canonical capture's. A stale claim is
// one without a cloud recording whose last change is over 6 hours old; it
// is never a synced row, whatever wrote it.
const char* const kClaimUploadLink =
    "INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
    "cloud_recording_id, source, sync_status, last_error, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, 0, NULL, 'upload', 'uploading', NULL, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) " QL_LINK_CONFLICT
    "source = 'upload', sync_status = 'uploading', last_error = NULL, updated_at = CURRENT_TIMESTAMP "
    "WHERE cloud_recording_links.recording_upload_id IS NULL "
    "AND cloud_recording_links.source NOT IN (?4, ?5) "
    "AND (cloud_recording_links.sync_status NOT IN ('uploading', 'processing', 'synced') "
    "OR (cloud_recording_links.cloud_recording_id IS NULL "
    "AND cloud_recording_links.sync_status != 'synced' "
    "AND cloud_recording_links.updated_at < datetime('now', '-6 hours')))";

// ?4 is the cloud recording, ?5 the upload session. Binding the same pair again succeeds, so a
// retry is harmless; a link that holds session "u1" refuses "u2" until its session is cleared.
const char* const kBindUploadSession =
    "INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
    "cloud_recording_id, recording_upload_id, source, sync_status, last_error, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, 0, ?4, ?5, 'upload', 'uploading', NULL, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) " QL_LINK_CONFLICT
    "cloud_recording_id = excluded.cloud_recording_id, recording_upload_id = excluded.recording_upload_id, "
    "source = 'upload', sync_status = 'uploading', last_error = NULL, updated_at = CURRENT_TIMESTAMP "
    "WHERE cloud_recording_links.source = 'upload' "
    "AND cloud_recording_links.sync_status != 'synced' "
    "AND (cloud_recording_links.cloud_recording_id IS NULL OR cloud_recording_links.cloud_recording_id = ?4) "
    "AND (cloud_recording_links.recording_upload_id IS NULL OR cloud_recording_links.recording_upload_id = ?5)";

// Matches just a claim that has neither a cloud recording nor a session yet. Once a session is
// bound, kRecordHeldSessionFailure or kRecordPhaseFailure applies instead.
const char* const kRecordUploadFailure =
    "UPDATE cloud_recording_links SET sync_status = 'error', last_error = ?4, updated_at = CURRENT_TIMESTAMP "
    QL_PART0_KEY
    "AND source = 'upload' AND cloud_recording_id IS NULL AND recording_upload_id IS NULL "
    "AND sync_status = 'uploading'";

// Notes the error but keeps the session and the status, so the same session can be carried on
// later.
const char* const kRecordHeldSessionFailure =
    "UPDATE cloud_recording_links SET last_error = ?5, updated_at = CURRENT_TIMESTAMP " QL_PART0_KEY
    "AND source = 'upload' AND recording_upload_id = ?4 AND sync_status IN ('uploading', 'processing')";

// Clears the note again. With last_error NULL, the link can once more be picked up by
// kMarkInterruptedUploads.
const char* const kMarkUploadSessionResumed =
    "UPDATE cloud_recording_links SET last_error = NULL, updated_at = CURRENT_TIMESTAMP " QL_PART0_KEY
    "AND source = 'upload' AND recording_upload_id = ?4 AND sync_status IN ('uploading', 'processing')";

// The session in ?4 must still be the link's own, so a late finish of a replaced session changes
// nothing. Excluding 'synced' keeps a repeated call from resetting a disposition that has moved on
// since.
const char* const kMarkLinkSynced =
    "UPDATE cloud_recording_links SET cloud_recording_id = ?5, sync_status = 'synced', "
    "local_copy_disposition = ?6, last_error = NULL, updated_at = CURRENT_TIMESTAMP " QL_PART0_KEY
    "AND source = 'upload' AND recording_upload_id = ?4 AND sync_status != 'synced'";

// Dropping the session id is what lets kClaimUploadLink take the row again, provided the status in
// ?5 is not one it treats as busy. The cloud recording id stays, so a later bind has to name the
// same cloud recording.
const char* const kRecordPhaseFailure =
    "UPDATE cloud_recording_links SET recording_upload_id = NULL, sync_status = ?5, last_error = ?6, "
    "updated_at = CURRENT_TIMESTAMP " QL_PART0_KEY
    "AND source = 'upload' AND recording_upload_id = ?4 AND sync_status != 'synced'";

// ?4 the verified cloud recording, ?5 the reason.
const char* const kMarkVerifiedUploadLost =
    "UPDATE cloud_recording_links SET recording_upload_id = NULL, sync_status = 'failed', "
    "local_copy_disposition = NULL, last_error = ?5, updated_at = CURRENT_TIMESTAMP " QL_PART0_KEY
    "AND source = 'upload' AND sync_status = 'synced' AND cloud_recording_id = ?4 "
    "AND local_copy_disposition = 'pending'";

// A link of another source that holds this session keeps its status and error; just its time stamp
// moves, and the row still counts as changed. kPendingUploadAborts finds such rows by their source
// instead of by 'abort_pending'.
const char* const kMarkAbortPending =
    "UPDATE cloud_recording_links SET "
    "sync_status = CASE WHEN source = 'upload' THEN 'abort_pending' ELSE sync_status END, "
    "last_error = CASE WHEN source = 'upload' THEN ?5 ELSE last_error END, "
    "updated_at = CURRENT_TIMESTAMP " QL_PART0_KEY "AND recording_upload_id = ?4";

// The answer is the presence of a row: no match makes selected() return false.
const char* const kUploadSessionCurrent =
    "SELECT 1 FROM cloud_recording_links " QL_PART0_KEY
    "AND source = 'upload' AND recording_upload_id = ?4 "
    "AND sync_status NOT IN ('abort_pending', 'aborted') LIMIT 1";

// ?3 the outside SDK's source, ?4 the canonical capture's.
const char* const kPendingUploadAborts =
    "SELECT local_recording_id, workspace_id, environment, part_number, cloud_recording_id, "
    "recording_upload_id, source, sync_status, local_copy_disposition, last_error, created_at, updated_at "
    "FROM cloud_recording_links WHERE workspace_id = ?1 AND environment = ?2 AND part_number = 0 "
    "AND recording_upload_id IS NOT NULL "
    "AND ((source = 'upload' AND sync_status = 'abort_pending') OR source IN (?3, ?4)) "
    "ORDER BY updated_at ASC LIMIT 64";

// ?5 the canonical capture's source, ?6 the outside SDK's.
const char* const kReleaseSharedLink =
    "UPDATE cloud_recording_links SET source = 'upload', sync_status = 'error', cloud_recording_id = NULL, "
    "user_released_at = CURRENT_TIMESTAMP, user_desktop_capture = 0, last_error = ?4, "
    "updated_at = CURRENT_TIMESTAMP " QL_PART0_KEY "AND source IN (?5, ?6) AND recording_upload_id IS NULL";

// Narrower than kReleaseSharedLink: it takes one source, refuses a synced link and leaves
// user_desktop_capture as it is. Both need a link without an upload session.
const char* const kReleaseCanonicalLink =
    "UPDATE cloud_recording_links SET source = 'upload', sync_status = 'error', cloud_recording_id = NULL, "
    "user_released_at = CURRENT_TIMESTAMP, last_error = ?4, updated_at = CURRENT_TIMESTAMP " QL_PART0_KEY
    "AND source = ?5 AND recording_upload_id IS NULL AND sync_status != 'synced'";

// A new row starts as 'pending' with the message in ?4. An existing upload link keeps its status,
// its error and, through COALESCE, its first release time; a link of another source is left
// untouched.
const char* const kInsertPendingLocalUpload =
    "INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, source, "
    "sync_status, user_released_at, last_error, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, 0, 'upload', 'pending', CURRENT_TIMESTAMP, ?4, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
    QL_LINK_CONFLICT
    "user_released_at = COALESCE(cloud_recording_links.user_released_at, CURRENT_TIMESTAMP), "
    "updated_at = CURRENT_TIMESTAMP WHERE cloud_recording_links.source = 'upload'";

// Gives exactly one row, holding 1 or 0, so the value has to be read; the presence of a row says
// nothing here.
const char* const kNoSharedCaptureLink =
    "SELECT NOT EXISTS (SELECT 1 FROM cloud_recording_links " QL_PART0_KEY "AND source IN (?4, ?5))";

// The inner join leaves out links whose local recording no longer exists. Links already marked
// 'deleting' are listed along with the 'pending' ones, so a removal that did not finish comes up
// again.
const char* const kPendingRetentionLinks =
    "SELECT links.local_recording_id, links.workspace_id, links.environment, links.cloud_recording_id, "
    "recordings.title, links.local_copy_disposition "
    "FROM cloud_recording_links AS links "
    "INNER JOIN recordings "
    "ON recordings.id = links.local_recording_id "
    "WHERE links.workspace_id = ?1 AND links.environment = ?2 AND links.part_number = 0 "
    "AND links.source = 'upload' "
    "AND links.sync_status = 'synced' "
    "AND links.cloud_recording_id IS NOT NULL "
    "AND links.cloud_recording_id != '' "
    "AND links.local_copy_disposition IN ('pending', 'deleting') "
    "ORDER BY links.updated_at ASC";

// ?2 is in Unix seconds; datetime() turns it into the same text form as CURRENT_TIMESTAMP, so
// comparing the texts compares the times. A link with neither a cloud recording nor a session
// becomes 'error'; one that has either keeps its status and just gets the note. An error recorded
// earlier is not overwritten.
const char* const kMarkInterruptedUploads =
    "UPDATE cloud_recording_links SET "
    "sync_status = CASE WHEN cloud_recording_id IS NULL AND recording_upload_id IS NULL THEN 'error' "
    "ELSE sync_status END, last_error = ?1, updated_at = CURRENT_TIMESTAMP "
    "WHERE source = 'upload' AND sync_status IN ('uploading', 'processing') AND last_error IS NULL "
    "AND updated_at < datetime(?2, 'unixepoch')";

const char* const kQueueUploadCleanup =
    "INSERT OR IGNORE INTO audio_upload_cleanup(workspace_id, environment, upload_id) VALUES (?, ?, ?)";

#undef QL_PART0_KEY
#undef QL_LINK_CONFLICT

// Runs one statement keyed by ?1..?3 with further values from ?4; true
// when it changed a row.
template <class... Args>
Task<Result<bool>> changed(const Database& db, const char* sql, LinkKey key, Args... args) {
  auto work = [sql, key = std::move(key), args...](Connection& c) -> Result<bool> {
    auto st = QL_TRY(c.prepare(sql));
    // The extra values start at ?4, so callers must pass them in the statement's numbering: for
    // kClaimUploadLink, kSdk becomes ?4 and kCanonical ?5.
    st.bind_all(key.local_recording_id, key.workspace_id, key.environment, args...);
    // False covers both a missing row and a row whose conditions did not hold; an SQL failure
    // comes back as an error instead.
    return QL_TRY(st.execute()) > 0;
  };
  co_return co_await db.run(std::move(work));
}

// The first column of the first row, as a truth value; false without rows.
template <class... Args>
Task<Result<bool>> selected(const Database& db, const char* sql, LinkKey key, Args... args) {
  auto work = [sql, key = std::move(key), args...](Connection& c) -> Result<bool> {
    auto st = QL_TRY(c.prepare(sql));
    st.bind_all(key.local_recording_id, key.workspace_id, key.environment, args...);
    if (!QL_TRY(st.step())) return false;
    const Row row = st.row();
    // NULL or a value that is not an integer counts as false.
    const auto* answer = row.size() ? std::get_if<std::int64_t>(&row.at(0)) : nullptr;
    return answer && *answer != 0;
  };
  co_return co_await db.run(std::move(work));
}

// Held as std::string so that changed() and selected() deduce that type and copy the text into the
// work.
const std::string kSdk = kLinkSourceDazize;
const std::string kCanonical = kLinkSourceCanonicalCapture;

}  // namespace

// False means the link is taken. An 'uploading' link with no session and no cloud recording is
// refused when last changed 2 hours ago and taken over after 7; one in 'error' without a session
// is taken at once, unless its source is a shared capture.
Task<Result<bool>> claim_upload_link(const Database& db, LinkKey key) {
  return changed(db, kClaimUploadLink, std::move(key), kSdk, kCanonical);
}

Task<Result<bool>> bind_upload_session_link(const Database& db, LinkKey key, std::string cloud_recording_id,
                                            std::string upload_id) {
  return changed(db, kBindUploadSession, std::move(key), std::move(cloud_recording_id), std::move(upload_id));
}

// Skips changed() because it has no link key and reports how many rows were marked. `started` is
// the limit in Unix seconds: links changed at or after it are left alone.
Task<Result<std::int64_t>> mark_interrupted_uploads(const Database& db, std::int64_t started) {
  co_return co_await db.run([started](Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare(kMarkInterruptedUploads));
    st.bind_all(std::string(kUploadInterrupted), started);
    return QL_TRY(st.execute());
  });
}

Task<Result<bool>> record_upload_failure(const Database& db, LinkKey key, std::string error) {
  return changed(db, kRecordUploadFailure, std::move(key), std::move(error));
}

Task<Result<bool>> record_held_session_failure(const Database& db, LinkKey key, std::string upload_id,
                                               std::string error) {
  return changed(db, kRecordHeldSessionFailure, std::move(key), std::move(upload_id), std::move(error));
}

Task<Result<bool>> mark_upload_session_resumed(const Database& db, LinkKey key, std::string upload_id) {
  return changed(db, kMarkUploadSessionResumed, std::move(key), std::move(upload_id));
}

// A disposition of 'pending' or 'deleting' is what makes the link appear in
// list_pending_retention_links.
Task<Result<bool>> mark_link_synced(const Database& db, LinkKey key, std::string upload_id,
                                    std::string cloud_recording_id, std::string disposition) {
  return changed(db, kMarkLinkSynced, std::move(key), std::move(upload_id), std::move(cloud_recording_id),
                 std::move(disposition));
}

Task<Result<bool>> record_upload_phase_failure(const Database& db, LinkKey key, std::string upload_id,
                                               std::string status, std::string message) {
  return changed(db, kRecordPhaseFailure, std::move(key), std::move(upload_id), std::move(status),
                 std::move(message));
}

// Works while the local copy's disposition is still 'pending'; once it is 'deleting', the link
// stays as it is and the result is false.
Task<Result<bool>> mark_verified_upload_lost(const Database& db, LinkKey key, std::string cloud_recording_id,
                                             std::string reason) {
  return changed(db, kMarkVerifiedUploadLost, std::move(key), std::move(cloud_recording_id), std::move(reason));
}

Task<Result<bool>> mark_upload_abort_pending(const Database& db, LinkKey key, std::string upload_id) {
  return changed(db, kMarkAbortPending, std::move(key), std::move(upload_id),
                 std::string(kSupersededUploadWaitingNote));
}

Task<Result<bool>> upload_session_is_current(const Database& db, LinkKey key, std::string upload_id) {
  return selected(db, kUploadSessionCurrent, std::move(key), std::move(upload_id));
}

// Gives at most 64 links, those unchanged for longest first, so a longer queue needs further calls
// after these have been dealt with.
Task<Result<std::vector<CloudRecordingLink>>> list_pending_upload_aborts(const Database& db, std::string workspace_id,
                                                                         std::string environment) {
  auto work = [workspace_id = std::move(workspace_id),
               environment = std::move(environment)](Connection& c) -> Result<std::vector<CloudRecordingLink>> {
    auto st = QL_TRY(c.prepare(kPendingUploadAborts));
    st.bind_all(workspace_id, environment, kSdk, kCanonical);
    // A row that fails to decode ends the listing with its error, and the rows gathered so far are
    // dropped.
    std::vector<CloudRecordingLink> out;
    while (QL_TRY(st.step())) out.push_back(QL_TRY(decode_cloud_recording_link_row(st.row())));
    return out;
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<bool>> release_shared_link_for_local_upload(const Database& db, LinkKey key, std::string message) {
  return changed(db, kReleaseSharedLink, std::move(key), std::move(message), kCanonical, kSdk);
}

Task<Result<bool>> release_canonical_link_for_local_upload(const Database& db, LinkKey key, std::string message) {
  return changed(db, kReleaseCanonicalLink, std::move(key), std::move(message), kCanonical);
}

Task<Result<bool>> insert_pending_local_upload_link(const Database& db, LinkKey key, std::string message) {
  return changed(db, kInsertPendingLocalUpload, std::move(key), std::move(message));
}

// Tries to release a shared link, otherwise makes sure an upload link exists, then checks that no
// shared capture holds the key. A shared link without a session is released and gives true; no
// link at all leads to an insert and true; a shared link that still has a session passes neither
// step and gives false. One transaction keeps other writers out between the steps. False is not an
// error, so it commits too.
Task<Result<bool>> take_link_for_local_upload(const Database& db, LinkKey key, std::string message,
                                              LocalReleaseScope scope) {
  auto work = [key = std::move(key), message = std::move(message), scope](Connection& c) -> Result<bool> {
    return in_write_transaction(c, [&](Connection& tx) -> Result<bool> {
      // The same scope picks the statement here and its values below, and the two must agree: the
      // shared form has six parameters, the canonical one five, and binding a sixth to it would be
      // out of range.
      auto release = scope == LocalReleaseScope::any_shared ? QL_TRY(tx.prepare(kReleaseSharedLink))
                                                            : QL_TRY(tx.prepare(kReleaseCanonicalLink));
      if (scope == LocalReleaseScope::any_shared)
        release.bind_all(key.local_recording_id, key.workspace_id, key.environment, message, kCanonical, kSdk);
      else
        release.bind_all(key.local_recording_id, key.workspace_id, key.environment, message, kCanonical);
      if (QL_TRY(release.execute()) > 0) return true;
      auto insert = QL_TRY(tx.prepare(kInsertPendingLocalUpload));
      insert.bind_all(key.local_recording_id, key.workspace_id, key.environment, message);
      QL_TRY(insert.execute());
      // The insert's row count is not used; this check decides the result, and it sees the insert
      // because it runs in the same transaction.
      auto check = QL_TRY(tx.prepare(kNoSharedCaptureLink));
      check.bind_all(key.local_recording_id, key.workspace_id, key.environment, kSdk, kCanonical);
      if (!QL_TRY(check.step())) return false;
      const Row row = check.row();
      const auto* answer = row.size() ? std::get_if<std::int64_t>(&row.at(0)) : nullptr;
      return answer && *answer != 0;
    });
  };
  co_return co_await db.run(std::move(work));
}

// Also true when the key has no link at all.
Task<Result<bool>> no_shared_capture_link(const Database& db, LinkKey key) {
  return selected(db, kNoSharedCaptureLink, std::move(key), kSdk, kCanonical);
}

Task<Result<std::vector<VerifiedUploadRetentionEntry>>> list_pending_retention_links(const Database& db,
                                                                                     std::string workspace_id,
                                                                                     std::string environment) {
  auto work = [workspace_id = std::move(workspace_id), environment = std::move(environment)](
                  Connection& c) -> Result<std::vector<VerifiedUploadRetentionEntry>> {
    auto st = QL_TRY(c.prepare(kPendingRetentionLinks));
    st.bind_all(workspace_id, environment);
    // As with the pending aborts, one row that cannot be decoded fails the whole list.
    std::vector<VerifiedUploadRetentionEntry> out;
    while (QL_TRY(st.step())) out.push_back(QL_TRY(decode_retention_entry_row(st.row())));
    return out;
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<void>> queue_upload_cleanup(const Database& db, std::string workspace_id, std::string environment,
                                        std::string upload_id) {
  auto work = [workspace_id = std::move(workspace_id), environment = std::move(environment),
               upload_id = std::move(upload_id)](Connection& c) -> Result<void> {
    // Runs before the prepare on each call, because preparing the insert fails while its table
    // does not exist.
    QL_TRY(c.execute_script(kUploadCleanupTableSql));
    auto st = QL_TRY(c.prepare(kQueueUploadCleanup));
    st.bind_all(workspace_id, environment, upload_id);
    // The row count is dropped on purpose: an entry skipped by OR IGNORE still counts as queued.
    QL_TRY(st.execute());
    return {};
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace ql::db
