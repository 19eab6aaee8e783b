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

inline constexpr const char* kUploadSessionUnavailableNote =
    "Upload session URL is unavailable; retrying with a new session";
inline constexpr const char* kSupersededUploadAbortedNote = "Superseded direct upload was aborted";

}  // namespace ql::db
