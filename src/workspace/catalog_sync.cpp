/*
 * Pages through the workspace's recordings, then its Collections, and writes the search rows only
 * when both harvests have succeeded. A harvest keeps the first item for each id and compares their
 * number with the total given on page one. Each failure returns early, so the database call is
 * reached only with both lists in hand. A workspace that is not signed in is no error: its reply
 * comes back before anything is harvested.
 */
#include "workspace/catalog_sync.hpp"

#include <fmt/format.h>

#include <limits>
#include <unordered_set>
#include <variant>

#include "auth/workspace_context.hpp"
#include "core/text.hpp"
#include "db/catalog_replace.hpp"
#include "workspace/catalog_rows.hpp"
#include "workspace/collection_listing.hpp"
#include "workspace/recording_search.hpp"

namespace ql::workspace {
namespace catalog_sync_detail {

// `expected` is the first page's total, `received` the number of distinct ids kept.
Error changed_while_syncing(std::string_view label, std::uint64_t expected, std::uint64_t received) {
  return Error(
      fmt::format("{} changed while Quillory history was syncing (expected {}, received {} unique items); "
                  "keeping the previous offline index",
                  label, expected, received));
}

Task<Result<std::vector<cloud::CloudRecordingCard>>> harvest_recordings(const cloud::CloudServices& cloud,
                                                                        const cloud::CloudWorkspaceContext& context) {
  std::vector<cloud::CloudRecordingCard> cards;
  std::unordered_set<std::string> seen;
  // Stays empty when the first reply gives no total, and the final comparison is then skipped.
  std::optional<std::uint64_t> expected;
  for (std::uint32_t page = 1;; ++page) {
    auto reply =
        co_await search_recordings(cloud, cloud::ListCloudRecordingsRequest{context, page, kCatalogHarvestPage, {}});
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (!reply->authenticated) co_return fail("Quillory sign-in expired during search sync");
    if (page == 1) expected = reply->totalCount;
    const bool empty = reply->recordings.empty();
    // Items may shift between pages while the harvest runs, so one can arrive twice; the first
    // copy is kept.
    for (auto& card : reply->recordings)
      if (seen.insert(card.id).second) cards.push_back(std::move(card));
    if (!reply->hasMore) break;
    // An empty last page is fine, but an empty page that promises more would keep the loop asking
    // without progress.
    if (empty) co_return fail("Recording search pagination stopped before completion");
    // Without this the increment would wrap the page number to 0.
    if (page == std::numeric_limits<std::uint32_t>::max()) co_return fail("Recording search pagination overflowed");
  }
  // With a total of 250 and pages of 100, 100 and 50, one repeated item leaves 249 unique cards,
  // and the harvest is refused.
  if (expected && *expected != cards.size())
    co_return std::unexpected(changed_while_syncing("Recording history", *expected, cards.size()));
  co_return cards;
}

// Runs the same loop as harvest_recordings, but the total is not optional here, so the count is
// compared on each complete harvest.
Task<Result<std::vector<CloudFolder>>> harvest_collections(const cloud::CloudServices& cloud,
                                                           const cloud::CloudWorkspaceContext& context) {
  std::vector<CloudFolder> collections;
  std::unordered_set<std::string> seen;
  std::uint64_t expected = 0;
  for (std::uint32_t page = 1;; ++page) {
    cloud::ListCloudFoldersRequest request{context, page, kCatalogHarvestPage, {.include_subfolders = true}};
    // The sidebar has just paged through the same Collections at start:
    // its pages answer, instead of a second listing of them all.
    auto reply = co_await list_folders(cloud, std::move(request), cloud::RecentReads::Want::recent);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (!reply->authenticated) co_return fail("Quillory sign-in expired during Collection sync");
    if (page == 1) expected = reply->totalCount;
    const bool empty = reply->folders.empty();
    for (auto& folder : reply->folders)
      if (seen.insert(folder.id).second) collections.push_back(std::move(folder));
    if (!reply->hasMore) break;
    if (empty) co_return fail("Collection pagination stopped before completion");
    if (page == std::numeric_limits<std::uint32_t>::max()) co_return fail("Collection pagination overflowed");
  }
  if (expected != collections.size())
    co_return std::unexpected(changed_while_syncing("Collections", expected, collections.size()));
  co_return collections;
}

}  // namespace catalog_sync_detail

Task<Result<SearchCatalogSyncReply>> sync_search_catalog(cloud::CloudServices cloud, const db::Database& database,
                                                         cloud::SyncQuillorySearchCatalogRequest request) {
  using namespace catalog_sync_detail;
  // The trimmed id is what the rows are stored under, so blanks around it don't open a second
  // scope; the workspace id is trimmed likewise at the write.
  const std::string user_id(text::trim_white_space(request.user_id));
  if (user_id.empty()) co_return fail("A stable Quillory user ID is required");
  SearchCatalogSyncReply reply;
  // Filled in before the sign-in test, so that the early reply still names its workspace and
  // environment.
  reply.workspaceId = request.context.workspace_id;
  reply.environment = std::string(cloud::workspace_environment(request.context));
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  // A failed lookup becomes an error, a missing sign-in returns the reply as it stands, and any
  // other outcome goes on to the harvest.
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) co_return reply;

  auto cards = co_await harvest_recordings(cloud, request.context);
  if (!cards) co_return std::unexpected(std::move(cards.error()));
  auto collections = co_await harvest_collections(cloud, request.context);
  if (!collections) co_return std::unexpected(std::move(collections.error()));
  auto written =
      co_await db::replace_search_catalog(database, std::string(text::trim_white_space(request.context.workspace_id)),
                                          user_id, reply.environment, build_catalog_rows(*cards, *collections));
  if (!written) co_return fail(fmt::format("Could not update local search catalog: {}", written.error().message));
  // Set only after the write has succeeded, together with the count and time the database
  // reported.
  reply.authenticated = true;
  reply.indexedCount = written->indexed_count;
  reply.syncedAt = std::move(written->synced_at);
  co_return reply;
}

}  // namespace ql::workspace
