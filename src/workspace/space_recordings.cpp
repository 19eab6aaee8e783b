// Adds a cloud recording to a Collection and takes it out again, once the request's workspace has
// been resolved. The two sides of the cloud name things differently: the GraphQL calls use numeric
// ids and the REST creation uses public ids. Adding therefore has to query first, since that one
// query yields both public ids and any item already there. Removing needs no public ids and goes
// straight to a GraphQL delete.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::space_recordings"
#include "workspace/space_recordings.hpp"

#include <fmt/format.h>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "cloud/rest_replies.hpp"
#include "core/text.hpp"
#include "json/value_rules.hpp"
#include "net/form_query.hpp"
#include "workspace/folder_conversions.hpp"
#include "workspace/recording_detail.hpp"
#include "workspace/space_membership.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {

// The three selections do not depend on each other, so one round trip tells apart a Collection out
// of reach, a recording out of reach and a recording that is not in the Collection yet. One
// folder_item is enough, because a single row proves the membership.
const std::string_view kSpaceRecordingAccessQuery = R"GQL(
    query QuilloryRecorder_SpaceRecordingAccess(
      $spaceId: bigint!
      $recordingId: bigint!
    ) {
      folder_by_pk(id: $spaceId) { id public_id }
      interview(where: { id: { _eq: $recordingId } }, limit: 1) { id public_id }
      folder_item(
        where: {
          parent_id: { _eq: $spaceId }
          interview_id: { _eq: $recordingId }
        }
        limit: 1
      ) {
        id
        interview_id
        call { id public_id }
      }
    }
)GQL";

// The filter arrives whole as a variable, so the mutation itself sets no limit on what is deleted:
// the caller must name both the Collection and the recording. The returned rows have the fields
// that folder_item_to_membership reads.
const std::string_view kRemoveRecordingFromSpaceQuery = R"GQL(
        mutation QuilloryRecorder_RemoveRecordingFromSpace(
          $where: folder_item_bool_exp!
        ) {
          delete_folder_item(where: $where) {
            returning { id interview_id call { id public_id } }
          }
        }
    )GQL";

namespace {

// A row that gives no membership is passed over and is not an error, so an empty list and a list
// of unusable rows both end in nullopt.
std::optional<SpaceRecordingMembership> first_membership(const std::vector<RawFolderItem>& items) {
  for (const auto& item : items)
    if (auto membership = folder_item_to_membership(item)) return membership;
  return std::nullopt;
}

// The creation over REST; its failure text when it did not give a
// membership the reply vouches for.
Task<Result<SpaceRecordingMembership>> create_space_item(const cloud::CloudServices& cloud,
                                                         const cloud::WorkspaceRequestContext& context,
                                                         const std::string& space_id, const std::string& space_public_id,
                                                         const std::string& recording_id,
                                                         const std::string& recording_public_id) {
  // The Collection's public id is a segment of the path and is percent-encoded for it. The
  // recording's public id goes into the JSON body, where dump does the quoting and escaping.
  auto sent = co_await send_workspace_rest(
      cloud, context, "POST", fmt::format("folders/{}/items", net::percent_encode_segment(space_public_id)),
      nlohmann::json{{"recording_id", recording_public_id}}.dump());
  // The failures are told apart in order: no reply, an unsuccessful status, an unreadable body,
  // JSON of the wrong shape. The status comes before the body, so a refusal whose body could not
  // be read is still described by its status, with empty text in place of the body.
  if (!sent) co_return fail(fmt::format("Could not add recording to Collection: {}", sent.error().message));
  if (!is_success_status(sent->status))
    co_return fail(auth::describe_rest_failure(sent->status, sent->body ? *sent->body : std::string(),
                                               "Add recording to Collection"));
  if (!sent->body)
    co_return fail(fmt::format("Invalid Collection membership response: {}", sent->body.error().message));
  auto created = json::read<cloud::RawRestFolderItemCreated>(*sent->body);
  if (!created) co_return fail(fmt::format("Invalid Collection membership response: {}", created.error().message));
  // The path named the Collection by its public id, but the numeric space_id is passed here
  // because the check compares it with the reply's legacy_parent_id.
  co_return verify_created_space_membership(*created, space_id, recording_id, recording_public_id);
}

}  // namespace

// The ids are sent as JSON strings, which keeps every digit of a large bigint. Only a failed
// request is an error here; a missing Collection or recording shows in the data and is judged by
// resolve_space_recording_public_ids.
Task<Result<SpaceRecordingAccessGraphQlResponse>> fetch_space_recording_access(
    const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context, std::string space_id,
    std::string recording_id) {
  cloud::GraphQlOperation operation{std::string(kSpaceRecordingAccessQuery), std::string(kSpaceRecordingAccessOperation),
                                    nlohmann::json{{"spaceId", std::move(space_id)}, {"recordingId", std::move(recording_id)}}};
  co_return co_await cloud.graphql.request<SpaceRecordingAccessGraphQlResponse>(std::move(operation),
                                                                              cloud::credentials_of(context));
}

// The Collection is judged before the recording, so when both are out of reach the message speaks
// of the Collection.
Result<std::pair<std::string, std::string>> resolve_space_recording_public_ids(
    const SpaceRecordingAccessGraphQlResponse& access, std::string_view space_id, std::string_view recording_id) {
  if (!access.folder_by_pk || cloud::cloud_id_text(access.folder_by_pk->id) != space_id)
    return fail("This Collection is unavailable or you no longer have access to it");
  // White space alone counts as no hosted ID. The trimming serves this test only, and the id is
  // handed on untrimmed.
  if (text::trim_white_space(access.folder_by_pk->public_id).empty())
    return fail("Quillory did not provide a hosted ID for this Collection");
  // An empty list and a list without the wanted id both fall through to the failure after the
  // loop. The first row with the right id decides: if its public id is blank, no later row is
  // tried.
  for (const auto& recording : access.interview) {
    if (cloud::cloud_id_text(recording.id) != recording_id) continue;
    if (text::trim_white_space(recording.public_id).empty())
      return fail("Quillory did not provide a hosted ID for this recording");
    return std::pair{access.folder_by_pk->public_id, recording.public_id};
  }
  return fail("This recording is unavailable or you no longer have access to it");
}

// Sets authenticated but not success, which tells a refusal inside the workspace apart from the
// signed-out replies built further down.
SpaceMembershipResult failed_space_membership_result(const cloud::WorkspaceRequestContext& context,
                                                     std::string message) {
  SpaceMembershipResult reply;
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  reply.message = std::move(message);
  return reply;
}

// Failures leave in two forms. A malformed id, a workspace that could not be resolved or a failed
// request is the task's error, while a Collection or recording out of reach is an ordinary reply
// with a message.
Task<Result<SpaceMembershipResult>> add_recording_to_space(const cloud::CloudServices& cloud,
                                                           cloud::QuillorySpaceRecordingRequest request) {
  // The Collection must be named by its numeric id, and this is checked before the workspace is
  // resolved. The recording's id is not held to that here, since its numeric form is taken from
  // the fetched detail below.
  auto space_id = QL_CO_TRY(json::require_numeric_id(request.space_id, "Collection ID"));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  // Signed out, there is no resolved context to draw on, so the workspace and environment come
  // from the request itself.
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    SpaceMembershipResult reply;
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.message = "Sign in to Quillory to add to a Collection";
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
  // This read turns either form of recording id into the numeric one that the membership query
  // needs. A read that fails ends the task, while one that finds nothing becomes a reply.
  auto recording = QL_CO_TRY(
      co_await fetch_recording_detail(cloud, context, std::string(text::trim_white_space(request.recording_id))));
  if (!recording)
    co_return failed_space_membership_result(context, "This recording is unavailable or you no longer have access to it");
  auto recording_id = QL_CO_TRY(json::require_numeric_id(recording->id, "recording ID"));

  // Both ids are copied into the call and not moved, because the creation and the second look use
  // them again.
  auto access = QL_CO_TRY(co_await fetch_space_recording_access(cloud, context, space_id, recording_id));
  auto ids = resolve_space_recording_public_ids(access, space_id, recording_id);
  if (!ids) co_return failed_space_membership_result(context, std::move(ids.error().message));
  // This stands after the public ids are resolved, so an item already there counts as success only
  // when the Collection and the recording were both returned with usable ids.
  if (auto existing = first_membership(access.folder_item))
    co_return new_space_membership_result(context, std::move(*existing));

  auto created = co_await create_space_item(cloud, context, space_id, ids->first, recording_id, ids->second);
  if (created) co_return new_space_membership_result(context, std::move(*created));
  // The write may have gone through, or another add may have won: look once more.
  if (auto again = co_await fetch_space_recording_access(cloud, context, space_id, recording_id); again)
    if (auto found = first_membership(again->folder_item))
      co_return new_space_membership_result(context, std::move(*found));
  // The creation's own error is reported even if the second look failed too, since it says why the
  // add did not work.
  co_return std::unexpected(std::move(created.error()));
}

Task<Result<SpaceMembershipResult>> remove_recording_from_space(const cloud::CloudServices& cloud,
                                                                cloud::QuillorySpaceRecordingRequest request) {
  auto space_id = QL_CO_TRY(json::require_numeric_id(request.space_id, "Collection ID"));
  // Unlike adding, removing takes only a numeric recording id: it goes straight into the filter,
  // and no detail read translates a public one.
  auto recording_id = QL_CO_TRY(json::require_numeric_id(request.recording_id, "recording ID"));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    SpaceMembershipResult reply;
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.message = "Sign in to Quillory to remove from a Collection";
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
  // Conditions in one Hasura filter object must all hold. For Collection 12 and recording 34, a
  // row goes only if its parent_id is 12 and its interview_id is 34, so the recording's items in
  // other Collections stay.
  cloud::GraphQlOperation operation{
      std::string(kRemoveRecordingFromSpaceQuery), std::string(kRemoveRecordingFromSpaceOperation),
      nlohmann::json{{"where", {{"parent_id", {{"_eq", space_id}}}, {"interview_id", {{"_eq", recording_id}}}}}}};
  auto removed = QL_CO_TRY(co_await cloud.graphql.request<RemoveSpaceRecordingGraphQlResponse>(
      std::move(operation), cloud::credentials_of(context)));
  // The builder always stores a message, and an optional holding empty text still has a value, so
  // it is cleared.
  SpaceMembershipResult reply = failed_space_membership_result(context, std::string());
  reply.message.reset();
  // The result object may be absent and its list may be empty. Both leave the membership unset,
  // and success follows from that.
  if (removed.delete_folder_item && !removed.delete_folder_item->returning.empty())
    reply.membership = folder_item_to_membership(removed.delete_folder_item->returning.front());
  reply.success = reply.membership.has_value();
  co_return reply;
}

}  // namespace ql::workspace
