#pragma once
// Who may reach a Collection, changed by its owner: the permission
// (Personal, shared, workspace-wide) and, in space_collaborators.hpp, the
// collaborators. The workspace says per Collection how its sharing is
// written: through the REST sharing resource ("canonical") or the older
// GraphQL column ("legacy", or no sharing resource at all).

#include <optional>
#include <string>
#include <string_view>

#include "cloud/collection_requests.hpp"
#include "cloud/sharing_state.hpp"
#include "cloud/workspace_enums.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "workspace/collection_records.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::workspace {

inline constexpr std::string_view kUpdateSpacePermissionOperation = "QuilloryRecorder_UpdateSpacePermission";
extern const std::string_view kUpdateSpacePermissionQuery;

// The access batch for `permission`, or why it cannot be made: the state
// must be the folder `public_id`'s; Personal is refused while a public
// link, inherited or outside access remains, and removes every direct,
// removable user and group grant.
Result<nlohmann::json> collection_permission_plan(const cloud::SharingState& state, std::string_view public_id,
                                                  cloud::CloudSpacePermission permission);

// The Collection's sharing resource path ("sharing/resources/folder/<id>",
// the id in its canonical UUID form), or none where the GraphQL column
// applies (no sharing resource: 404, or the legacy write mode). Its hosted
// id is checked before any REST request ("Invalid hosted Collection ID").
Task<Result<std::optional<std::string>>> fetch_folder_sharing_capabilities(
    const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context, std::string space_id);

// Sends one sharing write (`method` to `path`, with `json_body`); any 2xx
// is success, its body unread.
Task<Result<void>> update_folder_sharing(const cloud::CloudServices& cloud,
                                         const cloud::WorkspaceRequestContext& context, std::string method,
                                         std::string path, std::optional<nlohmann::json> json_body);

// update_quillory_space_permission: owners only.
Task<Result<SpaceMutationResult>> update_space_permission(const cloud::CloudServices& cloud,
                                                          cloud::UpdateQuillorySpacePermissionRequest request);

}  // namespace ql::workspace
