#define QL_LOG_TARGET "quillory_recorder_lib::dazize_desktop::canonical_capture"
#include "dazize_desktop/canonical_capture.hpp"

#include <algorithm>
#include <cctype>

#include "auth/workspace_context.hpp"
#include "cloud/canonical_records.hpp"
#include "cloud/canonical_transcript.hpp"
#include "cloud/graphql.hpp"
#include "core/logger.hpp"
#include "core/recorder_app.hpp"
#include "core/text.hpp"
#include "dazize_desktop/canonical_adoption.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/sqlite.hpp"
#include "json/uuid.hpp"
#include "recording_core/recording_events.hpp"
#include "workspace/recording_detail.hpp"

namespace ql::dazize_desktop {
namespace {

constexpr std::string_view kSnapshotFields = R"(
    id
    public_id
    name
    meeting_url
    asset_url
    asset_is_audio
    asset_poster_url
    asset_state
    transcript_status
    sentences(order_by: { start_sec: asc }) {
      text
      start_sec
      end_sec
      speaker
    }
    attendees {
      speaker
      person {
        first_name
        last_name
        email
      }
      screen_name {
        name
      }
    }
    calendar_event {
      id
      ical_uid
      title
      start_time
      end_time
      meeting_url
    }
)";

constexpr std::string_view kLinkReleased = R"(SELECT EXISTS (
    SELECT 1
    FROM cloud_recording_links
    WHERE local_recording_id = ?1
      AND workspace_id = ?2
      AND environment = ?3
      AND part_number = 0
      AND user_released_at IS NOT NULL
))";

struct CanonicalLink {
  std::string cloud_recording_id;  // trimmed
  std::string sync_status;
};

// The link when it names a canonical capture with a cloud id.
Task<Result<std::optional<CanonicalLink>>> read_canonical_link(const db::Database& db, const db::LinkKey& key) {
  auto link = co_await db::latest_cloud_link(db, key);
  if (!link) co_return std::unexpected(std::move(link.error()));
  if (!*link || (*link)->source != db::kLinkSourceCanonicalCapture || !(*link)->cloud_recording_id)
    co_return std::nullopt;
  auto id = text::trim_white_space(*(*link)->cloud_recording_id);
  if (id.empty()) co_return std::nullopt;
  co_return CanonicalLink{std::string(id), (*link)->sync_status};
}

Task<Result<bool>> link_released(const db::Database& db, const db::LinkKey& key) {
  auto work = [key](db::Connection& c) -> Result<bool> {
    auto st = QL_TRY(c.prepare(kLinkReleased));
    st.bind_all(key.local_recording_id, key.workspace_id, key.environment);
    if (!QL_TRY(st.step())) return false;
    const auto row = st.row();
    const auto* v = std::get_if<std::int64_t>(&row.at(0));
    return v && *v != 0;
  };
  co_return co_await db.run(std::move(work));
}

bool all_ascii_digits(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::string canonical_snapshot_query(std::string_view operation, std::string_view variable_type,
                                     std::string_view where_field) {
  return fmt::format(
      "\n        query {}($recordingId: {}) {{\n          interview(where: {{ {}: {{ _eq: $recordingId }} }}, limit: "
      "1) {{\n            {}\n          }}\n        }}\n        ",
      operation, variable_type, where_field, kSnapshotFields);
}

Task<Result<std::optional<cloud::DazizeDesktopPlaybackResponse>>> lookup_canonical_capture(
    const cloud::CloudServices& cloud, std::shared_ptr<const db::Database> db, std::string recording_id,
    std::string workspace_id, std::string environment) {
  using Reply = std::optional<cloud::DazizeDesktopPlaybackResponse>;
  const db::LinkKey key{recording_id, workspace_id, environment};
  auto first = co_await read_canonical_link(*db, key);
  if (!first) co_return std::unexpected(std::move(first.error()));
  if (!*first) co_return Reply{};
  // The user chose the local recording: the cloud's copy is not adopted.
  auto released = co_await link_released(*db, key);
  if (!released) co_return std::unexpected(std::move(released.error()));
  if (*released) co_return Reply{};
  const std::string cloud_id = (*first)->cloud_recording_id;

  cloud::CloudWorkspaceContext request{workspace_id, cloud::use_staging_environment(cloud.environment),
                                       cloud::use_local_environment(cloud.environment)};
  auto outcome = co_await auth::resolve_workspace_context(cloud, request);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) co_return Reply{};
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(failed->message);
  const auto context = std::get<cloud::WorkspaceRequestContext>(outcome);

  cloud::GraphQlOperation operation;
  if (all_ascii_digits(cloud_id)) {
    operation.operation_name = std::string(kCanonicalByIdOperation);
    operation.query = canonical_snapshot_query(kCanonicalByIdOperation, "bigint!", "id");
  } else if (::ql::json::Uuid::parse(cloud_id)) {
    operation.operation_name = std::string(kCanonicalByPublicIdOperation);
    operation.query = canonical_snapshot_query(kCanonicalByPublicIdOperation, "uuid!", "public_id");
  } else {
    co_return fail("Recording ID must be a numeric ID or public UUID");
  }
  operation.variables = nlohmann::json{{"recordingId", cloud_id}};
  auto data = co_await cloud.graphql.request<cloud::CanonicalSnapshotGraphQlResponse>(std::move(operation),
                                                                                      cloud::credentials_of(context));
  if (!data) co_return std::unexpected(std::move(data.error()));
  if (data->interview.empty()) co_return Reply{};
  auto raw = std::move(data->interview.front());

  if (auto media = co_await workspace::fetch_recording_media(cloud, context, raw.public_id)) {
    raw.asset_url = media->url;
    raw.asset_poster_url = media->poster_url;
    raw.asset_state = media->status;
    raw.asset_is_audio = media->is_audio;
  }
  const auto snapshot = cloud::canonical_snapshot_to_transcript(std::move(raw));

  auto again = co_await db::latest_cloud_link(*db, key);
  if (!again) co_return std::unexpected(std::move(again.error()));
  if (!*again || (*again)->source != db::kLinkSourceCanonicalCapture || (*again)->cloud_recording_id != cloud_id)
    co_return Reply{};
  const std::string stored_status = (*again)->sync_status;

  const bool asset_ready = snapshot.asset_state == "completed";
  const bool transcript_completed = snapshot.transcript_status == "completed";
  const bool transcript_ready = transcript_completed && !snapshot.segments.empty();
  bool changed = false;
  bool failed = false;
  if (transcript_ready) {
    auto persisted = co_await persist_canonical_transcript(cloud.runtime, db, recording_id, snapshot);
    if (!persisted) {
      failed = true;
      QL_WARN("[DazizeDesktop]", "failed to persist canonical transcript for {}: {}", recording_id,
              persisted.error().message);
    } else if (*persisted) {
      changed = true;
    }
  }
  if (asset_ready) {
    auto hydrated = co_await hydrate_canonical_metadata(*db, recording_id, workspace_id, environment, cloud_id, snapshot);
    if (!hydrated) {
      failed = true;
      QL_WARN("[DazizeDesktop]", "failed to hydrate canonical metadata for {}: {}", recording_id,
              hydrated.error().message);
    } else if (*hydrated == MetadataOutcome::lost) {
      co_return Reply{};
    } else if (*hydrated == MetadataOutcome::applied) {
      changed = true;
    }
  }
  if (changed)
    recording_core::emit_processing_event(RecorderApp{cloud.runtime, cloud.events, cloud.settings}, "recording-processing-finished",
                          recording_id, "quillory", recording_core::ProcessingResult::succeeded());

  const bool synced = asset_ready && transcript_completed && !failed;
  const std::string wanted = synced ? "synced" : "processing";
  if (wanted != stored_status) {
    auto written = co_await db::upsert_cloud_link_unless_released(*db, key, std::nullopt,
                                                                  db::kLinkSourceCanonicalCapture, wanted, std::nullopt);
    if (!written) {
      QL_WARN("[DazizeDesktop]", "failed to advance canonical link state: {}", written.error().message);
    } else if (*written && synced) {
      // Announced only once the row says so.
      nlohmann::ordered_json payload{{"localRecordingId", recording_id},
                                     {"workspaceId", workspace_id},
                                     {"environment", environment},
                                     {"cloudRecordingId", cloud_id}};
      (void)cloud.events.emit("quillory-recording-synced", payload);
    }
  }
  QL_INFO("[DazizeDesktop]",
          "canonical capture resolved: local_recording_id={} interview_id={} asset_ready={} transcript_ready={}",
          recording_id, snapshot.id, asset_ready, transcript_ready);

  cloud::DazizeDesktopPlaybackResponse reply;
  reply.interview_id = snapshot.id;
  reply.asset_url = snapshot.asset_url;
  reply.asset_poster_url = snapshot.asset_poster_url;
  reply.asset_is_audio = snapshot.asset_is_audio;
  reply.status = synced ? "ready" : "processing";
  co_return Reply{std::move(reply)};
}

}  // namespace ql::dazize_desktop
