/*
 * Opens one recording and completes its card with playable media from a second service.
 * get_recording_detail resolves the context, has fetch_recording_detail find the row over GraphQL,
 * and only then calls fetch_recording_media, which needs the public UUID that the row supplies.
 * apply_recording_media merges the two. The row is essential and its errors end the call; the
 * media is an extra whose failure is dropped.
 */
#include "workspace/recording_detail.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "auth/workspace_context.hpp"
#include "cloud/graphql.hpp"
#include "cloud/recording_fields.hpp"
#include "cloud/recording_records.hpp"
#include "core/text.hpp"
#include "json/uuid.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {
namespace recording_detail_detail {

// An empty text also passes, as all_of is true for an empty range, so the caller has to reject
// blank ids first.
bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// GraphQL variables cannot stand for a type or a column name, so these are formatted into the
// text. They come from the fixed pairs in fetch_recording_detail; the id itself is sent as a
// variable.
std::string detail_query(std::string_view operation, std::string_view type, std::string_view column) {
  return fmt::format(
      "\n        query {}($recordingId: {}) {{\n          interview(where: {{ {}: {{ _eq: $recordingId }} }}, limit: 1) "
      "{{\n            {}\n          }}\n        }}\n        ",
      operation, type, column, cloud::RECORDING_DETAIL_FIELDS);
}

}  // namespace recording_detail_detail

Task<Result<std::optional<cloud::CloudRecordingCard>>> fetch_recording_detail(
    cloud::CloudServices cloud, cloud::WorkspaceRequestContext context, std::string recording_id) {
  using namespace recording_detail_detail;
  const std::string id(text::trim_white_space(recording_id));
  if (id.empty()) co_return fail("A recording ID is required");
  cloud::GraphQlOperation operation;
  // Digits are tested before the UUID form, so an all-digit text is always looked up by id and
  // never tried as a UUID.
  if (all_ascii_digits(id)) {
    operation.operation_name = "QuilloryRecorder_RecordingById";
    operation.query = detail_query(operation.operation_name, "bigint!", "id");
  } else if (json::Uuid::parse(id)) {
    operation.operation_name = "QuilloryRecorder_RecordingByPublicId";
    operation.query = detail_query(operation.operation_name, "uuid!", "public_id");
  } else {
    co_return fail("Recording ID must be a numeric ID or public UUID");
  }
  // Both lookups send the trimmed text as a JSON string, the numeric id included: " 42 " is sent
  // as "42".
  operation.variables = nlohmann::json{{"recordingId", id}};
  auto rows =
      co_await cloud.graphql.request<cloud::RecordingsGraphQlResponse>(std::move(operation), credentials_of(context));
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  // No matching row is a success holding an empty optional, which lets the caller tell an unknown
  // recording from a failed request.
  if (rows->interview.empty()) co_return std::optional<cloud::CloudRecordingCard>{};
  co_return std::optional<cloud::CloudRecordingCard>{cloud::raw_recording_to_card(std::move(rows->interview.front()))};
}

Task<Result<cloud::RecordingMedia>> fetch_recording_media(cloud::CloudServices cloud,
                                                          cloud::WorkspaceRequestContext context,
                                                          std::string public_id) {
  auto uuid = json::Uuid::parse(public_id);
  if (!uuid) co_return fail("A public recording UUID is required for playback");
  // The path is built from the parsed UUID rather than from the caller's text, so every accepted
  // spelling leads to the same address.
  auto reply =
      co_await get_workspace_rest(cloud, context, "recordings/" + uuid->to_string(), {}, kRecordingMediaLimit);
  if (!reply) co_return fail("Could not load Quillory recording media");
  // The status is judged before the body, since an error answer need not have the media shape. A
  // missing body counts as empty text here, but is a failure of its own once the status is a
  // success.
  if (!is_success_status(reply->status))
    co_return fail(
        auth::describe_rest_failure(reply->status, reply->body ? *reply->body : std::string(), "Recording media"));
  if (!reply->body) co_return fail("Invalid Quillory recording media response");
  auto media = json::read<RecordingMediaResponse>(*reply->body);
  if (!media) co_return fail("Invalid Quillory recording media response");
  auto answered = json::Uuid::parse(media->id);
  if (!answered) co_return fail("Invalid Quillory recording media response");
  // Parsed values are compared, not strings, so a difference in letter case or hyphens is no
  // mismatch. The check keeps one recording's media from being laid over another's card.
  if (*answered != *uuid) co_return fail("Quillory returned media for a different recording");
  co_return std::move(media->asset);
}

// A reply with a url and a duration but no poster replaces those two and keeps the row's poster.
// The asset state is copied without a test, so it overrides the row's each time.
void apply_recording_media(cloud::CloudRecordingCard& card, const cloud::RecordingMedia& media) {
  if (media.url) card.assetUrl = media.url;
  if (media.poster_url) card.assetPosterUrl = media.poster_url;
  if (media.duration_seconds) card.durationSeconds = media.duration_seconds;
  if (media.is_audio) card.assetIsAudio = media.is_audio;
  card.status.asset = media.status;
}

Task<Result<RecordingDetailReply>> get_recording_detail(cloud::CloudServices cloud,
                                                        cloud::GetCloudRecordingRequest request) {
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved))
    co_return RecordingDetailReply{false, request.context.workspace_id,
                                   std::string(cloud::workspace_environment(request.context)), std::nullopt};
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  auto card = co_await fetch_recording_detail(cloud, context, request.recording_id);
  if (!card) co_return std::unexpected(std::move(card.error()));
  RecordingDetailReply reply{true, context.organization_key, std::string(cloud::environment_name(context.environment)),
                             std::move(*card)};
  // With no row there is no public UUID to ask for, so the media call is skipped. A media error is
  // not reported: the reply is still a success and the card keeps its own values.
  if (reply.recording) {
    auto media = co_await fetch_recording_media(cloud, context, reply.recording->publicId);
    if (media) apply_recording_media(*reply.recording, *media);
  }
  co_return reply;
}

}  // namespace ql::workspace
