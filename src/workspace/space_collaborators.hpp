#pragma once
// A Collection's owner adds and removes collaborators (read access for one
// workspace member): over the REST sharing resource's internal grants
// where the workspace writes sharing that way, else over the permission
// record's GraphQL rows. Each change is followed by a re-read of the
// access view, which is the reply; where the cloud's answer leaves the
// outcome open (a failed or empty insert, a delete of no rows) the re-read
// decides.

#include <string>
#include <string_view>

#include "cloud/collection_requests.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/collection_records.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::workspace {

inline constexpr std::string_view kAddSpaceCollaboratorOperation = "QuilloryRecorder_AddSpaceCollaborator";
inline constexpr std::string_view kRemoveSpaceCollaboratorOperation = "QuilloryRecorder_RemoveSpaceCollaborator";
inline constexpr std::string_view kSharingMemberOperation = "QuilloryRecorder_SharingMember";
extern const std::string_view kAddSpaceCollaboratorQuery;
extern const std::string_view kRemoveSpaceCollaboratorQuery;
extern const std::string_view kSharingMemberQuery;

// The member's grant path under `resource_path`: "<resource
// path>/internal-grants/user/<the member's public id, canonical UUID>".
Task<Result<std::string>> resolve_member_grant_path(const cloud::CloudServices& cloud,
                                                    const cloud::WorkspaceRequestContext& context,
                                                    std::string_view resource_path, std::string user_id);

// add_quillory_space_collaborator / remove_quillory_space_collaborator.
Task<Result<SpaceAccessResult>> add_space_collaborator(const cloud::CloudServices& cloud,
                                                       cloud::QuillorySpaceCollaboratorRequest request);
Task<Result<SpaceAccessResult>> remove_space_collaborator(const cloud::CloudServices& cloud,
                                                          cloud::QuillorySpaceCollaboratorRequest request);

}  // namespace ql::workspace
