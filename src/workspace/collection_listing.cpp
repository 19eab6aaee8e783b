// Reads one page of a workspace's folders over GraphQL and converts the rows into the reply for
// the front end. Paging is normalised first, then the workspace is resolved, and only a signed-in
// request has its filter built and its query run. The query passes through a cache of recent
// reads, keyed by all that can change the answer, so identical requests can share one result. The
// total in that result then decides whether more pages follow.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::collection_listing"
#include "workspace/collection_listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "cloud/recent_reads.hpp"
#include "cloud/summary_template_cache.hpp"
#include "workspace/collection_rows.hpp"
#include "workspace/folder_conversions.hpp"
#include "workspace/hasura_filters.hpp"
#include "workspace/recording_search.hpp"

namespace ql::workspace {

// The variable names must match the object built in `list_folders`, and the operation name must
// match kFoldersOperation. `$where` is used twice so that the total counts the same folders the
// pages are cut from. Both the item count and the item preview skip entries without an interview
// id, so nested folders do not count as recordings.
const std::string_view kFoldersQuery = R"GQL(
        query QuilloryRecorder_Folders(
          $where: folder_bool_exp!
          $limit: Int!
          $offset: Int!
        ) {
          folder(
            where: $where
            order_by: { updated_at: desc }
            limit: $limit
            offset: $offset
          ) {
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
          folder_aggregate(where: $where) { aggregate { count } }
        }
    )GQL";

namespace {
constexpr std::uint32_t kMaxFolderPageSize = 100;
}  // namespace

// Out-of-range values are corrected, not refused: (0, 0) becomes page 1 of size 1, and (3, 500)
// becomes page 3 of size 100.
FolderPage normalize_folder_page(std::uint32_t page, std::uint32_t page_size) {
  return FolderPage{std::max<std::uint32_t>(page, 1), page_size == 0 ? 1u : std::min(page_size, kMaxFolderPageSize)};
}

Task<Result<ListCloudFoldersResponse>> list_folders(const cloud::CloudServices& cloud,
                                                    cloud::ListCloudFoldersRequest request, cloud::RecentReads::Want want) {
  const auto paging = normalize_folder_page(request.page, request.page_size);
  ListCloudFoldersResponse reply;
  // The reply states the corrected paging, not what was asked for, so the caller can work out the
  // next page from it.
  reply.page = paging.page;
  reply.pageSize = paging.page_size;

  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));

  auto where = QL_CO_TRY(build_folder_filter(request.filter));
  // Besides being sent, the variables become part of the cache key as text. JSON objects here keep
  // their keys sorted, so equal filters and paging give equal text. The access token enters the
  // key only as a hash.
  nlohmann::json variables{
      {"where", std::move(where)}, {"limit", paging.page_size}, {"offset", page_offset(paging.page, paging.page_size)}};
  // The same page for the same person, workspace and environment is the
  // same read, whoever asks for it.
  std::string key = fmt::format("{}\n{}\n{}\n{}\n{}", kFoldersOperation, cloud::environment_name(context.environment),
                                context.organization_key, cloud::sha256_hex(context.access_token), variables.dump());
  // The key has to be complete before this call, because the capture moves `variables` away. The
  // lambda copies them into the operation and refers to `cloud` and `context`.
  auto page = QL_CO_TRY(co_await cloud::read_recent<FolderGraphQlResponse>(
      *cloud.recent_reads, cloud.clock(), want, std::move(key),
      [&cloud, &context, variables = std::move(variables)]() -> Task<Result<FolderGraphQlResponse>> {
        return cloud.graphql.request<FolderGraphQlResponse>(
            cloud::GraphQlOperation{std::string(kFoldersQuery), std::string(kFoldersOperation), variables},
            cloud::credentials_of(context));
      }));

  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  // A missing aggregate counts as 0, which also makes `hasMore` false.
  reply.totalCount = page.folder_aggregate.aggregate ? page.folder_aggregate.aggregate->count : 0;
  reply.folders.reserve(page.folder.size());
  // The rows are moved out, so `page.folder` must not be read after this loop.
  for (auto& row : page.folder) reply.folders.push_back(raw_folder_to_folder(std::move(row)));
  // Page 2 of size 50 covers 100 folders: with a total of 101 there is more, with 100 there is
  // not. The product is taken in 64 bits, since page 50000000 of size 100 would overflow 32.
  reply.hasMore = std::uint64_t{paging.page} * paging.page_size < reply.totalCount;
  co_return reply;
}

}  // namespace ql::workspace
