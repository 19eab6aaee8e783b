#pragma once
// Removal of the local media of a recording whose direct upload the cloud
// has confirmed, in two durable steps recorded in the part-0 link's
// `local_copy_disposition`:
//
//   "pending"  --mark_link_local_copy_deleting-->  "deleting"
//   "deleting" --mark_link_local_copy_deleted--->  "deleted"
//
// The first step checks and records the decision and touches no file; the
// second deletes the media files, clears the recording's media paths and
// records the outcome. Once "deleting" is written the only way forward is
// to finish, so the pair may simply be called again after an interruption:
// the first call then answers false and the second finishes the removal.
// The recording row stays in the library; only its audio and video go.

#include <filesystem>
#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "recordings/media_purge.hpp"

namespace ql::db {

inline constexpr const char* kLocalRecordingMetadataNotFound = "Local recording metadata was not found";
inline constexpr const char* kLocalRecordingStillFinalizing = "Local recording is still finalizing";
inline constexpr const char* kLocalMediaIncomplete = "Local recording media is not finalized or is already incomplete";
inline constexpr const char* kVerifiedUploadLinkNotFound = "Verified direct upload link was not found";

// The five arguments of both steps.
struct LocalCopyTarget {
  std::filesystem::path storage_root;  // nothing outside it is inspected or deleted
  std::string local_recording_id;      // ?1
  std::string workspace_id;            // ?2
  std::string environment;             // ?3
  std::string cloud_recording_id;      // ?4: the confirmed cloud copy
};

// "pending" -> "deleting" inside one write transaction, after checking that
// the recording row exists, has finished (record_end present) and that its
// media is complete on disk. True when the link moved; false when no synced
// direct-upload link with that cloud id was "pending". Any failure leaves
// the link and the recording as they were.
Task<Result<bool>> mark_link_local_copy_deleting(const Database& db, LocalCopyTarget target);

// Deletes the media of a link at "deleting", then clears audio_path and
// video_path and moves the link to "deleted" in one transaction. False,
// touching nothing, unless the link is synced, has the given cloud id and is
// "deleting"; false also when the link changed while the files were being
// deleted (the paths are cleared then, the link is left as it is). A failed
// purge leaves the link at "deleting" and the paths set.
Task<Result<bool>> mark_link_local_copy_deleted(const Database& db, LocalCopyTarget target);

inline constexpr const char* kLocalMediaNoLongerComplete =
    "Local media is no longer complete; finish deletion instead of marking it kept";

// "pending" -> "kept" inside one write transaction, after checking that the
// recording row exists and its media is still complete on disk (a kept
// copy that lost a file could never be deleted cleanly later). False when
// no synced direct-upload link with that cloud id was "pending". Any
// failure leaves the link as it was.
Task<Result<bool>> mark_link_local_copy_kept(const Database& db, LocalCopyTarget target);

// The purge step, replaceable so tests can act while it runs.
using LocalMediaPurger = std::function<Result<std::size_t>(const recordings::MediaPurgeRequest&)>;
Task<Result<bool>> mark_link_local_copy_deleted(const Database& db, LocalCopyTarget target, LocalMediaPurger purge);

}  // namespace ql::db
