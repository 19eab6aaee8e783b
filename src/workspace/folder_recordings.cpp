/*
 * Fetches one page of a Collection's recordings and shapes it into a reply. The request is
 * validated and its paging clamped, the workspace is resolved, and one GraphQL query brings both
 * the page's items and the total count. Each item with a recording then yields a membership and a
 * card. The reply is filled as these steps succeed, so an early signed-out return already carries
 * the folder id and paging.
 */
#include "workspace/folder_recordings.hpp"

#include <algorithm>
#include <variant>

#include "auth/workspace_context.hpp"
#include "cloud/graphql.hpp"
#include "cloud/recording_card.hpp"
#include "cloud/recording_fields.hpp"
#include "json/value_rules.hpp"
#include "workspace/collection_rows.hpp"
#include "workspace/folder_conversions.hpp"
#include "workspace/hasura_filters.hpp"
#include "workspace/recording_search.hpp"

namespace ql::workspace {
namespace folder_recordings_detail {

// with_recording_card_fields replaces the placeholder inside `call` before the query is sent.
// Ordering by id gives the rows a fixed sequence, which offset paging needs so that consecutive
// pages neither overlap nor skip items while the data stays the same.
constexpr std::string_view kFolderRecordingsQuery = R"(
  query QuilloryRecorder_FolderRecordings($where: folder_item_bool_exp!, $limit: Int!, $offset: Int!) {
    folder_item(where: $where, order_by: { id: desc }, limit: $limit, offset: $offset) {
      id
      interview_id
      call {__RECORDING_CARD_FIELDS__}
    }
    folder_item_aggregate(where: $where) {
      aggregate { count }
    }
  }
)";

}  // namespace folder_recordings_detail

Task<Result<FolderRecordingsReply>> list_folder_recordings(cloud::CloudServices cloud,
                                                           cloud::ListCloudFolderRecordingsRequest request) {
  auto folder_id = json::require_numeric_id(request.folder_id, "folder ID");
  if (!folder_id) co_return std::unexpected(std::move(folder_id.error()));
  FolderRecordingsReply reply;
  reply.folderId = *folder_id;
  // Page 0 is read as page 1; a page size of 0 becomes 1 and 500 becomes 100. The query, the reply
  // and hasMore all use these adjusted values.
  reply.page = request.page == 0 ? 1 : request.page;
  reply.pageSize = std::clamp<std::uint32_t>(request.page_size, 1, 100);

  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  std::optional<std::string> recording_id;
  if (request.recording_id) {
    auto checked = json::require_numeric_id(*request.recording_id, "recording ID");
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    recording_id = std::move(*checked);
  }
  cloud::GraphQlOperation operation{
      cloud::with_recording_card_fields(folder_recordings_detail::kFolderRecordingsQuery),
      "QuilloryRecorder_FolderRecordings",
      nlohmann::json{{"where", build_folder_recordings_filter(reply.folderId, request.search, recording_id)},
                     {"limit", reply.pageSize},
                     {"offset", page_offset(reply.page, reply.pageSize)}}};
  auto data =
      co_await cloud.graphql.request<FolderRecordingsGraphQlResponse>(std::move(operation), credentials_of(context));
  if (!data) co_return std::unexpected(std::move(data.error()));

  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  // The aggregate has the same filter but no limit, so it counts across all pages. Without an
  // aggregate the total is 0, which also makes hasMore false.
  reply.totalCount = data->folder_item_aggregate.aggregate ? data->folder_item_aggregate.aggregate->count : 0;
  for (auto& item : data->folder_item) {
    if (!item.call) continue;
    // The link takes copies of the ids while the call is still intact. The card conversion below
    // moves the call away, so it has to come last.
    const RawFolderItem link{item.id, item.interview_id, RawFolderRecording{item.call->id, item.call->public_id}};
    if (auto membership = folder_item_to_membership(link)) reply.recordings.push_back(std::move(*membership));
    reply.recordingCards.push_back(cloud::raw_recording_to_card(std::move(*item.call)));
  }
  // Widened to 64 bits before multiplying, so the product is not cut to 32 bits. Page 2 of size 50
  // reaches item 100: a total of 101 leaves more, a total of 100 does not.
  reply.hasMore = std::uint64_t{reply.page} * reply.pageSize < reply.totalCount;
  co_return reply;
}

}  // namespace ql::workspace
