// Decides what happens to the local copy of a recording once its upload is verified: keep it or
// remove it. A decision is checked against the link row, then applied by conditional row changes;
// when a change reports that it did nothing, the row is read again to find the answer. Before a
// pending copy is removed, and when pending prompts are listed, the cloud is asked how many bytes
// it holds, and a short count turns the upload into a lost one. The cloud side is passed in as a
// set of functions, and an empty one switches that step off.
#define QL_LOG_TARGET "quillory_recorder_lib::upload::upload_retention"
#include "upload/upload_retention.hpp"

#include <fmt/format.h>

#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/local_copy_disposition.hpp"
#include "db/recording_queries.hpp"
#include "recordings/storage_preferences.hpp"
#include "upload/local_upload_source.hpp"
#include "upload/upload_resume.hpp"

namespace ql::upload {

namespace fs = std::filesystem;

namespace {

// Tries the stored folder, then the folder of the audio file, then that of the video. A bare file
// name such as "a.m4a" has no parent and is passed over.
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
  // Reads the row anew, so a decision that another caller completed in the meantime counts as
  // success. A row that could still take the decision gives kUploadChangedWhileResolving.
  auto check = co_await check_retention_decision(db, std::move(target), action);
  if (!check) co_return std::unexpected(check.error());
  if (check->already_done) co_return Result<void>{};
  co_return fail(kUploadChangedWhileResolving);
}

}  // namespace

// Gives the folder that contains the recording's own folder. With id "42", "/rec/42/" becomes
// "/rec/42" and then "/rec"; "/rec/misc" does not end in the id and is returned as it is.
fs::path purge_base_folder(const std::optional<db::Recording>& recording, const fs::path& storage_root) {
  if (!recording) return storage_root;
  auto folder = retained_recording_folder(*recording);
  if (!folder) return storage_root;
  // "a/b/" names b.
  if (!folder->has_filename()) folder = folder->parent_path();
  if (folder->filename() == recording->id) {
    auto parent = folder->parent_path();
    // A relative folder that is just the id has no parent, so the storage root takes its place.
    return parent.empty() ? storage_root : parent;
  }
  return *folder;
}

Task<Result<bool>> is_screen_recording(const db::Database& db, std::string local_recording_id) {
  auto recording = co_await db::get_recording(db, std::move(local_recording_id));
  if (!recording) co_return std::unexpected(recording.error());
  // An unknown recording is an error, not "false", so a caller cannot take it for one that may be
  // removed.
  if (!*recording) co_return fail(kLocalRecordingNotFound);
  co_return (*recording)->capture_mode == "screen";
}

// Compares the link with the decision and changes nothing. The result says whether the decision
// was already carried out, which lets a repeated request succeed.
Task<Result<RetentionCheck>> check_retention_decision(const db::Database& db, RetentionTarget target,
                                                      RetentionAction action) {
  auto link = co_await db::get_upload_link(db, {target.local_recording_id, target.workspace_id, target.environment});
  if (!link) co_return std::unexpected(link.error());
  if (!*link) co_return fail(kRetentionLinkNotFound);
  const db::CloudRecordingLink& l = **link;
  // Only an uploaded link that is synced and has a non-blank cloud id counts as verified.
  if (!l.cloud_recording_id || text::is_blank(*l.cloud_recording_id) || l.source != db::kLinkSourceUpload ||
      l.sync_status != "synced") {
    co_return fail(kUploadNotVerified);
  }
  // The decision was made about one particular cloud copy; if the link now names another, it must
  // not be applied to that one.
  if (*l.cloud_recording_id != target.cloud_recording_id) co_return fail(kVerifiedRecordingChanged);
  if (!l.local_copy_disposition) co_return fail(kNoPendingDecision);
  const std::string& d = *l.local_copy_disposition;
  // Keeping is possible only from "pending". Once the row says "deleting" or "deleted" it falls
  // through to kDecisionAlreadyResolved.
  if (action == RetentionAction::keep) {
    if (d == "pending") co_return RetentionCheck{false, d};
    if (d == "kept") co_return RetentionCheck{true, d};
  } else {
    // "deleting" is accepted so that an interrupted removal can be finished; "kept" is refused.
    if (d == "pending" || d == "deleting") co_return RetentionCheck{false, d};
    if (d == "deleted") co_return RetentionCheck{true, d};
  }
  co_return fail(kDecisionAlreadyResolved);
}

// The functions hold the cloud services by reference, so those must outlive the result; the
// recovery store is shared and the target copied. Without a recovery store or a known environment
// name all three stay empty, and confirm_cloud_copy() then lets the decision through.
RetentionCloud retention_cloud(const cloud::CloudServices& cloud, std::shared_ptr<UploadRecoveryStore> recovery,
                               const RetentionTarget& target) {
  RetentionCloud out;
  const auto environment = cloud::parse_environment_name(target.environment);
  if (!recovery || !environment) return out;
  out.ask = [&cloud, recovery, target, environment = *environment](
                std::string upload_id) -> Task<std::optional<Result<HeldCopy>>> {
    const UploadRecoveryKey key{target.environment, target.workspace_id, std::move(upload_id)};
    // Both reads share one trip to a blocking worker, since load() may wait for the credential
    // store.
    auto kept = co_await run_blocking(cloud.runtime, [recovery, key] {
      return std::pair(recovery->load(key), recovery->declared_size(key));
    });
    auto& [url, size] = kept;
    if (!url) co_return std::optional<Result<HeldCopy>>(std::unexpected(url.error()));
    // Without both the URL and the size there is nothing to compare. The empty answer differs from
    // an error: confirm_cloud_copy() accepts the first and refuses on the second.
    if (!*url || !size) co_return std::nullopt;
    auto held = co_await probe_held_bytes(cloud.cloud_client(environment), **url, *size);
    if (!held) co_return std::optional<Result<HeldCopy>>(std::unexpected(held.error()));
    co_return std::optional<Result<HeldCopy>>(HeldCopy{*held, *size});
  };
  out.forget = [&cloud, recovery, target](std::string upload_id) -> Task<void> {
    co_await run_blocking(cloud.runtime, [recovery, key = UploadRecoveryKey{target.environment, target.workspace_id,
                                                                          std::move(upload_id)}] {
      recovery->clear(key);
    });
  };
  out.lost = announce_lost_copy(cloud.events);
  return out;
}

// The event bus is held by reference and must outlive the returned function.
std::function<void(const std::string&)> announce_lost_copy(EventBus& events) {
  return [&events](const std::string& local_recording_id) {
    (void)events.emit("recording-updated", EventBus::Payload{{"id", local_recording_id}});
  };
}

// Succeeds when the copy is whole or the question cannot be put at all. It fails when the cloud
// could not answer, or when the count differs from the declared size.
Task<Result<void>> confirm_cloud_copy(const db::Database& db, const RetentionTarget& target,
                                      const std::string& upload_id, const RetentionCloud& cloud) {
  if (!cloud.ask) co_return Result<void>{};
  auto answer = co_await cloud.ask(upload_id);
  if (!answer) co_return Result<void>{};
  // No answer proves nothing about the copy, so the link stays as it is and the same decision can
  // be tried again.
  if (!*answer) {
    QL_WARN("[Upload]", "Kept the local media of {}: the cloud could not be asked ({})", target.local_recording_id,
            answer->error().message);
    co_return fail(kCloudCopyUnconfirmed);
  }
  const auto [held, size] = **answer;
  // With 1000 bytes declared, 1000 held passes; 0 gives kCloudCopyMissing and 600 the incomplete
  // text with both numbers.
  if (held == size) co_return Result<void>{};
  const std::string reason =
      held == 0 ? std::string(kCloudCopyMissing) : fmt::format(fmt::runtime(kCloudCopyIncomplete), held, size);
  QL_WARN("[Upload]", "Kept the local media of {}: the cloud holds {} of its {} bytes", target.local_recording_id,
          held, size);
  auto lost = co_await db::mark_verified_upload_lost(
      db, {target.local_recording_id, target.workspace_id, target.environment}, target.cloud_recording_id, reason);
  if (!lost) co_return std::unexpected(lost.error());
  // The recovery data is dropped and the change announced only when the row was really marked as
  // lost. The caller gets the reason either way.
  if (*lost) {
    if (cloud.forget) co_await cloud.forget(upload_id);
    if (cloud.lost) cloud.lost(target.local_recording_id);
  }
  co_return fail(reason);
}

Task<Result<std::vector<db::VerifiedUploadRetentionEntry>>> list_pending_verified_upload_retention(
    const db::Database& db, std::string workspace_id, std::string environment, RetentionCloud cloud) {
  auto links = co_await db::list_pending_retention_links(db, std::move(workspace_id), std::move(environment));
  if (!links) co_return std::unexpected(links.error());
  std::vector<db::VerifiedUploadRetentionEntry> out;
  for (auto& entry : *links) {
    auto recording = co_await db::get_recording(db, entry.local_recording_id);
    if (!recording) co_return std::unexpected(recording.error());
    // One link without its recording fails the whole list instead of being left out.
    if (!*recording) co_return fail(kLocalRecordingNotFound);
    // Screen recordings get no prompt, in line with resolve_verified_upload_retention(), which
    // refuses to remove their sources.
    if ((*recording)->capture_mode == "screen") continue;
    if (entry.local_copy_disposition == "pending" && cloud.ask) {
      // The prompt is raised again only for a copy the cloud still holds
      // whole; one it lost becomes a failed upload, offered again. A cloud
      // that cannot be asked now leaves the prompt: its Delete asks again.
      const RetentionTarget target{entry.local_recording_id, entry.workspace_id, entry.environment,
                                   entry.cloud_recording_id};
      auto link = co_await db::get_upload_link(db, {target.local_recording_id, target.workspace_id,
                                                    target.environment});
      if (!link) co_return std::unexpected(link.error());
      // A link without a session id cannot be asked about and is listed as it is.
      if (*link && (*link)->recording_upload_id) {
        auto confirmed = co_await confirm_cloud_copy(db, target, *(*link)->recording_upload_id, cloud);
        // Only kCloudCopyUnconfirmed keeps the entry in the list; any other failure leaves it out.
        if (!confirmed && confirmed.error().message != kCloudCopyUnconfirmed) continue;
      }
    }
    out.push_back(std::move(entry));
  }
  co_return out;
}

// A removal goes from "pending" through "deleting" to "deleted", and keeping is a single step.
// Repeating a finished decision succeeds without touching the row again.
Task<Result<void>> resolve_verified_upload_retention(const db::Database& db, SettingsStores& settings,
                                                     RetentionTarget target, RetentionAction action,
                                                     RetentionCloud cloud) {
  auto check = co_await check_retention_decision(db, target, action);
  if (!check) co_return std::unexpected(check.error());
  if (check->already_done) co_return Result<void>{};

  // Only removal is barred for screen recordings; keeping their sources is allowed.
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

  auto link = co_await db::get_upload_link(db, {target.local_recording_id, target.workspace_id, target.environment});
  if (!link) co_return std::unexpected(link.error());
  if (!*link) co_return fail(db::kVerifiedUploadLinkNotFound);
  // Kept in a named local because its coroutine reads the captures from this object while
  // suspended. It does nothing when the link has no session or no forget function was given.
  const auto forget = [&cloud, session = (*link)->recording_upload_id]() -> Task<void> {
    if (cloud.forget && session) co_await cloud.forget(*session);
  };

  if (action == RetentionAction::keep) {
    auto kept = co_await db::mark_link_local_copy_kept(db, local_copy_target(base, target));
    if (!kept) co_return std::unexpected(kept.error());
    if (*kept) {
      // With the decision settled, the stored URL and declared size are no longer needed for
      // asking the cloud.
      co_await forget();
      co_return Result<void>{};
    }
    co_return co_await answer_from_link(db, std::move(target), action);
  }

  // A link already at 'deleting' skips the first step: this finishes an
  // interrupted deletion, which the cloud was asked about before it began.
  if ((*link)->local_copy_disposition == std::optional<std::string>("pending")) {
    if (const auto& session = (*link)->recording_upload_id) {
      // Must come before the row moves to "deleting", since a later call that finds that state
      // does not ask the cloud again.
      if (auto confirmed = co_await confirm_cloud_copy(db, target, *session, cloud); !confirmed)
        co_return std::unexpected(confirmed.error());
    }
    auto deciding = co_await db::mark_link_local_copy_deleting(db, local_copy_target(base, target));
    if (!deciding) co_return std::unexpected(deciding.error());
  }
  // Reached both from a fresh decision and from a link that was already at "deleting".
  auto deleted = co_await db::mark_link_local_copy_deleted(db, local_copy_target(base, target));
  if (!deleted) co_return std::unexpected(deleted.error());
  if (*deleted) {
    // Comes only after the deletion is recorded; until then the recovery data must remain, because
    // a retry from "pending" asks the cloud with it.
    co_await forget();
    co_return Result<void>{};
  }
  co_return co_await answer_from_link(db, std::move(target), action);
}

}  // namespace ql::upload
