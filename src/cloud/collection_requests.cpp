#include "cloud/collection_requests.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::CloudFolderFilter);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::ListCloudFoldersRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::ListCloudFavoriteFoldersRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::SetCloudFolderFavoriteRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::CreateQuillorySpaceRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::RenameQuillorySpaceRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::MoveQuillorySpaceRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::DeleteQuillorySpaceRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::ListQuillorySpaceAccessRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::UpdateQuillorySpacePermissionRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuillorySpaceCollaboratorRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuillorySpaceRecordingRequest);
