// Sets, removes and lists favourite Collections through GraphQL, with the `favorite_item` rows as
// the only record. Both public calls resolve the workspace context first and pass the rows they
// read through split_favorite_rows, which checks the ids and separates each Collection's first row
// from its duplicates. set_folder_favorite then deletes all rows, inserts one, or deletes just the
// duplicates. list_favorite_folders uses the distinct ids to fetch the Collections and puts them
// back in favourite order. The split trusts the order of its input, so the queries that feed it
// must sort newest first.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::favorite_collections"
#include "workspace/favorite_collections.hpp"

#include <unordered_set>
#include <utility>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "json/value_rules.hpp"
#include "workspace/folder_conversions.hpp"

namespace ql::workspace {

// One request answers both questions: whether the Collection is visible and which favourite rows
// it has. Sorting by id after created_at settles ties, so the row that counts as newest is the
// same on each read.
const std::string_view kFolderFavoriteStateQuery = R"GQL(
        query QuilloryRecorder_FolderFavoriteState($folderId: bigint!) {
          folder_by_pk(id: $folderId) { id }
          favorite_item(
            where: {
              item_type: { _eq: folder }
              item_id: { _eq: $folderId }
            }
            order_by: [{ created_at: desc }, { id: desc }]
          ) {
            id
            item_id
          }
        }
    )GQL";

const std::string_view kInsertFavoriteFolderQuery = R"GQL(
            mutation QuilloryRecorder_InsertFavoriteFolder($folderId: bigint!) {
              insert_favorite_item_one(
                object: { item_type: folder, item_id: $folderId }
              ) {
                id
                item_id
              }
            }
        )GQL";

// Needs the same sort as the state query, since this order becomes the order of the displayed
// list.
const std::string_view kFavoriteFolderItemsQuery = R"GQL(
        query QuilloryRecorder_FavoriteFolderItems {
          favorite_item(
            where: { item_type: { _eq: folder } }
            order_by: [{ created_at: desc }, { id: desc }]
          ) {
            id
            item_id
          }
        }
    )GQL";

// The `_in` filter promises no order, so the caller has to sort the result itself. Both the count
// and the preview of up to three items skip rows without an interview_id.
const std::string_view kFavoriteFoldersQuery = R"GQL(
        query QuilloryRecorder_FavoriteFolders($ids: [bigint!]!) {
          folder(where: { id: { _in: $ids } }) {
            id
            public_id
            name
            permission
            creator_id
            created_at
            updated_at
            is_subfolder
            items_aggregate(where: { interview_id: { _is_null: false } }) {
              aggregate { count }
            }
            contained_in { parent { id name } }
            items(
              where: { interview_id: { _is_null: false } }
              order_by: { id: desc }
              limit: 3
            ) {
              id
              interview_id
              call { id public_id }
            }
          }
        }
    )GQL";

// The whole filter is a variable, so one mutation serves both removing a favourite and clearing
// duplicates. What gets deleted depends entirely on the filter passed in.
const std::string_view kDeleteFavoriteFolderRowsQuery = R"GQL(
        mutation QuilloryRecorder_DeleteFavoriteFolderRows(
          $where: favorite_item_bool_exp!
        ) {
          delete_favorite_item(where: $where) {
            affected_rows
          }
        }
    )GQL";

namespace {

cloud::GraphQlOperation favorite_operation(std::string_view query, std::string_view name, nlohmann::json variables) {
  return cloud::GraphQlOperation{std::string(query), std::string(name), std::move(variables)};
}

// Fills in what every signed-in reply shares. The outcome is added afterwards by refused or
// succeeded.
SetCloudFolderFavoriteResult favorite_reply(const cloud::WorkspaceRequestContext& context, std::string folder_id) {
  SetCloudFolderFavoriteResult reply;
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  reply.folderId = std::move(folder_id);
  return reply;
}

// Sets only the message, so success keeps the value the reply came with.
SetCloudFolderFavoriteResult refused(SetCloudFolderFavoriteResult reply, std::string message) {
  reply.message = std::move(message);
  return reply;
}

SetCloudFolderFavoriteResult succeeded(SetCloudFolderFavoriteResult reply, bool favorited) {
  reply.success = true;
  reply.favorited = favorited;
  return reply;
}

}  // namespace

// Rows (id 9, item 42), (id 8, item 7), (id 5, item 42) give folder_ids {42, 7} and
// duplicate_row_ids {5}. One malformed id fails the whole split, so callers never act on part of
// the rows.
Result<FavoriteRowsSplit> split_favorite_rows(const std::vector<RawFavoriteFolderItem>& rows) {
  FavoriteRowsSplit split;
  split.folder_ids.reserve(rows.size());
  std::unordered_set<std::string> seen;
  for (const auto& row : rows) {
    auto folder_id = QL_TRY(json::require_numeric_id(cloud::cloud_id_text(row.item_id), "favorite folder ID"));
    // Checked for first rows too, although only a duplicate's row id is kept.
    auto row_id = QL_TRY(json::require_numeric_id(cloud::cloud_id_text(row.id), "favorite row ID"));
    // The set stores its own copy, which is why folder_id can still be moved into the result.
    if (seen.insert(folder_id).second)
      split.folder_ids.push_back(std::move(folder_id));
    else
      split.duplicate_row_ids.push_back(std::move(row_id));
  }
  return split;
}

// For "42" this is {"item_type": {"_eq": "folder"}, "item_id": {"_eq": "42"}}. The type condition
// keeps favourites of other item types that share the number out of the match.
nlohmann::json favorite_removal_filter(std::string_view folder_id) {
  return nlohmann::json{{"item_type", {{"_eq", "folder"}}}, {"item_id", {{"_eq", std::string(folder_id)}}}};
}

// Narrows the removal filter instead of replacing it: a row must belong to the Collection and also
// be in the list, so a stray row id cannot delete another Collection's favourite.
nlohmann::json favorite_duplicate_filter(std::string_view folder_id, const std::vector<std::string>& row_ids) {
  auto filter = favorite_removal_filter(folder_id);
  filter["id"] = nlohmann::json{{"_in", cloud::ids_to_json_array(row_ids)}};
  return filter;
}

Task<Result<std::uint64_t>> delete_favorite_folder_rows(const cloud::CloudServices& cloud,
                                                        cloud::WorkspaceRequestContext context, nlohmann::json where) {
  auto reply = QL_CO_TRY(co_await cloud.graphql.request<DeleteFavoriteFoldersGraphQlResponse>(
      favorite_operation(kDeleteFavoriteFolderRowsQuery, kDeleteFavoriteFolderRowsOperation,
                         nlohmann::json{{"where", std::move(where)}}),
      cloud::credentials_of(context)));
  co_return reply.delete_favorite_item ? reply.delete_favorite_item->affected_rows : 0;
}

Task<Result<SetCloudFolderFavoriteResult>> set_folder_favorite(const cloud::CloudServices& cloud,
                                                               cloud::SetCloudFolderFavoriteRequest request) {
  auto folder_id = QL_CO_TRY(json::require_numeric_id(request.folder_id, "folder ID"));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  // Being signed out is an ordinary reply, not an error. It takes workspace and environment from
  // the request because no context was resolved.
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    SetCloudFolderFavoriteResult reply;
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.folderId = std::move(folder_id);
    reply.message = "Sign in to Quillory to update Collection favorites";
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
  const auto credentials = cloud::credentials_of(context);
  // folder_id is copied here, not moved, because the queries and comparisons below still need it.
  auto reply = favorite_reply(context, folder_id);

  auto state = QL_CO_TRY(co_await cloud.graphql.request<FavoriteFolderStateGraphQlResponse>(
      favorite_operation(kFolderFavoriteStateQuery, kFolderFavoriteStateOperation,
                         nlohmann::json{{"folderId", folder_id}}),
      credentials));
  // Runs before either branch, so a non-numeric id in the rows ends the call before anything is
  // written.
  auto split = QL_CO_TRY(split_favorite_rows(state.favorite_item));

  if (!request.favorited) {
    // Whatever the state read: also with no row, or no visible Collection.
    auto deleted = co_await delete_favorite_folder_rows(cloud, context, favorite_removal_filter(folder_id));
    if (!deleted) co_return std::unexpected(std::move(deleted.error()));
    co_return succeeded(std::move(reply), false);
  }

  // A returned Collection with a different id is treated like one that was not found, so the
  // refusal below covers both cases.
  if (state.folder_by_pk) {
    auto visible = QL_CO_TRY(json::require_numeric_id(cloud::cloud_id_text(state.folder_by_pk->id), "folder ID"));
    if (visible != folder_id) state.folder_by_pk.reset();
  }
  // Comes after the removal branch on purpose: a favourite can still be removed when its
  // Collection is gone, but not added.
  if (!state.folder_by_pk)
    co_return refused(std::move(reply), "This Collection is unavailable or you no longer have access to it");

  if (state.favorite_item.empty()) {
    auto inserted = QL_CO_TRY(co_await cloud.graphql.request<InsertFavoriteFolderGraphQlResponse>(
        favorite_operation(kInsertFavoriteFolderQuery, kInsertFavoriteFolderOperation,
                           nlohmann::json{{"folderId", folder_id}}),
        credentials));
    // No row in the answer means the insert did not happen. That is a refusal with a message, not
    // an error.
    if (!inserted.insert_favorite_item_one)
      co_return refused(std::move(reply), "Quillory could not favorite this Collection");
    // Reuses the split for its id checks. One row in gives exactly one folder id out, so front()
    // is valid.
    auto row = QL_CO_TRY(split_favorite_rows({*inserted.insert_favorite_item_one}));
    if (row.folder_ids.front() != folder_id) co_return fail("Quillory returned a mismatched Collection favorite");
    co_return succeeded(std::move(reply), true);
  }

  // With rows 9 and 5 for Collection 42, newest first, only row 5 is deleted and 9 remains the
  // favourite.
  if (!split.duplicate_row_ids.empty()) {
    // The newest row stays; the older rows of the Collection go in one mutation.
    auto deleted = co_await delete_favorite_folder_rows(cloud, context,
                                                        favorite_duplicate_filter(folder_id, split.duplicate_row_ids));
    if (!deleted) co_return std::unexpected(std::move(deleted.error()));
  }
  // Also reached with a single existing row, in which case the call has written nothing.
  co_return succeeded(std::move(reply), true);
}

Task<Result<ListCloudFavoriteFoldersResponse>> list_favorite_folders(const cloud::CloudServices& cloud,
                                                                     cloud::ListCloudFavoriteFoldersRequest request) {
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  ListCloudFavoriteFoldersResponse reply;
  // A signed-out caller gets an empty list that names the requested workspace, not an error.
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
  const auto credentials = cloud::credentials_of(context);
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));

  auto items = QL_CO_TRY(co_await cloud.graphql.request<FavoriteFolderItemsGraphQlResponse>(
      favorite_operation(kFavoriteFolderItemsQuery, kFavoriteFolderItemsOperation, nlohmann::json::object()),
      credentials));
  // Listing never deletes: the duplicates wait for the next favouring.
  auto split = QL_CO_TRY(split_favorite_rows(items.favorite_item));
  // Without favourites there is nothing to look up, so the second query is skipped.
  if (split.folder_ids.empty()) co_return reply;

  auto folders = QL_CO_TRY(co_await cloud.graphql.request<FavoriteFoldersGraphQlResponse>(
      favorite_operation(kFavoriteFoldersQuery, kFavoriteFoldersOperation,
                         nlohmann::json{{"ids", cloud::ids_to_json_array(split.folder_ids)}}),
      credentials));
  // Indexed by id because the folders may arrive in a different order from the favourites.
  auto table = folder_table_by_id(std::move(folders.folder));
  reply.folders.reserve(split.folder_ids.size());
  // Walking the ids, not the table, restores newest first: for ids {42, 7, 13} and folders
  // returned as 7, 42, the reply holds 42, 7, and 13 is skipped. The ids are distinct, so no
  // folder is taken twice.
  for (const auto& id : split.folder_ids)
    if (auto folder = take_folder_by_id(table, id)) reply.folders.push_back(std::move(*folder));
  co_return reply;
}

}  // namespace ql::workspace
