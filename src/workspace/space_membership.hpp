#pragma once
// The successful replies of the Collection membership and change commands,
// and the check of the cloud's reply to adding a recording to a Collection
// before it is believed. (A folder item's membership is read by
// folder_item_to_membership, folder_conversions.hpp.)

#include <string>
#include <string_view>

#include "cloud/rest_replies.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/error.hpp"
#include "workspace/collection_records.hpp"

namespace ql::workspace {

// `authenticated` and `success` true, no message, the context's workspace
// and environment.
SpaceMembershipResult new_space_membership_result(const cloud::WorkspaceRequestContext& context,
                                                  SpaceRecordingMembership membership);
SpaceMutationResult new_space_mutation_result(const cloud::WorkspaceRequestContext& context, CloudFolder space);

// The membership the creation reply names for the request's Collection and
// recording, with the request's recording ids: "Quillory returned a
// mismatched Collection membership" unless the reply is a "recording" item
// of `space_id` for `recording_public_id` (texts compared exactly, a JSON
// number as its digits); "Quillory did not return a Collection membership
// ID" when its `legacy_id` is empty or null (a null id is no id: it is
// never taken as the text "null").
Result<SpaceRecordingMembership> verify_created_space_membership(const cloud::RawRestFolderItemCreated& reply,
                                                                 std::string_view space_id,
                                                                 std::string_view recording_id,
                                                                 std::string_view recording_public_id);

}  // namespace ql::workspace
