#pragma once
// Who can see one Collection and whether the signed-in user may manage its
// access: the access query, the view built from its reply (every workspace
// user with the relation to the Collection, owners first), the view for a
// signed-out user, and the command that returns it. The delete and sharing
// commands read the same view before they change anything.

#include <optional>
#include <string>
#include <string_view>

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

inline constexpr std::string_view kSpaceAccessOperation = "QuilloryRecorder_SpaceAccess";
extern const std::string_view kSpaceAccessQuery;

// The name shown for a workspace user: the person's trimmed first and last
// names joined by one space, else the trimmed e-mail, else (also without a
// person) "Unnamed team member".
std::string space_member_display_name(const RawWorkspaceMember& member);

// The view of the access reply for `space_id` (the id text the caller
// asked for; ids are compared as texts, so "042" is not "42"). Pure;
// `authenticated` is true in every outcome, and `currentUserId` is filled
// in every outcome. A missing, mismatched or record-less Collection gives
// `success` false with its message; otherwise every workspace user of the
// reply, owners first, then by lower-cased name, then by user id.
SpaceAccessResult build_space_access(std::string workspace_id, std::string environment, std::string space_id,
                                     SpaceAccessGraphQlResponse reply);

// The view for a user who is not signed in; sends nothing.
SpaceAccessResult signed_out_space_access_view(std::string workspace_id, std::string environment, std::string space_id);

// One access query for `space_id` (already checked numeric) and its view;
// a failed request is its error text, with no view.
Task<Result<SpaceAccessResult>> fetch_space_access(const cloud::CloudServices& cloud,
                                                   cloud::WorkspaceRequestContext context, std::string space_id);

// list_quillory_space_access: the id checked ("Collection ID must be a
// numeric Quillory ID", also when signed out), the workspace resolved,
// then the signed-out view or the fetched one.
Task<Result<SpaceAccessResult>> list_space_access(const cloud::CloudServices& cloud,
                                                  cloud::ListQuillorySpaceAccessRequest request);

// Where a Collection lies, as the move command learns it from the
// manageable-space query: known for a top-level Collection, and for a
// nested one only when its parent came back.
struct SpaceLocation {
  bool location_known = false;
  std::optional<std::string> parent_id;
};
SpaceLocation manageable_space_location(const RawManageableSpace& row);
// The parent's id text (none: top level), or "The Collection has a parent
// you cannot access, so its location cannot be verified".
Result<std::optional<std::string>> require_accessible_parent(const SpaceLocation& space);

}  // namespace ql::workspace
