#pragma once
// Deleting and renaming one Collection of the selected workspace, and the
// workspace's Collection policy. Each is one front-end command's whole
// road: the id and name checks first (so they fail also for a signed-out
// user), the workspace, the cloud's answer.

#include <string_view>

#include "cloud/collection_requests.hpp"
#include "cloud/workspace_context.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "workspace/collection_records.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::workspace {

inline constexpr std::string_view kDeleteSpaceOperation = "QuilloryRecorder_DeleteSpace";
inline constexpr std::string_view kRenameSpaceOperation = "QuilloryRecorder_RenameSpace";
inline constexpr std::string_view kCollectionPolicyOperation = "QuilloryRecorder_CollectionPolicy";
extern const std::string_view kDeleteSpaceQuery;
extern const std::string_view kRenameSpaceQuery;
extern const std::string_view kCollectionPolicyQuery;

// delete_quillory_space: only an owner deletes. The access view decides
// first; a refusal is a reply (its message, else "Only a Collection owner
// can delete it") and sends no mutation. The mutation's own answer then
// counts: no row or another id fails the command.
Task<Result<SpaceDeleteResult>> delete_space(const cloud::CloudServices& cloud,
                                             cloud::DeleteQuillorySpaceRequest request);

// rename_quillory_space: the trimmed name in one mutation. The Collection
// comes back without its counts (null: the mutation does not select them)
// and without a parent; no row is `success` false with no message.
Task<Result<SpaceMutationResult>> rename_space(const cloud::CloudServices& cloud,
                                               cloud::RenameQuillorySpaceRequest request);

// The policy setting's value: false only for the boolean false or an array
// that begins with it; anything else (no row, the text "false", 0, null)
// leaves local Collections enabled.
bool local_collections_enabled(const nlohmann::json* value);

// get_quillory_collection_policy; signed out: enabled.
Task<Result<CollectionPolicyResult>> get_collection_policy(const cloud::CloudServices& cloud,
                                                           cloud::CloudWorkspaceContext context);

}  // namespace ql::workspace
