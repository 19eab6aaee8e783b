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
// Favourite rows may carry "created_at"; newest first means the latest
// "created_at", then the highest id. A request whose workspace key names
// no workspace of the signed-in person is refused as the listing refuses
// it.
//
// Safe for concurrent use: every operation holds the state's lock.

#include <functional>
#include <optional>
#include <string>

#include "support/net/fake_cloud_state.hpp"
#include "support/net/fake_hasura.hpp"

namespace ql::test {

class FakeCloudCollections {
 public:
  using SubjectOf = std::function<std::optional<std::string>(const net::ServerRequest&)>;

  // Registers every operation above on `hasura`, answered over `state`
  // (which must outlive the registration) for the person `subject_of`
  // finds in a request.
  static void serve(FakeHasura& hasura, FakeCloudState& state, SubjectOf subject_of);

 private:
  using Operation = FakeGraphQlAnswer (*)(FakeCloudState&, const FakeGraphQlCall&, const nlohmann::json& member);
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
