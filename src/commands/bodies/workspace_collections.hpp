#pragma once
// Bodies of the workspace Collection commands: the listing, the favourites,
// the access list, rename, delete and the Collection policy. Each reads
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

}  // namespace ql::commands::bodies
