// The readers and writers of the Collection rows and records, compiled once.

#include "workspace/access_rows.hpp"
#include "workspace/collection_records.hpp"
#include "workspace/collection_rows.hpp"

// The file opens no namespace, so each record is named in full from ql::workspace.
QL_JSON_INSTANTIATE_RECORD(ql::workspace::RawFolder);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::RawSpace);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::FolderGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::FavoriteFoldersGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::FavoriteFolderItemsGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::FavoriteFolderStateGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::InsertFavoriteFolderGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::DeleteFavoriteFoldersGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::FolderRecordingsGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::RawCollectionPolicyResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::ParentChainGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::DeleteSpaceGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::CreateSpaceGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::RenameSpaceGraphQlResponse);

// The reply of the sharing-member query: resolve_member_grant_path looks in it for the row with
// the wanted id and takes that row's public_id.
QL_JSON_INSTANTIATE_RECORD(ql::workspace::Users);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::ManageableSpacesGraphQlResponse);
// Read by fetch_space_access and then consumed by build_space_access, which moves strings out of
// it into the view.
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SpaceAccessGraphQlResponse);
// This record and the delete one below serve graphql_change, which treats an absent row here, or a
// count of zero there, as a reason to read the access view again before deciding.
QL_JSON_INSTANTIATE_RECORD(ql::workspace::InsertSpaceCollaboratorGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::DeleteSpaceCollaboratorGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SpaceRecordingAccessGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::RemoveSpaceRecordingGraphQlResponse);

QL_JSON_INSTANTIATE_RECORD(ql::workspace::CloudFolder);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::ListCloudFoldersResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::ListCloudFavoriteFoldersResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SetCloudFolderFavoriteResult);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::CollectionPolicyResult);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SpaceMutationResult);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SpaceDeleteResult);
// The shared reply of listing access and of adding or removing a collaborator. It also carries
// refusals such as a mismatched Collection, as success false with a message, so a reader must
// check success before relying on the members.
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SpaceAccessResult);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SpaceMembershipResult);
