#include "upload/upload_retention.hpp"

#include "core/text.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/local_copy_disposition.hpp"
#include "db/recording_queries.hpp"
#include "recordings/storage_preferences.hpp"
#include "upload/local_upload_source.hpp"

namespace ql::upload {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> retained_recording_folder(const db::Recording& r) {
  if (r.storage_dir && !r.storage_dir->empty()) return fs::path(*r.storage_dir);
  for (const auto* media : {&r.audio_path, &r.video_path}) {
    if (!*media || (*media)->empty()) continue;
    auto parent = fs::path(**media).parent_path();
    if (!parent.empty()) return parent;
  }
  return std::nullopt;
}

db::LocalCopyTarget local_copy_target(const fs::path& base, const RetentionTarget& t) {
  return db::LocalCopyTarget{base, t.local_recording_id, t.workspace_id, t.environment, t.cloud_recording_id};
}

// Answers a decision that changed no row from what the link shows now.
Task<Result<void>> answer_from_link(const db::Database& db, RetentionTarget target, RetentionAction action) {
  auto check = co_await check_retention_decision(db, std::move(target), action);
  if (!check) co_return std::unexpected(check.error());
  if (check->already_done) co_return Result<void>{};
  co_return fail(kUploadChangedWhileResolving);
}

}  // namespace

fs::path purge_base_folder(const std::optional<db::Recording>& recording, const fs::path& storage_root) {
  if (!recording) return storage_root;
  auto folder = retained_recording_folder(*recording);
  if (!folder) return storage_root;
  // "a/b/" names b.
  if (!folder->has_filename()) folder = folder->parent_path();
  if (folder->filename() == recording->id) {
    auto parent = folder->parent_path();
    return parent.empty() ? storage_root : parent;
  }
  return *folder;
}

Task<Result<bool>> is_screen_recording(const db::Database& db, std::string local_recording_id) {
  auto recording = co_await db::get_recording(db, std::move(local_recording_id));
  if (!recording) co_return std::unexpected(recording.error());
  if (!*recording) co_return fail(kLocalRecordingNotFound);
  co_return (*recording)->capture_mode == "screen";
}

Task<Result<RetentionCheck>> check_retention_decision(const db::Database& db, RetentionTarget target,
                                                      RetentionAction action) {
  auto link = co_await db::get_upload_link(db, {target.local_recording_id, target.workspace_id, target.environment});
  if (!link) co_return std::unexpected(link.error());
  if (!*link) co_return fail(kRetentionLinkNotFound);
  const db::CloudRecordingLink& l = **link;
  if (!l.cloud_recording_id || text::is_blank(*l.cloud_recording_id) || l.source != db::kLinkSourceUpload ||
      l.sync_status != "synced") {
    co_return fail(kUploadNotVerified);
  }
  if (*l.cloud_recording_id != target.cloud_recording_id) co_return fail(kVerifiedRecordingChanged);
  if (!l.local_copy_disposition) co_return fail(kNoPendingDecision);
  const std::string& d = *l.local_copy_disposition;
  if (action == RetentionAction::keep) {
    if (d == "pending") co_return RetentionCheck{false, d};
    if (d == "kept") co_return RetentionCheck{true, d};
  } else {
    if (d == "pending" || d == "deleting") co_return RetentionCheck{false, d};
    if (d == "deleted") co_return RetentionCheck{true, d};
  }
  co_return fail(kDecisionAlreadyResolved);
}

Task<Result<std::vector<db::VerifiedUploadRetentionEntry>>> list_pending_verified_upload_retention(
    const db::Database& db, std::string workspace_id, std::string environment) {
  auto links = co_await db::list_pending_retention_links(db, std::move(workspace_id), std::move(environment));
  if (!links) co_return std::unexpected(links.error());
  std::vector<db::VerifiedUploadRetentionEntry> out;
  for (auto& entry : *links) {
    auto recording = co_await db::get_recording(db, entry.local_recording_id);
    if (!recording) co_return std::unexpected(recording.error());
    if (!*recording) co_return fail(kLocalRecordingNotFound);
    if ((*recording)->capture_mode == "screen") continue;
    out.push_back(std::move(entry));
  }
  co_return out;
}

Task<Result<void>> resolve_verified_upload_retention(const db::Database& db, SettingsStores& settings,
                                                     RetentionTarget target, RetentionAction action) {
  auto check = co_await check_retention_decision(db, target, action);
  if (!check) co_return std::unexpected(check.error());
  if (check->already_done) co_return Result<void>{};

  if (action == RetentionAction::remove) {
    auto screen = co_await is_screen_recording(db, target.local_recording_id);
    if (!screen) co_return std::unexpected(screen.error());
    if (*screen) co_return fail(kScreenSourcesKept);
  }
  auto root = recordings::ensure_recordings_root(settings);
  if (!root) co_return std::unexpected(root.error());
  auto recording = co_await db::get_recording(db, target.local_recording_id);
  if (!recording) co_return std::unexpected(recording.error());
  const fs::path base = purge_base_folder(*recording, *root);

  if (action == RetentionAction::keep) {
    auto kept = co_await db::mark_link_local_copy_kept(db, local_copy_target(base, target));
    if (!kept) co_return std::unexpected(kept.error());
    if (*kept) co_return Result<void>{};
    co_return co_await answer_from_link(db, std::move(target), action);
  }

  auto link = co_await db::get_upload_link(db, {target.local_recording_id, target.workspace_id, target.environment});
  if (!link) co_return std::unexpected(link.error());
  if (!*link) co_return fail(db::kVerifiedUploadLinkNotFound);
  // A link already at 'deleting' skips the first step: this finishes an
  // interrupted deletion.
  if ((*link)->local_copy_disposition == std::optional<std::string>("pending")) {
    auto deciding = co_await db::mark_link_local_copy_deleting(db, local_copy_target(base, target));
    if (!deciding) co_return std::unexpected(deciding.error());
  }
  auto deleted = co_await db::mark_link_local_copy_deleted(db, local_copy_target(base, target));
  if (!deleted) co_return std::unexpected(deleted.error());
  if (*deleted) co_return Result<void>{};
  co_return co_await answer_from_link(db, std::move(target), action);
}

}  // namespace ql::upload
