#pragma once
// The access and membership rows of the workspace's GraphQL replies: a
// Collection with its owners and parent (what the user may manage), its
// permission record and users, the workspace's members, the collaborator
// and membership mutations, and the `data` records that hold them. Read by
// the same rules as the Collection rows (collection_rows.hpp); the readers
// neither sort nor filter, lists keep the reply's order.

#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "json/codec.hpp"
#include "workspace/collection_rows.hpp"

namespace ql::workspace {

// One user of a permission record: the grant row's own id and the
// workspace user's id. `is_owner` must be a boolean.
struct RawSpacePermissionUser {
  nlohmann::json id;
  nlohmann::json user_id;
  bool is_owner = false;
  bool operator==(const RawSpacePermissionUser&) const = default;
};
inline auto json_declaration(std::type_identity<RawSpacePermissionUser>) {
  using namespace json::decl;
  using R = RawSpacePermissionUser;
  return record<R>("RawSpacePermissionUser", field("id", &R::id), field("user_id", &R::user_id),
                   field("is_owner", &R::is_owner));
}

// A Collection's permission record; its id is the one the collaborator
// mutations name. The array form may leave `users` off.
struct RawSpacePermission {
  nlohmann::json id;
  std::vector<RawSpacePermissionUser> users;
  bool operator==(const RawSpacePermission&) const = default;
};
inline auto json_declaration(std::type_identity<RawSpacePermission>) {
  using namespace json::decl;
  using R = RawSpacePermission;
  return record<R>("RawSpacePermission", field("id", &R::id), field("users", &R::users, defaulted));
}

struct RawManageableSpaceParent {
  nlohmann::json id;
  std::optional<std::string> public_id;
  std::string name;
  bool operator==(const RawManageableSpaceParent&) const = default;
};
inline auto json_declaration(std::type_identity<RawManageableSpaceParent>) {
  using namespace json::decl;
  using R = RawManageableSpaceParent;
  return record<R>("RawManageableSpaceParent", field("id", &R::id), field("public_id", &R::public_id),
                   field("name", &R::name));
}

// The placing of a nested Collection: `public_id` is the folder item's.
struct RawManageableSpaceContainedIn {
  std::optional<std::string> public_id;
  std::optional<RawManageableSpaceParent> parent;
  bool operator==(const RawManageableSpaceContainedIn&) const = default;
};
inline auto json_declaration(std::type_identity<RawManageableSpaceContainedIn>) {
  using namespace json::decl;
  using R = RawManageableSpaceContainedIn;
  return record<R>("RawManageableSpaceContainedIn", field("public_id", &R::public_id), field("parent", &R::parent));
}

// A Collection with its owners (the query selects only owner rows) and
// its parent.
struct RawManageableSpace {
  nlohmann::json id;
  std::optional<std::string> public_id;
  std::string name;
  std::string permission;
  nlohmann::json creator_id;
  std::string created_at;
  std::string updated_at;
  std::optional<bool> is_subfolder;
  std::optional<RawManageableSpaceContainedIn> contained_in;
  std::optional<RawSpacePermission> permission_record;
  bool operator==(const RawManageableSpace&) const = default;
};
inline auto json_declaration(std::type_identity<RawManageableSpace>) {
  using namespace json::decl;
  using R = RawManageableSpace;
  return record<R>("RawManageableSpace", field("id", &R::id), field("public_id", &R::public_id),
                   field("name", &R::name), field("permission", &R::permission), field("creator_id", &R::creator_id),
                   field("created_at", &R::created_at), field("updated_at", &R::updated_at),
                   field("is_subfolder", &R::is_subfolder), field("contained_in", &R::contained_in),
                   field("permission_record", &R::permission_record));
}

// A Collection with its whole access list (owners first, then by user id).
struct RawSpaceAccessFolder {
  nlohmann::json id;
  std::string permission;
  std::optional<RawSpacePermission> permission_record;
  bool operator==(const RawSpaceAccessFolder&) const = default;
};
inline auto json_declaration(std::type_identity<RawSpaceAccessFolder>) {
  using namespace json::decl;
  using R = RawSpaceAccessFolder;
  return record<R>("RawSpaceAccessFolder", field("id", &R::id), field("permission", &R::permission),
                   field("permission_record", &R::permission_record));
}

struct RawWorkspaceMemberPerson {
  nlohmann::json id;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> email;
  std::optional<std::string> avatar_url;
  bool operator==(const RawWorkspaceMemberPerson&) const = default;
};
inline auto json_declaration(std::type_identity<RawWorkspaceMemberPerson>) {
  using namespace json::decl;
  using R = RawWorkspaceMemberPerson;
  return record<R>("RawWorkspaceMemberPerson", field("id", &R::id), field("first_name", &R::first_name),
                   field("last_name", &R::last_name), field("email", &R::email),
                   field("avatar_url", &R::avatar_url));
}

// One user of the workspace; its id is what permission rows' `user_id`
// refers to.
struct RawWorkspaceMember {
  nlohmann::json id;
  bool is_active = false;
  std::optional<RawWorkspaceMemberPerson> person;
  bool operator==(const RawWorkspaceMember&) const = default;
};
inline auto json_declaration(std::type_identity<RawWorkspaceMember>) {
  using namespace json::decl;
  using R = RawWorkspaceMember;
  return record<R>("RawWorkspaceMember", field("id", &R::id), field("is_active", &R::is_active),
                   field("person", &R::person));
}

// A Collection or a recording named by row id and public id; the public id
// may be neither null nor missing.
struct RawSpaceRecordingResource {
  nlohmann::json id;
  std::string public_id;
  bool operator==(const RawSpaceRecordingResource&) const = default;
};
inline auto json_declaration(std::type_identity<RawSpaceRecordingResource>) {
  using namespace json::decl;
  using R = RawSpaceRecordingResource;
  return record<R>("RawSpaceRecordingResource", field("id", &R::id), field("public_id", &R::public_id));
}

// The folder items a delete removed.
struct RawFolderItemReturning {
  std::vector<RawFolderItem> returning;
  bool operator==(const RawFolderItemReturning&) const = default;
};
inline auto json_declaration(std::type_identity<RawFolderItemReturning>) {
  using namespace json::decl;
  using R = RawFolderItemReturning;
  return record<R>("RawFolderItemReturning", field("returning", &R::returning));
}

// A workspace user found by id.
struct UserPublicId {
  nlohmann::json id;
  std::string public_id;
  bool operator==(const UserPublicId&) const = default;
};
inline auto json_declaration(std::type_identity<UserPublicId>) {
  using namespace json::decl;
  using R = UserPublicId;
  return record<R>("UserPublicId", field("id", &R::id), field("public_id", &R::public_id));
}

// ---------------------------------------------------------------------------
// The `data` of each operation's reply.

// "QuilloryRecorder_SharingMember": the users whose id matched.
struct Users {
  std::vector<UserPublicId> user;
  bool operator==(const Users&) const = default;
};
inline auto json_declaration(std::type_identity<Users>) {
  using namespace json::decl;
  return record<Users>("Users", field("user", &Users::user));
}

// "QuilloryRecorder_ManageableSpaces": the signed-in user and the asked-for
// Collections the reply holds; the array form may stop after `me`.
struct ManageableSpacesGraphQlResponse {
  std::optional<RawIdOnly> me;
  std::vector<RawManageableSpace> folder;
  bool operator==(const ManageableSpacesGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<ManageableSpacesGraphQlResponse>) {
  using namespace json::decl;
  using R = ManageableSpacesGraphQlResponse;
  return record<R>("ManageableSpacesGraphQlResponse", field("me", &R::me), field("folder", &R::folder, defaulted));
}

// "QuilloryRecorder_SpaceAccess": who the user is, the Collection's access
// list (none when it is gone or hidden) and the workspace's users by id.
struct SpaceAccessGraphQlResponse {
  std::optional<RawIdOnly> me;
  std::optional<RawSpaceAccessFolder> folder_by_pk;
  std::vector<RawWorkspaceMember> user;
  bool operator==(const SpaceAccessGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<SpaceAccessGraphQlResponse>) {
  using namespace json::decl;
  using R = SpaceAccessGraphQlResponse;
  return record<R>("SpaceAccessGraphQlResponse", field("me", &R::me), field("folder_by_pk", &R::folder_by_pk),
                   field("user", &R::user, defaulted));
}

// "QuilloryRecorder_AddSpaceCollaborator".
struct InsertSpaceCollaboratorGraphQlResponse {
  std::optional<RawSpacePermissionUser> insert_permission_user_one;
  bool operator==(const InsertSpaceCollaboratorGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<InsertSpaceCollaboratorGraphQlResponse>) {
  using namespace json::decl;
  using R = InsertSpaceCollaboratorGraphQlResponse;
  return record<R>("InsertSpaceCollaboratorGraphQlResponse",
                   field("insert_permission_user_one", &R::insert_permission_user_one));
}

// "QuilloryRecorder_RemoveSpaceCollaborator": the non-owner rows deleted.
struct DeleteSpaceCollaboratorGraphQlResponse {
  std::optional<RawMutationAffectedRows> delete_permission_user;
  bool operator==(const DeleteSpaceCollaboratorGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<DeleteSpaceCollaboratorGraphQlResponse>) {
  using namespace json::decl;
  using R = DeleteSpaceCollaboratorGraphQlResponse;
  return record<R>("DeleteSpaceCollaboratorGraphQlResponse",
                   field("delete_permission_user", &R::delete_permission_user));
}

// "QuilloryRecorder_SpaceRecordingAccess": the Collection, the recording
// (at most one) and the item already placing it there (at most one). The
// array form needs at least the Collection.
struct SpaceRecordingAccessGraphQlResponse {
  std::optional<RawSpaceRecordingResource> folder_by_pk;
  std::vector<RawSpaceRecordingResource> interview;
  std::vector<RawFolderItem> folder_item;
  bool operator==(const SpaceRecordingAccessGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<SpaceRecordingAccessGraphQlResponse>) {
  using namespace json::decl;
  using R = SpaceRecordingAccessGraphQlResponse;
  return record<R>("SpaceRecordingAccessGraphQlResponse", field("folder_by_pk", &R::folder_by_pk),
                   field("interview", &R::interview, defaulted), field("folder_item", &R::folder_item, defaulted));
}

// "QuilloryRecorder_RemoveRecordingFromSpace".
struct RemoveSpaceRecordingGraphQlResponse {
  std::optional<RawFolderItemReturning> delete_folder_item;
  bool operator==(const RemoveSpaceRecordingGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<RemoveSpaceRecordingGraphQlResponse>) {
  using namespace json::decl;
  using R = RemoveSpaceRecordingGraphQlResponse;
  return record<R>("RemoveSpaceRecordingGraphQlResponse", field("delete_folder_item", &R::delete_folder_item));
}

}  // namespace ql::workspace

QL_JSON_EXTERN_RECORD(ql::workspace::Users);
QL_JSON_EXTERN_RECORD(ql::workspace::ManageableSpacesGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::SpaceAccessGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::InsertSpaceCollaboratorGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::DeleteSpaceCollaboratorGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::SpaceRecordingAccessGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::RemoveSpaceRecordingGraphQlResponse);
