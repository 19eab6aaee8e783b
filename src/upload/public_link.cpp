// Handles two steps of sharing a recording by link: telling the program's listeners that a screen
// recording has a cloud copy, and asking the cloud service to make a recording public. The two
// functions do not call each other and share no state. The announcement swallows its failures,
// while the public-link request returns them to the caller.
#define QL_LOG_TARGET "quillory_recorder_lib::upload::public_link"
#include "upload/public_link.hpp"

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "json/uuid.hpp"
#include "net/reason_phrase.hpp"
#include "upload/upload_records.hpp"
#include "upload/upload_transfer.hpp"

namespace ql::upload {

Task<void> announce_screen_recording_share(const db::Database& db, EventBus& events, std::string local_recording_id,
                                           std::string cloud_recording_id, std::string workspace_id, bool use_staging,
                                           bool use_local) {
  auto recording = co_await db::get_recording(db, local_recording_id);
  // A failed load, a missing row and any other capture mode end the task silently. An event that
  // cannot be sent is only logged, so an upload awaiting this task is not failed by it.
  if (!recording || !*recording || (*recording)->capture_mode != "screen") co_return;
  EventBus::Payload payload{{"localRecordingId", local_recording_id},
                            {"cloudRecordingId", cloud_recording_id},
                            {"workspaceId", workspace_id},
                            {"useStaging", use_staging},
                            {"useLocal", use_local}};
  if (auto sent = events.emit("screen-recording-share-ready", payload); !sent)
    QL_WARN("[Upload]", "Failed to announce the early screen-recording link: {}", sent.error().message);
}

Task<Result<std::string>> enable_recording_public_link(const cloud::CloudServices& cloud, std::string recording_id,
                                                       std::string workspace_id,
                                                       cloud::QuilloryEnvironment environment) {
  // The trimmed, canonical form goes into the URL, not the caller's text.
  auto id = json::canonical_uuid(text::trim_white_space(recording_id));
  if (!id) co_return fail(kInvalidRecordingId);
  // Checked before the token is fetched, so a mismatch ends the call before any request carries a
  // bearer token.
  if (auto same = cloud::check_token_environment(cloud.environment, environment); !same)
    co_return std::unexpected(same.error());
  auto token = co_await cloud::get_valid_access_token(cloud);
  if (!token) co_return std::unexpected(token.error());

  net::HttpRequest request{.method = "PUT",
                           .url = recording_public_link_url(environment, *id),
                           .headers = net::Headers{{"Authorization", fmt::format("Bearer {}", *token)},
                                                   {"x-quillory-organization-key", workspace_id},
                                                   {"Content-Type", "application/json"}},
                           .body = std::string(R"({"enabled":true})"),
                           .connect_timeout = kUploadConnectTimeout,
                           .idle_read_timeout = kUploadIdleReadTimeout};
  auto response = co_await cloud.cloud_client(environment).send(std::move(request));
  if (!response) co_return fail(fmt::format("Public-link request failed: {}", response.error().message));
  // The body is read before the status is judged, so a response that breaks off is reported as
  // unreadable even if its status was an error. For a status outside 2xx, the body's text appears
  // in neither the log nor the returned message.
  auto body = co_await response->text();
  if (!body) co_return fail("Failed to read public-link response");
  const auto status = response->status();
  if (status < 200 || status >= 300) {
    QL_ERROR("[Upload]", "Public-link creation failed ({})", net::status_text(status));
    co_return fail(fmt::format("Quillory could not make this recording public (status {})", net::status_text(status)));
  }
  co_return parse_public_link_response(*body);
}

}  // namespace ql::upload
