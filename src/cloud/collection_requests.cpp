#include "cloud/collection_requests.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::CloudFolderFilter);
QL_JSON_INSTANTIATE_READERS(ql::cloud::ListCloudFoldersRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::ListCloudFavoriteFoldersRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::SetCloudFolderFavoriteRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::CreateQuillorySpaceRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::RenameQuillorySpaceRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::MoveQuillorySpaceRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::DeleteQuillorySpaceRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::ListQuillorySpaceAccessRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::UpdateQuillorySpacePermissionRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::QuillorySpaceCollaboratorRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::QuillorySpaceRecordingRequest);
