/*
 * Resolves the workspace first, then turns the requested id into a recording card, and uses the
 * card's public id to build the REST path of the transcript. Each step needs the one before it, so
 * the first failure ends the command with its own text. A signed-out user gets a successful reply
 * without entries, sent before the lookup and the REST call.
 */
#include "workspace/recording_transcript.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "auth/workspace_context.hpp"
#include "cloud/rest_transcript_records.hpp"
#include "core/text.hpp"
#include "json/uuid.hpp"
#include "net/form_query.hpp"
#include "workspace/recording_detail.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {
namespace recording_transcript_detail {

std::string type_text(cloud::CloudTranscriptType type) {
  return type == cloud::CloudTranscriptType::Monologue ? "monologue" : "utterance";
}

// What a signed-out reply echoes of the requested id.
void echo_requested_id(CloudTranscriptReply& reply, const std::string& recording_id) {
  // The UUID test runs on trimmed text, but the digit test below sees the id as it came, so "42"
  // is echoed and " 42" is not. std::all_of is true for an empty range, so an empty id is echoed
  // as empty text.
  if (auto uuid = json::Uuid::parse(text::trim_white_space(recording_id))) {
    reply.recordingPublicId = uuid->to_string();
    return;
  }
  if (std::all_of(recording_id.begin(), recording_id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    reply.recordingId = recording_id;
}

}  // namespace recording_transcript_detail

Task<Result<CloudTranscriptReply>> get_recording_transcript(cloud::CloudServices cloud,
                                                            cloud::GetCloudRecordingTranscriptRequest request) {
  using namespace recording_transcript_detail;
  CloudTranscriptReply reply;
  reply.transcriptType = request.transcript_type;
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    echo_requested_id(reply, request.recording_id);
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  auto card = co_await fetch_recording_detail(cloud, context, request.recording_id);
  if (!card) co_return std::unexpected(std::move(card.error()));
  // Two levels of outcome: a failed lookup was passed on above, while a lookup that worked but
  // found nothing gets this text.
  if (!*card) co_return fail("Recording not found or not shared with this user");

  const auto path = "recordings/" + net::percent_encode_segment((*card)->publicId) + "/transcript";
  auto answer = co_await get_workspace_rest(cloud, context, path, {{"type", type_text(request.transcript_type)}});
  if (!answer) co_return fail(fmt::format("Could not fetch recording transcript: {}", answer.error().message));
  // The status is judged before the body, so an error status is still reported, with empty text,
  // when its body could not be read.
  if (!is_success_status(answer->status))
    co_return fail(auth::describe_rest_failure(answer->status, answer->body ? *answer->body : std::string(),
                                               "Transcript fetch"));
  if (!answer->body) co_return fail(fmt::format("Invalid transcript response: {}", answer->body.error().message));
  auto transcript = json::read<cloud::RawTranscriptResponse>(*answer->body);
  if (!transcript) co_return fail(fmt::format("Invalid transcript response: {}", transcript.error().message));

  // The list is picked by the type the response states, not the one requested; a type other than
  // "monologue" reads the utterances.
  auto& lines = transcript->type == "monologue" ? transcript->monologues : transcript->utterances;
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  reply.recordingId = (*card)->id;
  reply.recordingPublicId = transcript->recordingId;
  reply.entries.reserve(lines.size());
  for (auto& line : lines)
    reply.entries.push_back({std::move(line.recordingId), line.startSec, line.endSec, line.speaker,
                             std::move(line.text)});
  co_return reply;
}

}  // namespace ql::workspace
