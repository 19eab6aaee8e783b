/*
 * Turns one participant assignment into a GraphQL mutation, runs it and folds the answer into a
 * ParticipantAssignmentResult. assign_participant resolves the workspace context first, then has
 * the matching operation_of overload check the ids and build the request, then picks the
 * run_mutation overload for the same alternative. The two overload sets must agree, because the
 * mutation text fixes the shape that run_mutation decodes. Each run_mutation writes only its own
 * findings into the reply it is handed; the caller derives success and the message from the row
 * count afterwards.
 */
#include "workspace/participant_assignment.hpp"

#include <variant>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/participant.hpp"
#include "json/value_rules.hpp"

namespace ql::workspace {
namespace participant_assignment_detail {

// The attendee fields of a recording card, for the rows a mutation returns.
#define QL_ATTENDEE_SELECTION                                                         \
  "id\n      speaker\n      identity_assignment_type\n      identity_assignment_strategy\n" \
  "      person {\n        id\n        first_name\n        last_name\n        avatar_url\n"  \
  "        email\n        user { id }\n        company { id name photo_url domain }\n"      \
  "      }\n      screen_name { id name platform }"

// The attendee selection is joined in by literal concatenation, so this mutation and the speaker
// one return the same fields, the ones raw_attendee_to_participant turns into a participant. A
// field dropped from the macro disappears from both replies.
constexpr std::string_view kAddAttendee =
    "mutation QuilloryRecorder_AddAttendee($recordingId: bigint!, $personId: bigint!) {\n"
    "  insert_interview_attendee_one(\n"
    "    object: { interview_id: $recordingId, person_id: $personId, source: manual }\n"
    "  ) {\n      " QL_ATTENDEE_SELECTION "\n  }\n}\n";

// The filter needs both the recording and the speaker number to match, so one call may rewrite
// several rows or none. The person and the two identity fields are set in the same update, so a
// row is not left with a new person beside its old assignment type.
constexpr std::string_view kAssignSpeaker =
    "mutation QuilloryRecorder_AssignSpeaker($recordingId: bigint!, $speaker: smallint!, $personId: bigint!) {\n"
    "  update_interview_attendee(\n"
    "    where: { interview_id: { _eq: $recordingId }, speaker: { _eq: $speaker } }\n"
    "    _set: { person_id: $personId, identity_assignment_type: certain, identity_assignment_strategy: manual }\n"
    "  ) {\n    affected_rows\n    returning {\n      " QL_ATTENDEE_SELECTION "\n    }\n  }\n}\n";

// An update by primary key answers with the row itself, or null when no row has that id, so there
// is no affected_rows to select. The id is enough, as the reply carries nothing else about a
// screen name.
constexpr std::string_view kAssignScreenName =
    "mutation QuilloryRecorder_AssignScreenName($screenNameId: bigint!, $personId: bigint!) {\n"
    "  update_interview_screen_name_by_pk(pk_columns: { id: $screenNameId }, _set: { person_id: $personId }) {\n"
    "    id\n  }\n}\n";

#undef QL_ATTENDEE_SELECTION

// The recording ID is checked before the person ID, so when both are bad the error names the
// recording. Both travel as strings although the variables are declared bigint: " 12 " and "7"
// become {"recordingId": "12", "personId": "7"}.
Result<cloud::GraphQlOperation> operation_of(const cloud::AddAttendee& a) {
  auto recording = QL_TRY(json::require_numeric_id(a.recording_id, "recording ID"));
  auto person = QL_TRY(json::require_numeric_id(a.person_id, "person ID"));
  return cloud::GraphQlOperation{std::string(kAddAttendee), "QuilloryRecorder_AddAttendee",
                                 nlohmann::json{{"recordingId", recording}, {"personId", person}}};
}
// Only the two ids go through the numeric check; the speaker is copied into the variables as it
// stands, and the server matches it as a smallint.
Result<cloud::GraphQlOperation> operation_of(const cloud::AssignSpeaker& a) {
  auto recording = QL_TRY(json::require_numeric_id(a.recording_id, "recording ID"));
  auto person = QL_TRY(json::require_numeric_id(a.person_id, "person ID"));
  return cloud::GraphQlOperation{
      std::string(kAssignSpeaker), "QuilloryRecorder_AssignSpeaker",
      nlohmann::json{{"recordingId", recording}, {"speaker", a.speaker}, {"personId", person}}};
}
Result<cloud::GraphQlOperation> operation_of(const cloud::AssignScreenName& a) {
  auto screen_name = QL_TRY(json::require_numeric_id(a.screen_name_id, "screen name ID"));
  auto person = QL_TRY(json::require_numeric_id(a.person_id, "person ID"));
  return cloud::GraphQlOperation{std::string(kAssignScreenName), "QuilloryRecorder_AssignScreenName",
                                 nlohmann::json{{"screenNameId", screen_name}, {"personId", person}}};
}

// The three mutations' outcomes, as (affected rows, attendees, screen name).
Task<Result<void>> run_mutation(const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context,
                                const cloud::AddAttendee&, cloud::GraphQlOperation operation,
                                ParticipantAssignmentResult& reply) {
  // The unnamed AddAttendee parameter carries no data used here; its type alone selects this
  // overload and with it the response type to decode. A request error is passed on with its text
  // unchanged.
  auto data = co_await cloud.graphql.request<AddAttendeeGraphQlResponse>(std::move(operation), credentials_of(context));
  if (!data) co_return std::unexpected(std::move(data.error()));
  // The insert yields one row or null and selects no count, so a returned row is itself the proof
  // of one affected row. With null the reply stays as it was handed in.
  if (data->insert_interview_attendee_one) {
    reply.affectedRows = 1;
    reply.attendees.push_back(cloud::raw_attendee_to_participant(std::move(*data->insert_interview_attendee_one)));
  }
  co_return Result<void>{};
}
Task<Result<void>> run_mutation(const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context,
                                const cloud::AssignSpeaker&, cloud::GraphQlOperation operation,
                                ParticipantAssignmentResult& reply) {
  auto data =
      co_await cloud.graphql.request<AssignSpeakerGraphQlResponse>(std::move(operation), credentials_of(context));
  if (!data) co_return std::unexpected(std::move(data.error()));
  // The count is the server's own affected_rows, not the length of the returned list. A null
  // object is not an error: it adds no attendees and leaves the count alone.
  if (auto& updated = data->update_interview_attendee) {
    reply.affectedRows = updated->affected_rows;
    for (auto& row : updated->returning) reply.attendees.push_back(cloud::raw_attendee_to_participant(std::move(row)));
  }
  co_return Result<void>{};
}
Task<Result<void>> run_mutation(const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context,
                                const cloud::AssignScreenName&, cloud::GraphQlOperation operation,
                                ParticipantAssignmentResult& reply) {
  auto data =
      co_await cloud.graphql.request<AssignScreenNameGraphQlResponse>(std::move(operation), credentials_of(context));
  if (!data) co_return std::unexpected(std::move(data.error()));
  // As with the insert, a non-null row stands for one change. The id is turned to text from the
  // server's answer rather than copied from the request.
  if (data->update_interview_screen_name_by_pk) {
    reply.affectedRows = 1;
    reply.screenNameId = cloud::cloud_id_text(data->update_interview_screen_name_by_pk->id);
  }
  co_return Result<void>{};
}

}  // namespace participant_assignment_detail

// The generic lambda is compiled for every alternative of the variant, so adding an assignment
// kind without an operation_of overload fails to build.
Result<cloud::GraphQlOperation> build_participant_assignment_operation(
    const cloud::CloudParticipantAssignment& assignment) {
  return std::visit([](const auto& a) { return participant_assignment_detail::operation_of(a); }, assignment);
}

// Both parameters are taken by value so that they live in the coroutine frame across each
// suspension. run_mutation receives references to them and to the local reply, which holds because
// it is awaited here before the frame ends.
Task<Result<ParticipantAssignmentResult>> assign_participant(cloud::CloudServices cloud,
                                                             cloud::AssignCloudParticipantRequest request) {
  ParticipantAssignmentResult reply;
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  // Being signed out is a normal reply, not an error. It echoes the workspace of the request,
  // since there is no resolved context to name one, and it returns before the ids are looked at.
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.message = "Sign in to Quillory to assign participants";
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  // The ids are checked here, after the context and before anything is sent, so a malformed id
  // ends the call without a mutation.
  auto operation = build_participant_assignment_operation(request.assignment);
  if (!operation) co_return std::unexpected(std::move(operation.error()));
  Result<void> ran;
  // This chain has to follow the variant by hand. The last branch takes whatever is left to be
  // AssignScreenName, and std::get throws for any other alternative, so a new kind needs its own
  // branch here as well as the overloads.
  if (auto* a = std::get_if<cloud::AddAttendee>(&request.assignment))
    ran = co_await participant_assignment_detail::run_mutation(cloud, context, *a, std::move(*operation), reply);
  else if (auto* s = std::get_if<cloud::AssignSpeaker>(&request.assignment))
    ran = co_await participant_assignment_detail::run_mutation(cloud, context, *s, std::move(*operation), reply);
  else
    ran = co_await participant_assignment_detail::run_mutation(
        cloud, context, std::get<cloud::AssignScreenName>(request.assignment), std::move(*operation), reply);
  if (!ran) co_return std::unexpected(std::move(ran.error()));
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  // A speaker update that matches two rows gives affectedRows 2 and success; one that matches none
  // gives 0, success false and the message, while authenticated stays true.
  reply.success = reply.affectedRows > 0;
  if (!reply.success) reply.message = "No matching participant was updated";
  co_return reply;
}

}  // namespace ql::workspace
