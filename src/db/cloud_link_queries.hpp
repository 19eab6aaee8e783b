#pragma once
// Queries on `cloud_recording_links` (the ties between a local recording
// and its cloud copies) and the delete of a persisted capture claim.
//
// Each operation is one statement on a pooled connection, so every guard is
// evaluated together with its write. A guard that does not hold is not an
// error: the reads give none and the writes report false.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/links.hpp"

namespace ql::db {

// The key of a recording's links in one workspace and environment; bound
// as ?1, ?2, ?3 in every link statement.
struct LinkKey {
  std::string local_recording_id;
  std::string workspace_id;
  std::string environment;
};

// The recording's link that has a cloud recording id, else any, the highest
// part number first; none when it has no link.
Task<Result<std::optional<CloudRecordingLink>>> latest_cloud_link(const Database& db, LinkKey key);
// Every link of the workspace in the environment (both compared exactly),
// latest updated_at first (as stored text), then the higher part number;
// no limit.
Task<Result<std::vector<CloudRecordingLink>>> list_cloud_links(const Database& db, std::string workspace_id,
                                                               std::string environment);
// The direct-upload link of part 0 (source "upload"), or none.
Task<Result<std::optional<CloudRecordingLink>>> get_upload_link(const Database& db, LinkKey key);

// Writes part 0 unless the user released it: a released link refuses
// writes whose source is the outside SDK's ("dazize") or the capture
// coordination's ("canonical_capture"), except that the SDK may still
// write when the user enabled desktop capture on it. Other sources always
// write. A missing cloud recording id keeps the stored one. True when a row
// was written; false (with a debug line) when refused.
Task<Result<bool>> upsert_cloud_link_unless_released(const Database& db, LinkKey key,
                                                     std::optional<std::string> cloud_recording_id, std::string source,
                                                     std::string sync_status, std::optional<std::string> last_error);
// Writes a link of any part for the outside SDK, without guard.
Task<Result<void>> insert_sdk_cloud_link(const Database& db, LinkKey key, std::int64_t part_number,
                                         std::string cloud_recording_id, std::string sync_status);
// Marks the direct-upload link "processing" while `upload_id` still owns it
// and it is not synced or being aborted.
Task<Result<bool>> set_link_processing(const Database& db, LinkKey key, std::string upload_id,
                                       std::optional<std::string> note);
// Frees the direct-upload link from `upload_id` ("failed") unless synced, so
// the next attempt starts a new session.
Task<Result<bool>> release_upload_session_for_retry(const Database& db, LinkKey key, std::string upload_id);
// Clears the part-0 link's session `upload_id` (any source); an
// "abort_pending" link becomes "aborted".
Task<Result<bool>> clear_superseded_upload(const Database& db, LinkKey key, std::string upload_id);

// True when the claim row existed and was deleted.
Task<Result<bool>> delete_capture_claim(const Database& db, std::string workspace_id, std::string environment,
                                        std::string claim_id);

// ---- The direct upload's statements (upload_link_queries.cpp). Every one
// is a single conditional statement on part 0 of the key: a write that
// changes no row means another task owns the row, and the caller reads it
// again rather than overwrite it. No upload writer changes a 'synced' row.

// Claims part 0 for a new direct upload ('uploading', no ids): a missing
// row, or one without a session that is neither a shared capture's nor
// uploading, processing or synced; or a claim without a cloud id left for
// more than 6 hours. False: another upload or a capture owns it.
Task<Result<bool>> claim_upload_link(const Database& db, LinkKey key);
// Binds the claimed row to the cloud recording and the server session; false
// when the row names another recording or session, or is not an unsynced
// upload.
Task<Result<bool>> bind_upload_session_link(const Database& db, LinkKey key, std::string cloud_recording_id,
                                            std::string upload_id);
// A claim that failed before a session existed becomes 'error'.
Task<Result<bool>> record_upload_failure(const Database& db, LinkKey key, std::string error);
// An upload that ended with `error` while its row still holds session
// `upload_id` as "uploading" or "processing" keeps the row and the session
// (the next attempt resumes or releases it) and gets the error in place of
// any the row held: the row says why the latest attempt failed, and nothing
// reads it as an upload that still runs. False when the row moved on
// (synced, aborted, another session).
Task<Result<bool>> record_held_session_failure(const Database& db, LinkKey key, std::string upload_id,
                                               std::string error);
// A retry going on with the row's session `upload_id` ("uploading" or
// "processing"): the row's error from the attempt before is cleared, so the
// row reads as an upload that runs until this attempt says how it ended.
// False when the row moved on.
Task<Result<bool>> mark_upload_session_resumed(const Database& db, LinkKey key, std::string upload_id);

// The text an upload row gets when the program that ran its upload ended
// before it finished.
inline constexpr const char* kUploadInterrupted =
    "The upload stopped before it finished when Quillory closed. Upload again to go on.";
// At start, before any upload of this run: the "uploading" or "processing"
// upload rows last changed before `started` (Unix seconds) that carry no
// error belonged to an upload of an earlier run, which no longer runs. They
// get kUploadInterrupted as their error, so nothing reads them as in
// progress; a bare claim (no cloud recording, no session) also becomes
// "error", which the next Upload takes over at once (a row with a session
// is resumed by it). Gives how many rows changed.
Task<Result<std::int64_t>> mark_interrupted_uploads(const Database& db, std::int64_t started);
// The session's row becomes 'synced' with the verified cloud id and the
// initial local-copy disposition ('kept' or 'pending').
Task<Result<bool>> mark_link_synced(const Database& db, LinkKey key, std::string upload_id,
                                    std::string cloud_recording_id, std::string disposition);
// A synced upload whose local copy still waits for the user's decision,
// found by the cloud to lack bytes after all: 'failed' with `reason`, no
// session and no decision, so the next upload starts afresh. The one
// exception to "no upload writer changes a 'synced' row".
Task<Result<bool>> mark_verified_upload_lost(const Database& db, LinkKey key, std::string cloud_recording_id,
                                             std::string reason);
// The session's row takes the cloud's terminal phase and loses its session.
Task<Result<bool>> record_upload_phase_failure(const Database& db, LinkKey key, std::string upload_id,
                                               std::string status, std::string message);
// Every part-0 row of the session: a direct upload's becomes
// 'abort_pending'; other sources only get a new updated_at.
Task<Result<bool>> mark_upload_abort_pending(const Database& db, LinkKey key, std::string upload_id);
// Whether the session still owns the direct-upload row and is not being
// aborted.
Task<Result<bool>> upload_session_is_current(const Database& db, LinkKey key, std::string upload_id);
// The rows with a session that wait for a server abort: direct uploads at
// 'abort_pending' and every shared-capture row; oldest change first, at
// most kPendingAbortBatch.
inline constexpr std::size_t kPendingAbortBatch = 64;
Task<Result<std::vector<CloudRecordingLink>>> list_pending_upload_aborts(const Database& db, std::string workspace_id,
                                                                         std::string environment);
// Takes a shared capture's row (any status, no session) back for a local
// upload: source 'upload', 'error', no cloud id, released by the user.
Task<Result<bool>> release_shared_link_for_local_upload(const Database& db, LinkKey key, std::string message);
// The same for an unsynced canonical-capture row only; user_desktop_capture
// is left as it is.
Task<Result<bool>> release_canonical_link_for_local_upload(const Database& db, LinkKey key, std::string message);
// A released 'pending' upload row when the key has none; an existing upload
// row only gets its release time (kept when already set).
Task<Result<bool>> insert_pending_local_upload_link(const Database& db, LinkKey key, std::string message);
// Which shared captures a local upload may take back: the canonical
// capture's unsynced row only, or the outside SDK's too.
enum class LocalReleaseScope { canonical_only, any_shared };
// Takes the key's part 0 back for a local upload: releases the shared row
// the scope names, or else adds a released 'pending' upload row; true when
// no shared capture is left on the key. One write transaction: a capture
// heartbeat that wrote the canonical row between a release that found no
// row and the insert would otherwise leave the link shared.
Task<Result<bool>> take_link_for_local_upload(const Database& db, LinkKey key, std::string message,
                                              LocalReleaseScope scope);
// True when no shared capture (canonical or the outside SDK's) has part 0.
Task<Result<bool>> no_shared_capture_link(const Database& db, LinkKey key);
// The verified direct uploads of the workspace whose local copy still
// waits for a decision ('pending' or 'deleting'), least recently changed
// first, with the recording's title.
Task<Result<std::vector<VerifiedUploadRetentionEntry>>> list_pending_retention_links(const Database& db,
                                                                                     std::string workspace_id,
                                                                                     std::string environment);

// The queue of server sessions whose local recovery data goes once they are
// a day old and no unsynced link uses them (the periodic audio clean-up
// works it off). Its users create it on demand.
inline constexpr const char* kUploadCleanupTableSql =
    "CREATE TABLE IF NOT EXISTS audio_upload_cleanup (workspace_id TEXT NOT NULL, environment TEXT NOT NULL, "
    "upload_id TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY(workspace_id, "
    "environment, upload_id))";
// Queues a session once (a second insert is a no-op).
Task<Result<void>> queue_upload_cleanup(const Database& db, std::string workspace_id, std::string environment,
                                        std::string upload_id);

inline constexpr const char* kUploadSessionUnavailableNote =
    "Upload session URL is unavailable; retrying with a new session";
inline constexpr const char* kSupersededUploadAbortedNote = "Superseded direct upload was aborted";
inline constexpr const char* kSupersededUploadWaitingNote = "Superseded direct upload is waiting for server abort";

}  // namespace ql::db
