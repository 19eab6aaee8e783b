// Settles a recording's cloud playback in one pass: the backend's answer decides which of two
// paths runs. With cloud data, the recording's own link is written first, then its fragments, and
// the sync event goes out last, depending on that first write. Without it, the canonical capture
// lookup may replace the answer, and failing that, the recovery check may flag it for local
// upload. Both paths address rows by recording, workspace and environment, so neither runs without
// a selected workspace. Only the backend request and the parsing of its reply can fail the call.
#define QL_LOG_TARGET "quillory_recorder_lib::dazize_desktop::sdk_playback"
#include "dazize_desktop/sdk_playback.hpp"

#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "dazize_desktop/canonical_capture.hpp"
#include "dazize_desktop/recording_backend.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/links.hpp"
#include "db/sqlite.hpp"

namespace ql::dazize_desktop {
namespace {

// Part 0 is the recording's own link, and fragments carry other numbers. A released link stops
// counting here while its status is uploading, processing or synced.
constexpr std::string_view kLocalCaptureOverride = R"(SELECT EXISTS (
    SELECT 1
    FROM cloud_recording_links
    WHERE local_recording_id = ?1
      AND workspace_id = ?2
      AND environment = ?3
      AND part_number = 0
      AND user_released_at IS NOT NULL
      AND sync_status NOT IN ('uploading', 'processing', 'synced')
))";

// ?5 is the SDK's link source.
constexpr std::string_view kConvertStaleSdkLink = R"(UPDATE cloud_recording_links
SET source = 'upload',
    sync_status = 'error',
    last_error = ?4,
    updated_at = CURRENT_TIMESTAMP
WHERE local_recording_id = ?1
  AND workspace_id = ?2
  AND environment = ?3
  AND part_number = 0
  AND source = ?5
  AND cloud_recording_id IS NULL
  AND recording_upload_id IS NULL
  AND sync_status IN ('pending', 'processing', 'error', 'failed')
  AND EXISTS (
      SELECT 1
      FROM recordings
      WHERE recordings.id = ?1
        AND recordings.record_end IS NOT NULL
        AND datetime(recordings.record_end) <= datetime('now', '-30 minutes')
  )
  AND NOT EXISTS (
      SELECT 1
      FROM cloud_recording_links AS linked
      WHERE linked.local_recording_id = ?1
        AND linked.workspace_id = ?2
        AND linked.environment = ?3
        AND linked.cloud_recording_id IS NOT NULL
  ))";

// Describes exactly the row that the conversion leaves behind, down to its error text. As soon as
// a later step changes the status or error, or fills in a cloud or upload id, the row no longer
// matches.
constexpr std::string_view kEarlierConversion = R"(SELECT EXISTS (
    SELECT 1
    FROM cloud_recording_links
    WHERE local_recording_id = ?1
      AND workspace_id = ?2
      AND environment = ?3
      AND part_number = 0
      AND source = 'upload'
      AND sync_status = 'error'
      AND cloud_recording_id IS NULL
      AND recording_upload_id IS NULL
      AND last_error = ?4
))";

// For log lines only: the value abc prints as Some("abc"), an absent one as None.
std::string playback_optional_text(const std::optional<std::string>& value) {
  return value ? fmt::format("Some(\"{}\")", *value) : std::string("None");
}

// The key is copied into the work, but `sql` stays a view, so its text must outlive the queued
// run; the callers pass constants of this file. `with_text` must be true exactly for a statement
// that has a ?4, because it alone binds that slot.
Task<Result<bool>> exists_query(const db::Database& db, std::string_view sql, const db::LinkKey& key, bool with_text) {
  auto work = [sql, key, with_text](db::Connection& c) -> Result<bool> {
    auto st = QL_TRY(c.prepare(sql));
    st.bind_all(key.local_recording_id, key.workspace_id, key.environment);
    if (with_text) st.bind(4, kLocalUploadRecoveryText);
    if (!QL_TRY(st.step())) return false;
    // SELECT EXISTS yields one integer, 0 or 1. A missing row or a value of another type reads as
    // false rather than as an error.
    const auto row = st.row();
    const auto* v = std::get_if<std::int64_t>(&row.at(0));
    return v && *v != 0;
  };
  co_return co_await db.run(std::move(work));
}

// Returns the number of rows changed. The age test compares both times through datetime(): a
// recording that ended at 10:00:00 qualifies from 10:30:00 on, and one without an end never does.
// One fragment with a cloud id in this workspace and environment is enough to block the
// conversion.
Task<Result<std::int64_t>> convert_stale_sdk_link(const db::Database& db, const db::LinkKey& key) {
  auto work = [key](db::Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare(kConvertStaleSdkLink));
    st.bind_all(key.local_recording_id, key.workspace_id, key.environment, kLocalUploadRecoveryText,
                db::kLinkSourceDazize);
    return st.execute();
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace

Task<void> check_local_upload_recovery(const db::Database& db, std::string local_recording_id,
                                       std::string workspace_id, std::string environment,
                                       cloud::DazizeDesktopPlaybackResponse& answer) {
  // The recording id is copied, not moved like the other two, because the log lines below still
  // need it.
  const db::LinkKey key{local_recording_id, std::move(workspace_id), std::move(environment)};
  auto released = co_await exists_query(db, kLocalCaptureOverride, key, false);
  if (released && *released) {
    answer.fallback_to_local_upload = true;
    co_return;
  }
  // A failed read of the override does not end the check; the conversion below can still decide.
  if (!released)
    QL_WARN("[DazizeDesktop]", "failed to read the local-capture override for {}: {}", local_recording_id,
            released.error().message);
  auto converted = co_await convert_stale_sdk_link(db, key);
  if (!converted) {
    QL_WARN("[DazizeDesktop]", "failed to evaluate local upload recovery for {}: {}", local_recording_id,
            converted.error().message);
    co_return;
  }
  // Zero rows has two meanings: the link never qualified, or an earlier call already converted it
  // and its source no longer matches. The second query tells them apart, so the fallback is
  // offered again on repeated playback requests.
  if (*converted == 0) {
    auto earlier = co_await exists_query(db, kEarlierConversion, key, true);
    if (!earlier) {
      QL_WARN("[DazizeDesktop]", "failed to evaluate local upload recovery for {}: {}", local_recording_id,
              earlier.error().message);
      co_return;
    }
    if (!*earlier) co_return;
  }
  answer.fallback_to_local_upload = true;
  QL_WARN("[DazizeDesktop]", "cloud capture never linked; allowing preserved local upload for {}", local_recording_id);
}

Task<Result<cloud::DazizeDesktopPlaybackResponse>> get_playback(const cloud::CloudServices& cloud,
                                                                std::shared_ptr<const db::Database> db,
                                                                std::string local_recording_id) {
  nlohmann::ordered_json body{{"localRecordingId", local_recording_id}};
  auto text = co_await post_recording_backend(cloud, kPlaybackPath, body.dump());
  if (!text) co_return fail(text.error().message());
  auto read = ::ql::json::read<cloud::DazizeDesktopPlaybackResponse>(*text);
  if (!read) co_return fail(cloud::CloudError::parse(read.error().message).message());
  auto answer = std::move(*read);
  QL_INFO("[DazizeDesktop]", "playback: local_recording_id={} interview_id={} status={} asset_present={}",
          local_recording_id, playback_optional_text(answer.interview_id), answer.status, answer.asset_url.has_value());

  // Either sign counts as cloud data: an interview id on the answer itself, or a non-empty list of
  // parts, even if none of those has an id yet.
  const bool cloud_data = answer.interview_id.has_value() || !answer.parts.empty();
  auto workspace = cloud::require_selected_workspace(cloud.settings);
  // Links are stored per workspace, so without a selected one the backend's answer is returned as
  // it came and the database is left alone.
  if (!workspace) co_return answer;
  const std::string environment(cloud::environment_name(cloud::settings_environment(cloud.environment)));
  const db::LinkKey key{local_recording_id, *workspace, environment};

  if (!cloud_data) {
    // There are three outcomes: a capture replaces the backend's answer, an empty result moves on
    // to the recovery check, and an error is logged and then does the same.
    auto canonical = co_await lookup_canonical_capture(cloud, db, local_recording_id, *workspace, environment);
    if (canonical && *canonical) co_return std::move(**canonical);
    if (!canonical)
      QL_WARN("[DazizeDesktop]", "canonical capture lookup failed for {}: {}", local_recording_id,
              canonical.error().message);
    co_await check_local_upload_recovery(*db, local_recording_id, *workspace, environment, answer);
    co_return answer;
  }

  // The asset address decides the status of the recording's link; the status of single parts plays
  // no role in it.
  const std::string link_status = answer.asset_url ? "synced" : "processing";
  auto written = co_await db::upsert_cloud_link_unless_released(*db, key, std::nullopt, db::kLinkSourceDazize,
                                                                link_status, std::nullopt);
  // A successful write that reports false means the user released this link. Returning here keeps
  // fragments and the sync event from bringing the cloud copy back. A failed write, by contrast,
  // goes on to the fragments and only loses the event.
  if (written && !*written) {
    QL_INFO("[DazizeDesktop]", "skipped cloud fragments for {}: the user already chose to record locally",
            local_recording_id);
    co_return answer;
  }
  if (!written) QL_WARN("[DazizeDesktop]", "failed to persist local/cloud link: {}", written.error().message);

  // Captures by reference, so each call has to be awaited before this function returns, as both
  // uses below do. A failed fragment is logged and the remaining ones are still written.
  auto write_fragment = [&](std::int64_t part, std::string cloud_id, std::string status) -> Task<void> {
    auto done = co_await db::insert_sdk_cloud_link(*db, key, part, std::move(cloud_id), std::move(status));
    if (!done) QL_WARN("[DazizeDesktop]", "failed to persist cloud fragment: {}", done.error().message);
  };
  std::optional<std::string> announced = answer.interview_id;
  if (!answer.parts.empty()) {
    for (const auto& part : answer.parts) {
      // A part without an interview id has nothing to link to yet and is skipped.
      if (!part.interview_id) continue;
      co_await write_fragment(part.part_number, *part.interview_id, part.status == "ready" ? "synced" : "processing");
      // The answer's own id takes precedence. Without one, the last part that has an id is
      // announced: parts with ids a, none and b announce b.
      if (!answer.interview_id) announced = part.interview_id;
    }
  } else {
    // With no parts, `cloud_data` can only be true because of the interview id, so it is set here.
    // The single capture is stored as part 1, since part 0 is the recording's link.
    co_await write_fragment(1, *answer.interview_id, link_status);
  }
  // The sync is announced only once the recording's link says so: after a
  // failed link write the front end would show a link the database lacks.
  if (announced && written) {
    nlohmann::ordered_json payload{{"localRecordingId", local_recording_id},
                                   {"workspaceId", *workspace},
                                   {"environment", environment},
                                   {"cloudRecordingId", *announced}};
    (void)cloud.events.emit("quillory-recording-synced", payload);
  }
  co_return answer;
}

}  // namespace ql::dazize_desktop
