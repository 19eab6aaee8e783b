#pragma once
// The user's favourite Collections: the `favorite_item` rows that mark
// them (item type "folder"), set or removed one Collection at a time, and
// listed newest favourite first. Nothing is kept locally. Two rows for one
// Collection (two clients that favoured it at once) are tolerated: the list
// shows it once, the next favouring deletes the older rows, removing it
// deletes them all.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/collection_requests.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "workspace/collection_records.hpp"
#include "workspace/collection_rows.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::workspace {

inline constexpr std::string_view kFolderFavoriteStateOperation = "QuilloryRecorder_FolderFavoriteState";
inline constexpr std::string_view kInsertFavoriteFolderOperation = "QuilloryRecorder_InsertFavoriteFolder";
inline constexpr std::string_view kFavoriteFolderItemsOperation = "QuilloryRecorder_FavoriteFolderItems";
inline constexpr std::string_view kFavoriteFoldersOperation = "QuilloryRecorder_FavoriteFolders";
inline constexpr std::string_view kDeleteFavoriteFolderRowsOperation = "QuilloryRecorder_DeleteFavoriteFolderRows";
extern const std::string_view kFolderFavoriteStateQuery;
extern const std::string_view kInsertFavoriteFolderQuery;
extern const std::string_view kFavoriteFolderItemsQuery;
extern const std::string_view kFavoriteFoldersQuery;
extern const std::string_view kDeleteFavoriteFolderRowsQuery;

// The rows in reply order (newest first): each Collection's first row
// names it once, the later rows of the same Collection are duplicates.
// A row's Collection id is checked before its own id ("favorite folder ID
// must be a numeric Quillory ID", "favorite row ID must be a numeric
// Quillory ID"); the number 42 and the text "42" name the same Collection.
struct FavoriteRowsSplit {
  std::vector<std::string> folder_ids;         // distinct, in row order
  std::vector<std::string> duplicate_row_ids;  // the older rows, in row order
  bool operator==(const FavoriteRowsSplit&) const = default;
};
Result<FavoriteRowsSplit> split_favorite_rows(const std::vector<RawFavoriteFolderItem>& rows);

// The `favorite_item_bool_exp` filters: every row of the Collection, and
// (with `row_ids`) only those rows of it.
nlohmann::json favorite_removal_filter(std::string_view folder_id);
nlohmann::json favorite_duplicate_filter(std::string_view folder_id, const std::vector<std::string>& row_ids);

// Deletes the favourite rows `where` matches; the count the cloud deleted
// (0 when it names none).
Task<Result<std::uint64_t>> delete_favorite_folder_rows(const cloud::CloudServices& cloud,
                                                        cloud::WorkspaceRequestContext context, nlohmann::json where);

// set_quillory_folder_favorite: favouring an existing favourite writes
// nothing; removing sends the removal filter whatever the state read.
Task<Result<SetCloudFolderFavoriteResult>> set_folder_favorite(const cloud::CloudServices& cloud,
                                                               cloud::SetCloudFolderFavoriteRequest request);

// list_quillory_favorite_folders: at most two queries; a favourite whose
// Collection is gone or hidden is left out.
Task<Result<ListCloudFavoriteFoldersResponse>> list_favorite_folders(const cloud::CloudServices& cloud,
                                                                     cloud::ListCloudFavoriteFoldersRequest request);

}  // namespace ql::workspace
