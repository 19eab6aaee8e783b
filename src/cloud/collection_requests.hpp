#pragma once
// The requests of the Collection commands (workspace folders, called spaces
// in command names): listing, favourites, create, rename, move, delete and
// sharing. Each is the command's "request" argument, read from the value
// tree; get_quillory_collection_policy takes a bare CloudWorkspaceContext.

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/workspace_context.hpp"
#include "cloud/workspace_enums.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

// Narrows a Collection listing. Empty by default: no search, no creator,
// nested Collections left out. "includeSubfolders" may be absent (false)
// but not null; the array form holds two or three values.
struct CloudFolderFilter {
  std::optional<std::string> search;
  std::optional<std::string> creator_id;
  bool include_subfolders = false;
  bool operator==(const CloudFolderFilter&) const = default;
};
inline auto json_declaration(std::type_identity<CloudFolderFilter>) {
  using namespace ql::json::decl;
  return record<CloudFolderFilter>("CloudFolderFilter", field("search", &CloudFolderFilter::search),
                                   field("creatorId", &CloudFolderFilter::creator_id),
                                   field("includeSubfolders", &CloudFolderFilter::include_subfolders, defaulted));
}

// Defaults apply to absent keys only; null paging values are type errors.
struct ListCloudFoldersRequest {
  CloudWorkspaceContext context;
  std::uint32_t page = 1;
  std::uint32_t page_size = 50;
  CloudFolderFilter filter;
  bool operator==(const ListCloudFoldersRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudFoldersRequest>) {
  using namespace ql::json::decl;
  return record<ListCloudFoldersRequest>("ListCloudFoldersRequest", field("context", &ListCloudFoldersRequest::context),
                                         field("page", &ListCloudFoldersRequest::page, defaulted),
                                         field("pageSize", &ListCloudFoldersRequest::page_size, defaulted),
                                         field("filter", &ListCloudFoldersRequest::filter, defaulted));
}

struct ListCloudFavoriteFoldersRequest {
  CloudWorkspaceContext context;
  bool operator==(const ListCloudFavoriteFoldersRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudFavoriteFoldersRequest>) {
  using namespace ql::json::decl;
  return record<ListCloudFavoriteFoldersRequest>("ListCloudFavoriteFoldersRequest",
                                                 field("context", &ListCloudFavoriteFoldersRequest::context));
}

struct SetCloudFolderFavoriteRequest {
  CloudWorkspaceContext context;
  std::string folder_id;
  bool favorited = false;
  bool operator==(const SetCloudFolderFavoriteRequest&) const = default;
};
inline auto json_declaration(std::type_identity<SetCloudFolderFavoriteRequest>) {
  using namespace ql::json::decl;
  return record<SetCloudFolderFavoriteRequest>("SetCloudFolderFavoriteRequest",
                                               field("context", &SetCloudFolderFavoriteRequest::context),
                                               field("folderId", &SetCloudFolderFavoriteRequest::folder_id),
                                               field("favorited", &SetCloudFolderFavoriteRequest::favorited));
}

// "permission" is private when absent (null is a type error). The parent
// has no default, so the array form always needs four values.
struct CreateQuillorySpaceRequest {
  CloudWorkspaceContext context;
  std::string name;
  CloudSpacePermission permission = CloudSpacePermission::Private;
  std::optional<std::string> parent_collection_id;
  bool operator==(const CreateQuillorySpaceRequest&) const = default;
};
inline auto json_declaration(std::type_identity<CreateQuillorySpaceRequest>) {
  using namespace ql::json::decl;
  return record<CreateQuillorySpaceRequest>(
      "CreateQuillorySpaceRequest", field("context", &CreateQuillorySpaceRequest::context),
      field("name", &CreateQuillorySpaceRequest::name),
      field("permission", &CreateQuillorySpaceRequest::permission, defaulted),
      field("parentCollectionId", &CreateQuillorySpaceRequest::parent_collection_id));
}

struct RenameQuillorySpaceRequest {
  CloudWorkspaceContext context;
  std::string space_id;
  std::string name;  // the new name
  bool operator==(const RenameQuillorySpaceRequest&) const = default;
};
inline auto json_declaration(std::type_identity<RenameQuillorySpaceRequest>) {
  using namespace ql::json::decl;
  return record<RenameQuillorySpaceRequest>("RenameQuillorySpaceRequest",
                                            field("context", &RenameQuillorySpaceRequest::context),
                                            field("spaceId", &RenameQuillorySpaceRequest::space_id),
                                            field("name", &RenameQuillorySpaceRequest::name));
}

struct MoveQuillorySpaceRequest {
  CloudWorkspaceContext context;
  std::string space_id;                             // the Collection to move
  std::optional<std::string> parent_collection_id;  // its new parent; none: the top level
  bool operator==(const MoveQuillorySpaceRequest&) const = default;
};
inline auto json_declaration(std::type_identity<MoveQuillorySpaceRequest>) {
  using namespace ql::json::decl;
  return record<MoveQuillorySpaceRequest>("MoveQuillorySpaceRequest",
                                          field("context", &MoveQuillorySpaceRequest::context),
                                          field("spaceId", &MoveQuillorySpaceRequest::space_id),
                                          field("parentCollectionId", &MoveQuillorySpaceRequest::parent_collection_id));
}

struct DeleteQuillorySpaceRequest {
  CloudWorkspaceContext context;
  std::string space_id;
  bool operator==(const DeleteQuillorySpaceRequest&) const = default;
};
inline auto json_declaration(std::type_identity<DeleteQuillorySpaceRequest>) {
  using namespace ql::json::decl;
  return record<DeleteQuillorySpaceRequest>("DeleteQuillorySpaceRequest",
                                            field("context", &DeleteQuillorySpaceRequest::context),
                                            field("spaceId", &DeleteQuillorySpaceRequest::space_id));
}

struct ListQuillorySpaceAccessRequest {
  CloudWorkspaceContext context;
  std::string space_id;
  bool operator==(const ListQuillorySpaceAccessRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ListQuillorySpaceAccessRequest>) {
  using namespace ql::json::decl;
  return record<ListQuillorySpaceAccessRequest>("ListQuillorySpaceAccessRequest",
                                                field("context", &ListQuillorySpaceAccessRequest::context),
                                                field("spaceId", &ListQuillorySpaceAccessRequest::space_id));
}

// No default permission here: "permission" is required.
struct UpdateQuillorySpacePermissionRequest {
  CloudWorkspaceContext context;
  std::string space_id;
  CloudSpacePermission permission = CloudSpacePermission::Private;
  bool operator==(const UpdateQuillorySpacePermissionRequest&) const = default;
};
inline auto json_declaration(std::type_identity<UpdateQuillorySpacePermissionRequest>) {
  using namespace ql::json::decl;
  return record<UpdateQuillorySpacePermissionRequest>(
      "UpdateQuillorySpacePermissionRequest", field("context", &UpdateQuillorySpacePermissionRequest::context),
      field("spaceId", &UpdateQuillorySpacePermissionRequest::space_id),
      field("permission", &UpdateQuillorySpacePermissionRequest::permission));
}

// The request of both add_ and remove_quillory_space_collaborator.
struct QuillorySpaceCollaboratorRequest {
  CloudWorkspaceContext context;
  std::string space_id;
  std::string user_id;  // the workspace user to add or remove
  bool operator==(const QuillorySpaceCollaboratorRequest&) const = default;
};
inline auto json_declaration(std::type_identity<QuillorySpaceCollaboratorRequest>) {
  using namespace ql::json::decl;
  return record<QuillorySpaceCollaboratorRequest>("QuillorySpaceCollaboratorRequest",
                                                  field("context", &QuillorySpaceCollaboratorRequest::context),
                                                  field("spaceId", &QuillorySpaceCollaboratorRequest::space_id),
                                                  field("userId", &QuillorySpaceCollaboratorRequest::user_id));
}

// The request of both add_quillory_recording_to_space and
// remove_quillory_recording_from_space.
struct QuillorySpaceRecordingRequest {
  CloudWorkspaceContext context;
  std::string space_id;
  std::string recording_id;
  bool operator==(const QuillorySpaceRecordingRequest&) const = default;
};
inline auto json_declaration(std::type_identity<QuillorySpaceRecordingRequest>) {
  using namespace ql::json::decl;
  return record<QuillorySpaceRecordingRequest>("QuillorySpaceRecordingRequest",
                                               field("context", &QuillorySpaceRecordingRequest::context),
                                               field("spaceId", &QuillorySpaceRecordingRequest::space_id),
                                               field("recordingId", &QuillorySpaceRecordingRequest::recording_id));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_READERS(ql::cloud::CloudFolderFilter);
QL_JSON_EXTERN_READERS(ql::cloud::ListCloudFoldersRequest);
QL_JSON_EXTERN_READERS(ql::cloud::ListCloudFavoriteFoldersRequest);
QL_JSON_EXTERN_READERS(ql::cloud::SetCloudFolderFavoriteRequest);
QL_JSON_EXTERN_READERS(ql::cloud::CreateQuillorySpaceRequest);
QL_JSON_EXTERN_READERS(ql::cloud::RenameQuillorySpaceRequest);
QL_JSON_EXTERN_READERS(ql::cloud::MoveQuillorySpaceRequest);
QL_JSON_EXTERN_READERS(ql::cloud::DeleteQuillorySpaceRequest);
QL_JSON_EXTERN_READERS(ql::cloud::ListQuillorySpaceAccessRequest);
QL_JSON_EXTERN_READERS(ql::cloud::UpdateQuillorySpacePermissionRequest);
QL_JSON_EXTERN_READERS(ql::cloud::QuillorySpaceCollaboratorRequest);
QL_JSON_EXTERN_READERS(ql::cloud::QuillorySpaceRecordingRequest);
