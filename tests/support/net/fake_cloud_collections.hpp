#pragma once
// The state-backed fake cloud's Collection operations beyond the listing:
// answered from the seeded rows (folders, favourites, permissions, users)
// and changing them, so that a later query sees what a mutation did.
//
//   QuilloryRecorder_FolderFavoriteState    the Collection (when visible)
//                                           and the signed-in user's
//                                           favourite rows of it
//   QuilloryRecorder_InsertFavoriteFolder   a new favourite row
//   QuilloryRecorder_FavoriteFolderItems    the user's favourite rows,
//                                           newest first
//   QuilloryRecorder_FavoriteFolders        the visible Collections of "ids"
//   QuilloryRecorder_DeleteFavoriteFolderRows  the user's rows "where"
//                                           matches, deleted
//   QuilloryRecorder_RenameSpace            a visible Collection renamed
//                                           (its change time now)
//   QuilloryRecorder_DeleteSpace            deleted by an owner only (as
//                                           Hasura's row permission does:
//                                           anyone else gets null); its
//                                           favourites and permission go
//                                           with it, its children move to
//                                           the top level
//   QuilloryRecorder_CollectionPolicy       the workspace row's
//                                           "local_recorder_collections_enabled"
//                                           (absent: no setting row)
//   QuilloryRecorder_SpaceAccess            me, the Collection with its
//                                           permission record, the
//                                           workspace's users
//
// and the hierarchy, sharing and recordings (fake_cloud_collection_tree.cpp):
//
//   QuilloryRecorder_ManageableSpaces       me and the visible Collections
//                                           of "ids", with their owners and
//                                           placing
//   QuilloryRecorder_CollectionParent       one visible Collection's parent
//   QuilloryRecorder_CreateSpace            new Collections at the top
//                                           level (a UUID public id), owned
//                                           by the signed-in user
//   QuilloryRecorder_UpdateSpacePermission  by an owner only
//   QuilloryRecorder_AddSpaceCollaborator,
//   QuilloryRecorder_RemoveSpaceCollaborator  a permission record's
//                                           non-owner rows, by an owner
//   QuilloryRecorder_SharingMember          a workspace user's public id
//   QuilloryRecorder_SpaceRecordingAccess   a Collection, a recording and
//                                           its item there
//   QuilloryRecorder_RemoveRecordingFromSpace  the items "where" matches
//   QuilloryRecorder_RecordingById          a seeded recording's row
//   POST   /v3/rest/folders/<public id>/items  {"folder_id"}: places a
//                                           Collection inside (refused, 409,
//                                           inside itself or a child);
//                                           {"recording_id"}: adds a
//                                           recording
//   DELETE /v3/rest/folders/<public id>/items/<placing id>  takes a
//                                           Collection back to the top
//
// A nested Collection's placing (its folder item in the parent) has the
// public id "placement_public_id" of its folder row, made when it is
// placed. No Collection has a REST sharing resource: the capabilities
// answer 404, so sharing goes through the GraphQL rows.
//
// Favourite rows may carry "created_at"; newest first means the latest
// "created_at", then the highest id. A request whose workspace key names
// no workspace of the signed-in person is refused as the listing refuses
// it.
//
// Safe for concurrent use: every operation holds the state's lock.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/net/fake_cloud_state.hpp"
#include "support/net/fake_hasura.hpp"

namespace ql::test {

class FakeCloud;

class FakeCloudCollections {
 public:
  using SubjectOf = std::function<std::optional<std::string>(const net::ServerRequest&)>;

  // Registers every operation above on `cloud`, answered over `state`
  // (both must outlive the registration) for the person `subject_of`
  // finds in a request.
  static void serve(FakeCloud& cloud, FakeCloudState& state, SubjectOf subject_of);

 private:
  using Operation = FakeGraphQlAnswer (*)(FakeCloudState&, const FakeGraphQlCall&, const nlohmann::json& member);
  struct Served {
    FakeCloud& cloud;
    FakeCloudState& state;
    SubjectOf subject_of;
  };
  static void serve_tree(const std::shared_ptr<Served>& served);
  // The folder-item routes of one Collection's public id, and of one
  // placing inside it.
  static void serve_items_of(const std::shared_ptr<Served>& served, const std::string& public_id);
  static void serve_placing(const std::shared_ptr<Served>& served, const std::string& parent_public_id,
                            const std::string& placing_id);
  static FakeGraphQlAnswer manageable_spaces(FakeCloudState& state, const FakeGraphQlCall& call,
                                             const nlohmann::json& member);
  static FakeGraphQlAnswer collection_parent(FakeCloudState& state, const FakeGraphQlCall& call,
                                             const nlohmann::json& member);
  static FakeGraphQlAnswer update_permission(FakeCloudState& state, const FakeGraphQlCall& call,
                                             const nlohmann::json& member);
  static FakeGraphQlAnswer add_collaborator(FakeCloudState& state, const FakeGraphQlCall& call,
                                            const nlohmann::json& member);
  static FakeGraphQlAnswer remove_collaborator(FakeCloudState& state, const FakeGraphQlCall& call,
                                               const nlohmann::json& member);
  static FakeGraphQlAnswer sharing_member(FakeCloudState& state, const FakeGraphQlCall& call,
                                          const nlohmann::json& member);
  static FakeGraphQlAnswer space_recording_access(FakeCloudState& state, const FakeGraphQlCall& call,
                                                  const nlohmann::json& member);
  static FakeGraphQlAnswer remove_recording(FakeCloudState& state, const FakeGraphQlCall& call,
                                            const nlohmann::json& member);
  static FakeGraphQlAnswer recording_by_id(FakeCloudState& state, const FakeGraphQlCall& call,
                                           const nlohmann::json& member);
  // The member's answer to `call` under the state's lock, or the refusal.
  static FakeGraphQlAnswer as_member(FakeCloudState& state, const SubjectOf& subject_of, const FakeGraphQlCall& call,
                                     Operation operation);

  static FakeGraphQlAnswer favorite_state(FakeCloudState& state, const FakeGraphQlCall& call,
                                          const nlohmann::json& member);
  static FakeGraphQlAnswer insert_favorite(FakeCloudState& state, const FakeGraphQlCall& call,
                                           const nlohmann::json& member);
  static FakeGraphQlAnswer favorite_items(FakeCloudState& state, const FakeGraphQlCall& call,
                                          const nlohmann::json& member);
  static FakeGraphQlAnswer favorite_folders(FakeCloudState& state, const FakeGraphQlCall& call,
                                            const nlohmann::json& member);
  static FakeGraphQlAnswer delete_favorites(FakeCloudState& state, const FakeGraphQlCall& call,
                                            const nlohmann::json& member);
  static FakeGraphQlAnswer rename_space(FakeCloudState& state, const FakeGraphQlCall& call,
                                        const nlohmann::json& member);
  static FakeGraphQlAnswer delete_space(FakeCloudState& state, const FakeGraphQlCall& call,
                                        const nlohmann::json& member);
  static FakeGraphQlAnswer collection_policy(FakeCloudState& state, const FakeGraphQlCall& call,
                                             const nlohmann::json& member);
  static FakeGraphQlAnswer space_access(FakeCloudState& state, const FakeGraphQlCall& call,
                                        const nlohmann::json& member);

  // The visible folder of the member's workspace with `id` (none: null).
  static nlohmann::json* visible_folder(FakeCloudState& state, const nlohmann::json& id, const nlohmann::json& member);
  // Whether the member owns the folder: an owner in its permission record,
  // or its creator when it has none.
  static bool owns(const FakeCloudState& state, const nlohmann::json& folder, const nlohmann::json& member);
  // The member's favourite rows as filters see them ({id, item_id,
  // item_type, user_id, created_at}), newest first.
  static nlohmann::json favorite_rows(const FakeCloudState& state, const nlohmann::json& member);
};

}  // namespace ql::test
