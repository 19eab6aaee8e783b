#pragma once
// The Collection rows of the workspace's GraphQL replies (`folder`,
// `folder_item`, `favorite_item` and the Collection policy setting) and the
// `data` records of the operations that return them. Read-only records read
// by the codec's rules: ids are the JSON value received (a number, a string
// or null alike), timestamps and permission words stay text, keys a record
// does not list are skipped, and the first fault at any depth fails the
// whole reply.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "cloud/people_records.hpp"
#include "cloud/recording_records.hpp"
#include "json/codec.hpp"

namespace ql::workspace {

using cloud::RawAggregate;
using cloud::RawIdOnly;

// The Collection that holds a nested Collection.
struct RawFolderParent {
  nlohmann::json id;
  std::string name;
  bool operator==(const RawFolderParent&) const = default;
};
inline auto json_declaration(std::type_identity<RawFolderParent>) {
  using namespace json::decl;
  using R = RawFolderParent;
  return record<R>("RawFolderParent", field("id", &R::id), field("name", &R::name));
}

// Where a nested Collection lies; one level only. An empty object, or a
// null `parent`, is a placing without a known parent.
struct RawFolderContainedIn {
  std::optional<RawFolderParent> parent;
  bool operator==(const RawFolderContainedIn&) const = default;
};
inline auto json_declaration(std::type_identity<RawFolderContainedIn>) {
  using namespace json::decl;
  using R = RawFolderContainedIn;
  return record<R>("RawFolderContainedIn", field("parent", &R::parent));
}

// The recording an item holds. Unlike a Collection's, its public id may be
// neither null nor missing.
struct RawFolderRecording {
  nlohmann::json id;
  std::string public_id;
  bool operator==(const RawFolderRecording&) const = default;
};
inline auto json_declaration(std::type_identity<RawFolderRecording>) {
  using namespace json::decl;
  using R = RawFolderRecording;
  return record<R>("RawFolderRecording", field("id", &R::id), field("public_id", &R::public_id));
}

// One item of a Collection (its id is the membership id). A null
// `interview_id` is an item without a recording.
struct RawFolderItem {
  nlohmann::json id;
  std::optional<nlohmann::json> interview_id;
  std::optional<RawFolderRecording> call;
  bool operator==(const RawFolderItem&) const = default;
};
inline auto json_declaration(std::type_identity<RawFolderItem>) {
  using namespace json::decl;
  using R = RawFolderItem;
  return record<R>("RawFolderItem", field("id", &R::id), field("interview_id", &R::interview_id),
                   field("call", &R::call));
}

// One Collection as the list and favourite queries select it:
// `items_aggregate` counts the items that hold a recording, `items` are up
// to three of them, highest item id first. The array form has 10 or 11
// elements (`items` may be left off).
struct RawFolder {
  nlohmann::json id;
  std::optional<std::string> public_id;
  std::string name;
  std::string permission;
  nlohmann::json creator_id;
  std::string created_at;
  std::string updated_at;
  std::optional<bool> is_subfolder;
  RawAggregate items_aggregate;
  std::optional<RawFolderContainedIn> contained_in;
  std::vector<RawFolderItem> items;
  bool operator==(const RawFolder&) const = default;
};
inline auto json_declaration(std::type_identity<RawFolder>) {
  using namespace json::decl;
  using R = RawFolder;
  return record<R>("RawFolder", field("id", &R::id), field("public_id", &R::public_id), field("name", &R::name),
                   field("permission", &R::permission), field("creator_id", &R::creator_id),
                   field("created_at", &R::created_at), field("updated_at", &R::updated_at),
                   field("is_subfolder", &R::is_subfolder), field("items_aggregate", &R::items_aggregate),
                   field("contained_in", &R::contained_in), field("items", &R::items, defaulted));
}

// A Collection as the create, rename and permission mutations return it:
// no count and no items. Only the create selects `contained_in`.
struct RawSpace {
  nlohmann::json id;
  std::optional<std::string> public_id;
  std::string name;
  std::string permission;
  nlohmann::json creator_id;
  std::string created_at;
  std::string updated_at;
  std::optional<bool> is_subfolder;
  std::optional<RawFolderContainedIn> contained_in;
  bool operator==(const RawSpace&) const = default;
};
inline auto json_declaration(std::type_identity<RawSpace>) {
  using namespace json::decl;
  using R = RawSpace;
  return record<R>("RawSpace", field("id", &R::id), field("public_id", &R::public_id), field("name", &R::name),
                   field("permission", &R::permission), field("creator_id", &R::creator_id),
                   field("created_at", &R::created_at), field("updated_at", &R::updated_at),
                   field("is_subfolder", &R::is_subfolder), field("contained_in", &R::contained_in));
}

// One item of a Collection's recording page, with the whole recording row.
struct RawFolderRecordingPageItem {
  nlohmann::json id;
  std::optional<nlohmann::json> interview_id;
  std::optional<cloud::RawRecording> call;
  bool operator==(const RawFolderRecordingPageItem&) const = default;
};
inline auto json_declaration(std::type_identity<RawFolderRecordingPageItem>) {
  using namespace json::decl;
  using R = RawFolderRecordingPageItem;
  return record<R>("RawFolderRecordingPageItem", field("id", &R::id), field("interview_id", &R::interview_id),
                   field("call", &R::call));
}

// One favourite row of the user: its own id and the favourite Collection's.
struct RawFavoriteFolderItem {
  nlohmann::json id;
  nlohmann::json item_id;
  bool operator==(const RawFavoriteFolderItem&) const = default;
};
inline auto json_declaration(std::type_identity<RawFavoriteFolderItem>) {
  using namespace json::decl;
  using R = RawFavoriteFolderItem;
  return record<R>("RawFavoriteFolderItem", field("id", &R::id), field("item_id", &R::item_id));
}

// Proof that a Collection exists and the user may see it.
struct RawVisibleFolder {
  nlohmann::json id;
  bool operator==(const RawVisibleFolder&) const = default;
};
inline auto json_declaration(std::type_identity<RawVisibleFolder>) {
  using namespace json::decl;
  return record<RawVisibleFolder>("RawVisibleFolder", field("id", &RawVisibleFolder::id));
}

// One step up a Collection's parents; the next step asks again for the
// parent named in `contained_in`.
struct RawParentChainFolder {
  nlohmann::json id;
  std::optional<bool> is_subfolder;
  std::optional<RawFolderContainedIn> contained_in;
  bool operator==(const RawParentChainFolder&) const = default;
};
inline auto json_declaration(std::type_identity<RawParentChainFolder>) {
  using namespace json::decl;
  using R = RawParentChainFolder;
  return record<R>("RawParentChainFolder", field("id", &R::id), field("is_subfolder", &R::is_subfolder),
                   field("contained_in", &R::contained_in));
}

// The count of a delete mutation: a non-negative integer ("u64").
struct RawMutationAffectedRows {
  std::uint64_t affected_rows = 0;
  bool operator==(const RawMutationAffectedRows&) const = default;
};
inline auto json_declaration(std::type_identity<RawMutationAffectedRows>) {
  using namespace json::decl;
  using R = RawMutationAffectedRows;
  return record<R>("RawMutationAffectedRows", field("affected_rows", &R::affected_rows));
}

// One organisation setting; its value is held as received.
struct RawCollectionPolicySetting {
  nlohmann::json value;
  bool operator==(const RawCollectionPolicySetting&) const = default;
};
inline auto json_declaration(std::type_identity<RawCollectionPolicySetting>) {
  using namespace json::decl;
  using R = RawCollectionPolicySetting;
  return record<R>("RawCollectionPolicySetting", field("value", &R::value));
}

// The rows an insert returns.
struct RawSpaceReturning {
  std::vector<RawSpace> returning;
  bool operator==(const RawSpaceReturning&) const = default;
};
inline auto json_declaration(std::type_identity<RawSpaceReturning>) {
  using namespace json::decl;
  using R = RawSpaceReturning;
  return record<R>("RawSpaceReturning", field("returning", &R::returning));
}

// ---------------------------------------------------------------------------
// The `data` of each operation's reply. A null result member (a Collection
// not found, nothing inserted or deleted) is no reading failure: the command
// decides what it means.

// "QuilloryRecorder_Folders": one page and the count of all matches.
struct FolderGraphQlResponse {
  std::vector<RawFolder> folder;
  RawAggregate folder_aggregate;
  bool operator==(const FolderGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<FolderGraphQlResponse>) {
  using namespace json::decl;
  using R = FolderGraphQlResponse;
  return record<R>("FolderGraphQlResponse", field("folder", &R::folder),
                   field("folder_aggregate", &R::folder_aggregate));
}

// "QuilloryRecorder_FavoriteFolders": the Collections asked for by id.
struct FavoriteFoldersGraphQlResponse {
  std::vector<RawFolder> folder;
  bool operator==(const FavoriteFoldersGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<FavoriteFoldersGraphQlResponse>) {
  using namespace json::decl;
  using R = FavoriteFoldersGraphQlResponse;
  return record<R>("FavoriteFoldersGraphQlResponse", field("folder", &R::folder));
}

// "QuilloryRecorder_FavoriteFolderItems": the user's favourites, newest first.
struct FavoriteFolderItemsGraphQlResponse {
  std::vector<RawFavoriteFolderItem> favorite_item;
  bool operator==(const FavoriteFolderItemsGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<FavoriteFolderItemsGraphQlResponse>) {
  using namespace json::decl;
  using R = FavoriteFolderItemsGraphQlResponse;
  return record<R>("FavoriteFolderItemsGraphQlResponse", field("favorite_item", &R::favorite_item));
}

// "QuilloryRecorder_FolderFavoriteState": the Collection if visible, and
// the user's favourite rows for it.
struct FavoriteFolderStateGraphQlResponse {
  std::optional<RawVisibleFolder> folder_by_pk;
  std::vector<RawFavoriteFolderItem> favorite_item;
  bool operator==(const FavoriteFolderStateGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<FavoriteFolderStateGraphQlResponse>) {
  using namespace json::decl;
  using R = FavoriteFolderStateGraphQlResponse;
  return record<R>("FavoriteFolderStateGraphQlResponse", field("folder_by_pk", &R::folder_by_pk),
                   field("favorite_item", &R::favorite_item));
}

// "QuilloryRecorder_InsertFavoriteFolder".
struct InsertFavoriteFolderGraphQlResponse {
  std::optional<RawFavoriteFolderItem> insert_favorite_item_one;
  bool operator==(const InsertFavoriteFolderGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<InsertFavoriteFolderGraphQlResponse>) {
  using namespace json::decl;
  using R = InsertFavoriteFolderGraphQlResponse;
  return record<R>("InsertFavoriteFolderGraphQlResponse",
                   field("insert_favorite_item_one", &R::insert_favorite_item_one));
}

// "QuilloryRecorder_DeleteFavoriteFolderRows".
struct DeleteFavoriteFoldersGraphQlResponse {
  std::optional<RawMutationAffectedRows> delete_favorite_item;
  bool operator==(const DeleteFavoriteFoldersGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<DeleteFavoriteFoldersGraphQlResponse>) {
  using namespace json::decl;
  using R = DeleteFavoriteFoldersGraphQlResponse;
  return record<R>("DeleteFavoriteFoldersGraphQlResponse", field("delete_favorite_item", &R::delete_favorite_item));
}

// "QuilloryRecorder_FolderRecordings": one page of a Collection's
// recordings and the count of all matching items.
struct FolderRecordingsGraphQlResponse {
  std::vector<RawFolderRecordingPageItem> folder_item;
  RawAggregate folder_item_aggregate;
  bool operator==(const FolderRecordingsGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<FolderRecordingsGraphQlResponse>) {
  using namespace json::decl;
  using R = FolderRecordingsGraphQlResponse;
  return record<R>("FolderRecordingsGraphQlResponse", field("folder_item", &R::folder_item),
                   field("folder_item_aggregate", &R::folder_item_aggregate));
}

// "QuilloryRecorder_CollectionPolicy": at most one setting row; an empty
// object or an empty array is no setting.
struct RawCollectionPolicyResponse {
  std::vector<RawCollectionPolicySetting> organization_setting;
  bool operator==(const RawCollectionPolicyResponse&) const = default;
};
inline auto json_declaration(std::type_identity<RawCollectionPolicyResponse>) {
  using namespace json::decl;
  using R = RawCollectionPolicyResponse;
  return record<R>("RawCollectionPolicyResponse",
                   field("organization_setting", &R::organization_setting, defaulted));
}

// "QuilloryRecorder_CollectionParent".
struct ParentChainGraphQlResponse {
  std::optional<RawParentChainFolder> folder_by_pk;
  bool operator==(const ParentChainGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<ParentChainGraphQlResponse>) {
  using namespace json::decl;
  using R = ParentChainGraphQlResponse;
  return record<R>("ParentChainGraphQlResponse", field("folder_by_pk", &R::folder_by_pk));
}

// "QuilloryRecorder_DeleteSpace".
struct DeleteSpaceGraphQlResponse {
  std::optional<RawIdOnly> delete_folder_by_pk;
  bool operator==(const DeleteSpaceGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<DeleteSpaceGraphQlResponse>) {
  using namespace json::decl;
  using R = DeleteSpaceGraphQlResponse;
  return record<R>("DeleteSpaceGraphQlResponse", field("delete_folder_by_pk", &R::delete_folder_by_pk));
}

// "QuilloryRecorder_CreateSpace".
struct CreateSpaceGraphQlResponse {
  std::optional<RawSpaceReturning> insert_folder;
  bool operator==(const CreateSpaceGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<CreateSpaceGraphQlResponse>) {
  using namespace json::decl;
  using R = CreateSpaceGraphQlResponse;
  return record<R>("CreateSpaceGraphQlResponse", field("insert_folder", &R::insert_folder));
}

// "QuilloryRecorder_RenameSpace" and "QuilloryRecorder_UpdateSpacePermission".
struct RenameSpaceGraphQlResponse {
  std::optional<RawSpace> update_folder_by_pk;
  bool operator==(const RenameSpaceGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<RenameSpaceGraphQlResponse>) {
  using namespace json::decl;
  using R = RenameSpaceGraphQlResponse;
  return record<R>("RenameSpaceGraphQlResponse", field("update_folder_by_pk", &R::update_folder_by_pk));
}

}  // namespace ql::workspace

QL_JSON_EXTERN_RECORD(ql::workspace::RawFolder);
QL_JSON_EXTERN_RECORD(ql::workspace::RawSpace);
QL_JSON_EXTERN_RECORD(ql::workspace::FolderGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::FavoriteFoldersGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::FavoriteFolderItemsGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::FavoriteFolderStateGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::InsertFavoriteFolderGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::DeleteFavoriteFoldersGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::FolderRecordingsGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::RawCollectionPolicyResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::ParentChainGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::DeleteSpaceGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::CreateSpaceGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::RenameSpaceGraphQlResponse);
