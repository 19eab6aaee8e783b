#pragma once
// The end of a direct upload: the processing outcome written into the
// recording's link row, and, once the cloud's copy is verified, what the
// user's retention setting says of the local copy (keep it, ask, or delete
// its media). The outcome statements name the upload's session, so a
// session that lost its row (superseded, released, already completed by
// another session) never overwrites it: the step reads the row again and
// answers from it.

#include <functional>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"
#include "upload/upload_recovery_store.hpp"
#include "upload/upload_transfer.hpp"

namespace ql::upload {

enum class VerifiedUploadLocalRetention { ask, keep, remove };

inline constexpr const char* kRetentionSettingKey = "verified_upload_local_retention";
inline constexpr const char* kReadyForAnotherRecording =
    "Quillory finished processing a different recording than this upload's; the local copy was kept";
inline constexpr const char* kLocalCopyKeptTitle = "Local copy kept";
// The upload's end when the cloud, asked after its "ready", holds fewer
// bytes than were sent ({} held, {} sent), or cannot say.
inline constexpr const char* kUploadNotHeld =
    "Quillory reported the upload as processed but holds only {} of its {} bytes. The recording stays on this "
    "device; upload it again.";
inline constexpr const char* kUploadNotConfirmed =
    "Quillory could not confirm that it holds the whole recording. The recording stays on this device; try the "
    "upload again.";
inline constexpr const char* kUploadSessionChanged = "The upload session changed while processing. Please try again.";

// The setting ("ask", "keep" or "delete" in "settings.json"); ask when it
// is missing or not one of the three. The store's text when it cannot be
// opened.
Result<VerifiedUploadLocalRetention> verified_upload_local_retention(SettingsStores& settings);

// What the completion works with.
struct CompletionParts {
  const db::Database& db;
  SettingsStores& settings;
  EventBus& events;
  Runtime& runtime;  // the recovery store's calls block: they run on its pool
  std::shared_ptr<UploadRecoveryStore> recovery;
};

struct CompletedUpload {
  std::string local_recording_id;
  std::string workspace_id;
  std::string environment;
  std::string upload_id;
  UploadProcessingOutcome outcome;
  // Aborts the superseded server session when a shared capture took the
  // row over; empty when the upload is not guarded.
  std::function<Task<void>()> abort_superseded;
  // The cloud recording the session belongs to; a completed outcome naming
  // another counts as failed with kReadyForAnotherRecording. Empty: not
  // checked.
  std::string expected_cloud_recording_id;
  // How many bytes the cloud says the session holds (0 for a session it
  // does not have), asked before a completed outcome makes the link synced
  // and again before automatic deletion removes the only local copy.
  // Anything but `payload_size` fails the upload: with kUploadNotHeld (the
  // session forgotten, the next upload starts afresh) for fewer bytes, with
  // kUploadNotConfirmed (the session kept for a resume) when it cannot be
  // asked or is empty; at the deletion, fewer bytes make the synced link a
  // failed upload (confirm_cloud_copy).
  std::function<Task<Result<std::uint64_t>>()> held_bytes;
  std::uint64_t payload_size = 0;
};

// The cloud recording id, or the failure text the upload ends with.
Task<Result<std::string>> complete_direct_upload(CompletionParts parts, CompletedUpload upload);

// Emits "verified-upload-retention-pending" for a verified upload that is
// not a screen recording. Never fails.
Task<void> prompt_local_retention(const db::Database& db, EventBus& events, std::string local_recording_id,
                                  std::string workspace_id, std::string environment, std::string cloud_recording_id);

}  // namespace ql::upload
