/*
 * Builds the success replies for Collection membership and Collection changes, and turns the
 * cloud's creation reply into a membership only after comparing it with what was asked. The two
 * builders fill the same fields from the resolved context and differ in the payload they move in.
 * A membership that passes the check is what the adding command hands to the membership builder.
 */
#include "workspace/space_membership.hpp"

#include <utility>

#include "cloud/cloud_id.hpp"
#include "cloud/environment.hpp"

namespace ql::workspace {

SpaceMembershipResult new_space_membership_result(const cloud::WorkspaceRequestContext& context,
                                                  SpaceRecordingMembership membership) {
  SpaceMembershipResult result;
  result.authenticated = true;
  result.workspaceId = context.organization_key;
  result.environment = std::string(cloud::environment_name(context.environment));
  result.success = true;
  result.membership = std::move(membership);
  return result;
}

SpaceMutationResult new_space_mutation_result(const cloud::WorkspaceRequestContext& context, CloudFolder space) {
  SpaceMutationResult result;
  result.authenticated = true;
  result.workspaceId = context.organization_key;
  result.environment = std::string(cloud::environment_name(context.environment));
  result.success = true;
  result.space = std::move(space);
  return result;
}

Result<SpaceRecordingMembership> verify_created_space_membership(const cloud::RawRestFolderItemCreated& reply,
                                                                 std::string_view space_id,
                                                                 std::string_view recording_id,
                                                                 std::string_view recording_public_id) {
  // The optional recording_id is tested before it is read, so a reply that leaves it out counts as
  // a mismatch.
  const bool matches = reply.resource_type == "recording" && cloud::cloud_id_text(reply.legacy_parent_id) == space_id &&
                       reply.recording_id && *reply.recording_id == recording_public_id;
  if (!matches) return fail("Quillory returned a mismatched Collection membership");
  // Null becomes empty text here, so the one test below covers both a null and an empty id.
  const auto item_id = reply.legacy_id.is_null() ? std::string() : cloud::cloud_id_text(reply.legacy_id);
  if (item_id.empty()) return fail("Quillory did not return a Collection membership ID");
  // Only the item id comes from the reply. The recording ids are the caller's own, which keeps the
  // numeric id that the reply was not compared on.
  return SpaceRecordingMembership{item_id, std::string(recording_id), std::string(recording_public_id)};
}

}  // namespace ql::workspace
