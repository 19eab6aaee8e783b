#pragma once
// A cloud recording put into a Collection and taken out again. Its place
// is a folder item of the Collection. Adding checks over GraphQL that the
// user reaches both and that the recording is not there yet, creates the
// item over REST and checks the cloud's reply; a creation that looks
// failed is followed by one more look, so an item that exists after all
// (the write went through, or another add won a race) is a success.
// Removing is one mutation.

#include <string>
#include <string_view>
#include <utility>

#include "cloud/collection_requests.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/access_rows.hpp"
#include "workspace/collection_records.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::workspace {

inline constexpr std::string_view kSpaceRecordingAccessOperation = "QuilloryRecorder_SpaceRecordingAccess";
inline constexpr std::string_view kRemoveRecordingFromSpaceOperation = "QuilloryRecorder_RemoveRecordingFromSpace";
extern const std::string_view kSpaceRecordingAccessQuery;
extern const std::string_view kRemoveRecordingFromSpaceQuery;

// The Collection, the recording and the recording's item in it, if any.
Task<Result<SpaceRecordingAccessGraphQlResponse>> fetch_space_recording_access(
    const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context, std::string space_id,
    std::string recording_id);

// (Collection public id, recording public id) as read, or the text that
// says which one the user cannot reach or has no hosted id.
Result<std::pair<std::string, std::string>> resolve_space_recording_public_ids(
    const SpaceRecordingAccessGraphQlResponse& access, std::string_view space_id, std::string_view recording_id);

SpaceMembershipResult failed_space_membership_result(const cloud::WorkspaceRequestContext& context,
                                                     std::string message);

// add_quillory_recording_to_space: the recording by numeric id or public
// UUID; already a member sends no write.
Task<Result<SpaceMembershipResult>> add_recording_to_space(const cloud::CloudServices& cloud,
                                                           cloud::QuillorySpaceRecordingRequest request);

// remove_quillory_recording_from_space: `success` false (no message) when
// nothing was removed.
Task<Result<SpaceMembershipResult>> remove_recording_from_space(const cloud::CloudServices& cloud,
                                                                cloud::QuillorySpaceRecordingRequest request);

}  // namespace ql::workspace
