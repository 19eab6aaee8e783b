#pragma once
// The local copy of a verified upload: the list of uploads whose copy still
// waits for the user's decision, and the decision itself (keep or delete).
// Every decision names the cloud recording the user saw; a link that has
// changed since (another cloud recording, another decision, no longer
// synced) is never acted on. Keep is one write transaction that first takes
// the database's write lock; delete is the two durable steps of
// db/local_copy_disposition.hpp, so a delete interrupted between them is
// finished by the next delete.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_services.hpp"
#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "db/recording.hpp"
#include "upload/upload_recovery_store.hpp"

namespace ql::upload {

enum class RetentionAction { keep, remove };

inline constexpr const char* kRetentionLinkNotFound = "Verified Quillory upload link was not found";
inline constexpr const char* kUploadNotVerified = "Quillory upload is not verified yet";
inline constexpr const char* kVerifiedRecordingChanged = "The verified Quillory recording changed";
inline constexpr const char* kNoPendingDecision =
    "This upload predates local-copy retention and has no pending decision";
inline constexpr const char* kDecisionAlreadyResolved = "The local-copy decision was already resolved";
inline constexpr const char* kScreenSourcesKept =
    "Screen recording source files are kept because the upload does not back up every original audio and camera "
    "source.";
inline constexpr const char* kUploadChangedWhileResolving =
    "The verified upload changed while resolving local retention";

// The folder inside which a recording's media may be deleted, and against
// which they are checked. Its folder F is storage_dir, else the folder of
// audio_path, else that of video_path. F named exactly by the recording's
// id gives F's parent (a recording in a project folder outside the storage
// root is purged there, not refused as outside the root); F named otherwise
// gives F; no row or no F gives `storage_root`. The automatic deletion after
// a verified upload uses the same base, so both reach the same files.
std::filesystem::path purge_base_folder(const std::optional<db::Recording>& recording,
                                        const std::filesystem::path& storage_root);

// Whether the recording is a screen recording; kLocalRecordingNotFound
// without a row.
Task<Result<bool>> is_screen_recording(const db::Database& db, std::string local_recording_id);

struct RetentionTarget {
  std::string local_recording_id;
  std::string workspace_id;
  std::string environment;
  std::string cloud_recording_id;  // the one the user decided about
};

// What the link allows: go on (with its disposition), already done, or why
// not.
struct RetentionCheck {
  bool already_done = false;
  std::string disposition;
};
Task<Result<RetentionCheck>> check_retention_decision(const db::Database& db, RetentionTarget target,
                                                      RetentionAction action);

inline constexpr const char* kCloudCopyUnconfirmed =
    "Quillory could not be asked whether it still holds this recording, so its local media were kept. Try again "
    "in a moment.";
// {} held, {} uploaded.
inline constexpr const char* kCloudCopyIncomplete =
    "Quillory holds only {} of this recording's {} bytes, so its local media were kept. Upload it again.";
// A session the cloud has no more (dropped, expired, or gone in a reset),
// or one that holds no byte.
inline constexpr const char* kCloudCopyMissing =
    "Quillory no longer holds any of this recording, so its local media were kept. Upload it again.";

// What the cloud's session of a verified upload holds now.
struct HeldCopy {
  std::uint64_t held = 0;
  std::uint64_t size = 0;  // what was uploaded
};
// The cloud asked again before the only local copy goes: `ask` gives none
// when nothing is kept to ask the session with (an upload verified before
// the session's address was kept), else the answer or why there is none;
// `forget` drops what was kept once the decision is carried out or the
// cloud lost the copy; `lost` is told the local recording whose link became
// a failed upload, so that what shows the link reads it again.
struct RetentionCloud {
  std::function<Task<std::optional<Result<HeldCopy>>>(std::string upload_id)> ask;
  std::function<Task<void>(std::string upload_id)> forget;
  std::function<void(const std::string& local_recording_id)> lost;
};

// What tells the pages that a recording's link became a failed upload:
// "recording-updated" {id} on `events`, as a page's own change of a
// recording is told.
std::function<void(const std::string& local_recording_id)> announce_lost_copy(EventBus& events);

// The cloud's side for the link's environment: the session's address and
// size from `recovery`, asked over the environment's cloud client; a lost
// copy is announced on the record's bus.
RetentionCloud retention_cloud(const cloud::CloudServices& cloud, std::shared_ptr<UploadRecoveryStore> recovery,
                               const RetentionTarget& target);

// Asks `cloud` where the session `upload_id` of the verified upload stands,
// right before its only local copy goes. Done when the cloud holds every
// byte, or when there is nothing to ask with (the verification at the
// upload's end stands). kCloudCopyUnconfirmed when it cannot be asked, the
// link left as it is. When it holds fewer bytes, or has no such session,
// it holds less than the user would lose: the link becomes 'failed' with
// kCloudCopyIncomplete (kCloudCopyMissing for none), which is also the
// failure, so that the upload is offered again.
Task<Result<void>> confirm_cloud_copy(const db::Database& db, const RetentionTarget& target,
                                      const std::string& upload_id, const RetentionCloud& cloud);

// The verified uploads of the workspace whose local copy waits ('pending'
// or 'deleting'), least recently changed first, screen recordings left out.
// A 'pending' one whose session `cloud` finds short of bytes, or does not
// have, becomes a failed upload (as a Delete would find it) and is left out
// too; one the cloud cannot be asked about now stays listed. Fails as a
// whole when a listed recording cannot be read.
Task<Result<std::vector<db::VerifiedUploadRetentionEntry>>> list_pending_verified_upload_retention(
    const db::Database& db, std::string workspace_id, std::string environment, RetentionCloud cloud = {});

// Carries out the user's decision; done also when it was already carried
// out. A Delete first asks `cloud` where the session stands
// (confirm_cloud_copy): nothing is deleted unless the cloud holds it whole,
// and its failure is the answer.
Task<Result<void>> resolve_verified_upload_retention(const db::Database& db, SettingsStores& settings,
                                                     RetentionTarget target, RetentionAction action,
                                                     RetentionCloud cloud = {});

}  // namespace ql::upload
