/*
 * Answers queries about cloud recordings from the local database. The link queries pass the call's
 * texts straight on. The catalogue search first builds a scope from the workspace, the user and
 * the environment, and reads entries only once that scope is accepted.
 */
#include "commands/bodies/cloud_library.hpp"

#include <string>

#include "cloud/search_requests.hpp"
#include "cloud/workspace_context.hpp"
#include "db/catalog_search.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "json/codec.hpp"

namespace ql::commands::bodies {
namespace {

// The pointer is dereferenced unchecked, so a command using this must have "db" as managed state.
db::Database& cloud_library_db(Call& call) { return *call.state<db::Database>("db"); }

}  // namespace

Task<Result<std::vector<db::CloudRecordingLink>>> list_cloud_recording_links(Call& call) {
  co_return co_await db::list_cloud_links(cloud_library_db(call), call.get<std::string>("workspaceId"),
                                          call.get<std::string>("environment"));
}

Task<Result<std::optional<db::CloudRecordingLink>>> get_cloud_recording_link(Call& call) {
  // The key is filled by position: recording, workspace, environment. All are read as texts, so
  // swapped arguments would compile and look up a different link.
  db::LinkKey key{call.get<std::string>("localRecordingId"), call.get<std::string>("workspaceId"),
                  call.get<std::string>("environment")};
  co_return co_await db::latest_cloud_link(cloud_library_db(call), std::move(key));
}

Task<Result<std::vector<db::CloudSearchCatalogEntry>>> search_cloud_search_catalog(Call& call) {
  // The table has read the request whole; reading it again cannot fail.
  auto request = json::from_value<cloud::SearchCloudSearchCatalogRequest>(*call.json("request"));
  if (!request) co_return std::unexpected(request.error());
  // The workspace and the environment come from the request's context, the user id from the
  // request itself.
  auto scope = db::catalog_scope(request->context.workspace_id, request->user_id,
                                 cloud::workspace_environment(request->context));
  if (!scope) co_return std::unexpected(scope.error());
  co_return co_await db::search_catalog_entries(cloud_library_db(call), std::move(*scope), std::move(request->query),
                                                request->limit);
}

}  // namespace ql::commands::bodies
