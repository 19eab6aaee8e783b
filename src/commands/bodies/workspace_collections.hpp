#pragma once
// Bodies of the workspace Collection commands: the listing, the favourites,
// the access list, creation, rename, move, delete, the Collection policy,
// sharing, collaborators and the recordings a Collection holds. Each reads
// its argument ("request", or "context" for the policy), already checked
// by the table, and hands it with the cloud services record to the
// workspace function of the same name.

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "workspace/collection_records.hpp"

namespace ql::commands::bodies {

Task<Result<workspace::ListCloudFoldersResponse>> list_quillory_folders(Call& call);
Task<Result<workspace::ListCloudFavoriteFoldersResponse>> list_quillory_favorite_folders(Call& call);
Task<Result<workspace::SetCloudFolderFavoriteResult>> set_quillory_folder_favorite(Call& call);
Task<Result<workspace::SpaceMutationResult>> rename_quillory_space(Call& call);
Task<Result<workspace::SpaceDeleteResult>> delete_quillory_space(Call& call);
Task<Result<workspace::CollectionPolicyResult>> get_quillory_collection_policy(Call& call);
Task<Result<workspace::SpaceAccessResult>> list_quillory_space_access(Call& call);
Task<Result<workspace::SpaceMutationResult>> create_quillory_space(Call& call);
Task<Result<workspace::SpaceMutationResult>> move_quillory_space(Call& call);
Task<Result<workspace::SpaceMutationResult>> update_quillory_space_permission(Call& call);
Task<Result<workspace::SpaceAccessResult>> add_quillory_space_collaborator(Call& call);
Task<Result<workspace::SpaceAccessResult>> remove_quillory_space_collaborator(Call& call);
Task<Result<workspace::SpaceMembershipResult>> add_quillory_recording_to_space(Call& call);
Task<Result<workspace::SpaceMembershipResult>> remove_quillory_recording_from_space(Call& call);

}  // namespace ql::commands::bodies
