#define QL_LOG_TARGET "quillory_recorder_lib::upload::upload_completion"
#include "upload/upload_completion.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/local_copy_disposition.hpp"
#include "db/recording_queries.hpp"
#include "platform/app_settings.hpp"
#include "recordings/storage_preferences.hpp"
#include "upload/upload_retention.hpp"

namespace ql::upload {

namespace {

constexpr const char* kCompletionTag = "[Upload]";

bool is_synced_upload(const db::CloudRecordingLink& l) {
  return l.cloud_recording_id && l.source == db::kLinkSourceUpload && l.sync_status == "synced";
}

// A statement of this session changed no row: the answer comes from the
// row as it is now (`message` unless another session completed it).
Task<Result<std::string>> answer_from_latest(const db::Database& db, db::LinkKey key, std::string message) {
  auto latest = co_await db::latest_cloud_link(db, std::move(key));
  if (!latest) co_return std::unexpected(latest.error());
  if (*latest && is_synced_upload(**latest)) co_return *(*latest)->cloud_recording_id;
  co_return fail(std::move(message));
}

Task<void> clear_recovery(const CompletionParts& parts, const CompletedUpload& u) {
  if (!parts.recovery) co_return;
  co_await run_blocking(parts.runtime, [store = parts.recovery, key = UploadRecoveryKey{u.environment, u.workspace_id,
                                                                                          u.upload_id}] {
    store->clear(key);
  });
}

Task<void> release_recovery_payload(const CompletionParts& parts, const CompletedUpload& u) {
  if (!parts.recovery) co_return;
  co_await run_blocking(parts.runtime, [store = parts.recovery, key = UploadRecoveryKey{u.environment, u.workspace_id,
                                                                                          u.upload_id}] {
    store->release_payload(key);
  });
}

// Whether the link's local copy still waits for the user (a recording that
// is not a screen recording, 'pending' or 'deleting').
Task<bool> decision_waits(const db::Database& db, const db::LinkKey& key) {
  auto screen = co_await is_screen_recording(db, key.local_recording_id);
  if (!screen || *screen) co_return false;
  auto link = co_await db::get_upload_link(db, key);
  if (!link || !*link || !(*link)->local_copy_disposition) co_return false;
  const auto& d = *(*link)->local_copy_disposition;
  co_return d == "pending" || d == "deleting";
}

// Whether the cloud, asked again right before the automatic deletion,
// holds every byte that was sent; when not, says so to the user, and a
// cloud that holds fewer bytes (or no longer has the session) turns the
// link into a failed upload, as the user's own Delete would. A "ready"
// alone is the cloud's word that it processed something, not that it has
// this file: deleting on it alone loses the only copy to a cloud that
// dropped the bytes.
Task<bool> cloud_holds_whole_file(const CompletionParts& parts, const CompletedUpload& u, const std::string& cloud_id) {
  RetentionCloud asked;
  asked.ask = [&u](std::string) -> Task<std::optional<Result<HeldCopy>>> {
    if (!u.held_bytes) co_return std::optional<Result<HeldCopy>>(fail("the cloud could not be asked"));
    auto held = co_await u.held_bytes();
    if (!held) co_return std::optional<Result<HeldCopy>>(std::unexpected(held.error()));
    co_return std::optional<Result<HeldCopy>>(HeldCopy{*held, u.payload_size});
  };
  asked.forget = [&](std::string) -> Task<void> { co_await clear_recovery(parts, u); };
  asked.lost = announce_lost_copy(parts.events);
  auto held = co_await confirm_cloud_copy(parts.db, {u.local_recording_id, u.workspace_id, u.environment, cloud_id},
                                          u.upload_id, asked);
  if (held) co_return true;
  auto recording = co_await db::get_recording(parts.db, u.local_recording_id);
  const std::string title = recording && *recording ? (*recording)->title : std::string("Recording");
  (void)parts.events.emit("recorder-toast",
                          nlohmann::ordered_json{{"level", "warning"},
                                                 {"title", kLocalCopyKeptTitle},
                                                 {"description", fmt::format("\"{}\": {}", title,
                                                                             held.error().message)}});
  co_return false;
}

// Where the session stands before the upload is called verified: empty when
// the cloud holds every byte that was sent, else what the upload ends with
// and whether the session is worth resuming. A cloud that says "ready" for
// a session it holds none of has lost the recording: calling it synced
// would offer the only copy for deletion.
struct HeldCheck {
  std::string failure;  // empty: every byte is held
  bool resumable = false;
};
Task<HeldCheck> check_cloud_holds_upload(const CompletedUpload& u) {
  if (!u.held_bytes) co_return HeldCheck{std::string(kUploadNotConfirmed), true};
  auto held = co_await u.held_bytes();
  if (!held) {
    QL_WARN(kCompletionTag, "Could not ask how much of {} the cloud holds: {}", u.local_recording_id,
            held.error().message);
    co_return HeldCheck{std::string(kUploadNotConfirmed), true};
  }
  if (*held == u.payload_size) co_return HeldCheck{};
  QL_WARN(kCompletionTag, "The cloud reported {} processed but holds {} of its {} bytes", u.local_recording_id, *held,
          u.payload_size);
  co_return HeldCheck{fmt::format(fmt::runtime(kUploadNotHeld), *held, u.payload_size), false};
}

Task<void> delete_automatically(const CompletionParts& parts, const CompletedUpload& u, const std::string& cloud_id) {
  if (!co_await cloud_holds_whole_file(parts, u, cloud_id)) co_return;
  std::string problem;
  if (auto root = recordings::ensure_recordings_root(parts.settings); !root) {
    problem = root.error().message;
  } else {
    auto recording = co_await db::get_recording(parts.db, u.local_recording_id);
    // The same base as the user's own decision, so a recording kept in a
    // project folder outside the storage root is reachable here too.
    const auto base = purge_base_folder(recording && *recording ? std::optional(**recording) : std::nullopt, *root);
    db::LocalCopyTarget target{base, u.local_recording_id, u.workspace_id, u.environment, cloud_id};
    if (auto deciding = co_await db::mark_link_local_copy_deleting(parts.db, target); !deciding) {
      problem = deciding.error().message;
    } else if (auto deleted = co_await db::mark_link_local_copy_deleted(parts.db, target); !deleted) {
      problem = deleted.error().message;
    } else {
      if (*deleted) {
        QL_INFO(kCompletionTag, "Deleted verified upload's local media for {}", u.local_recording_id);
      } else {
        QL_WARN(kCompletionTag, "Local media retention changed before automatic cleanup for {}", u.local_recording_id);
      }
      co_return;
    }
  }
  QL_WARN(kCompletionTag, "Could not delete verified upload's local media: {}", problem);
  co_await prompt_local_retention(parts.db, parts.events, u.local_recording_id, u.workspace_id, u.environment,
                                  cloud_id);
}

Task<void> apply_retention(const CompletionParts& parts, const CompletedUpload& u, const std::string& cloud_id,
                           VerifiedUploadLocalRetention retention) {
  auto screen = co_await is_screen_recording(parts.db, u.local_recording_id);
  // Screen recordings keep their source files and get no prompt.
  if (!screen || *screen) co_return;
  switch (retention) {
    case VerifiedUploadLocalRetention::keep: co_return;
    case VerifiedUploadLocalRetention::ask:
      co_await prompt_local_retention(parts.db, parts.events, u.local_recording_id, u.workspace_id, u.environment,
                                      cloud_id);
      co_return;
    case VerifiedUploadLocalRetention::remove: co_await delete_automatically(parts, u, cloud_id); co_return;
  }
}

}  // namespace

Result<VerifiedUploadLocalRetention> verified_upload_local_retention(SettingsStores& settings) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  const auto stored = store->get(kRetentionSettingKey);
  if (stored && stored->is_string()) {
    const auto& text = stored->get_ref<const std::string&>();
    if (text == "keep") return VerifiedUploadLocalRetention::keep;
    if (text == "delete") return VerifiedUploadLocalRetention::remove;
  }
  return VerifiedUploadLocalRetention::ask;
}

Task<Result<std::string>> complete_direct_upload(CompletionParts parts, CompletedUpload u) {
  const db::LinkKey key{u.local_recording_id, u.workspace_id, u.environment};
  using Kind = UploadProcessingOutcome::Kind;
  // A "ready" naming another recording has not verified this upload's copy:
  // taking it as synced could delete the local media against it.
  if (u.outcome.kind == Kind::completed && !u.expected_cloud_recording_id.empty() &&
      u.outcome.cloud_recording_id != u.expected_cloud_recording_id) {
    QL_WARN(kCompletionTag, "Processing reported recording {} for an upload of {}", u.outcome.cloud_recording_id,
            u.expected_cloud_recording_id);
    u.outcome = UploadProcessingOutcome::failed(kReadyForAnotherRecording);
  }
  switch (u.outcome.kind) {
    case Kind::completed: {
      if (auto check = co_await check_cloud_holds_upload(u); !check.failure.empty()) {
        if (check.resumable) {
          // The row keeps its session: the next upload asks again.
          auto marked = co_await db::set_link_processing(parts.db, key, u.upload_id, check.failure);
          if (!marked) co_return std::unexpected(marked.error());
          if (*marked) co_return fail(std::move(check.failure));
          co_return co_await answer_from_latest(parts.db, key, std::move(check.failure));
        }
        // The session lost the bytes: the next upload opens a new one.
        auto marked =
            co_await db::record_upload_phase_failure(parts.db, key, u.upload_id, "failed", check.failure);
        if (!marked) co_return std::unexpected(marked.error());
        if (*marked) {
          co_await clear_recovery(parts, u);
          co_return fail(std::move(check.failure));
        }
        co_return co_await answer_from_latest(parts.db, key, std::move(check.failure));
      }
      const std::string cloud_id = u.outcome.cloud_recording_id;
      auto retention = verified_upload_local_retention(parts.settings);
      if (!retention) {
        QL_WARN(kCompletionTag, "Could not load local retention preference; asking safely: {}", retention.error().message);
        retention = VerifiedUploadLocalRetention::ask;
      }
      const char* initial = *retention == VerifiedUploadLocalRetention::keep ? "kept" : "pending";
      auto synced = co_await db::mark_link_synced(parts.db, key, u.upload_id, cloud_id, initial);
      if (!synced) co_return std::unexpected(synced.error());
      if (*synced) {
        co_await release_recovery_payload(parts, u);
        (void)parts.events.emit("quillory-recording-synced", EventBus::Payload{{"localRecordingId", u.local_recording_id},
                                                                               {"workspaceId", u.workspace_id},
                                                                               {"environment", u.environment},
                                                                               {"cloudRecordingId", cloud_id}});
        co_await apply_retention(parts, u, cloud_id, *retention);
        // The session's address stays only while a decision waits: the
        // user's Delete asks the cloud again with it.
        if (!co_await decision_waits(parts.db, key)) co_await clear_recovery(parts, u);
        co_return cloud_id;
      }
      auto latest = co_await db::latest_cloud_link(parts.db, key);
      if (!latest) co_return std::unexpected(latest.error());
      if (!*latest) co_return fail(kUploadSessionChanged);
      const auto& row = **latest;
      if ((row.source == db::kLinkSourceCanonicalCapture || row.source == db::kLinkSourceDazize) &&
          u.abort_superseded) {
        co_await u.abort_superseded();
      }
      if (is_synced_upload(row)) co_return *row.cloud_recording_id;
      co_return fail(kUploadSessionChanged);
    }
    case Kind::failed: {
      auto marked = co_await db::set_link_processing(parts.db, key, u.upload_id, u.outcome.message);
      if (!marked) co_return std::unexpected(marked.error());
      // The row keeps its session and its recovery record: the next upload
      // of the recording resumes it.
      if (*marked) co_return fail(u.outcome.message);
      co_return co_await answer_from_latest(parts.db, key, u.outcome.message);
    }
    case Kind::phase_failed: {
      auto marked =
          co_await db::record_upload_phase_failure(parts.db, key, u.upload_id, u.outcome.phase, u.outcome.message);
      if (!marked) co_return std::unexpected(marked.error());
      if (*marked) {
        co_await clear_recovery(parts, u);
        co_return fail(u.outcome.message);
      }
      co_return co_await answer_from_latest(parts.db, key, u.outcome.message);
    }
  }
  co_return fail(kUploadSessionChanged);
}

Task<void> prompt_local_retention(const db::Database& db, EventBus& events, std::string local_recording_id,
                                  std::string workspace_id, std::string environment, std::string cloud_recording_id) {
  auto screen = co_await is_screen_recording(db, local_recording_id);
  if (!screen || *screen) co_return;
  std::string title = "Recording";
  if (auto recording = co_await db::get_recording(db, local_recording_id); recording && *recording)
    title = (*recording)->title;
  std::string disposition = "pending";
  if (auto link = co_await db::get_upload_link(db, {local_recording_id, workspace_id, environment});
      link && *link && (*link)->local_copy_disposition) {
    disposition = *(*link)->local_copy_disposition;
  }
  const db::VerifiedUploadRetentionEntry item{local_recording_id, workspace_id,  environment, cloud_recording_id,
                                              title,              disposition};
  if (auto sent = events.emit("verified-upload-retention-pending", db::retention_entry_to_json(item)); !sent)
    QL_WARN(kCompletionTag, "Failed to emit local retention prompt: {}", sent.error().message);
}

}  // namespace ql::upload
