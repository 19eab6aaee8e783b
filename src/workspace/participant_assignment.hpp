#pragma once
// assign_quillory_participant: one GraphQL mutation that ties a workspace
// person to a recording as an attendee, to every attendee row of one
// speaker number, or to a screen name, and the reply built from what the
// mutation returned (nothing is read before or after it).

#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "cloud/participant_assignment.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/recording_replies.hpp"

namespace ql::workspace {

// The mutation of an assignment, its ids checked ("recording ID", "screen
// name ID", then "person ID" must be numeric) and sent as trimmed digit
// strings, the speaker as a JSON integer.
Result<cloud::GraphQlOperation> build_participant_assignment_operation(
    const cloud::CloudParticipantAssignment& assignment);

// Signed out: "Sign in to Quillory to assign participants" and the ids
// unchecked. A mutation that changed nothing is a reply with `success`
// false and "No matching participant was updated"; failures are the id
// checks' and the GraphQL request's texts.
Task<Result<ParticipantAssignmentResult>> assign_participant(cloud::CloudServices cloud,
                                                             cloud::AssignCloudParticipantRequest request);

}  // namespace ql::workspace
