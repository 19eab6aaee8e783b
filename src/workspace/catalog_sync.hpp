#pragma once
// sync_quillory_search_catalog: the offline search catalogue refreshed from
// the whole workspace. Every recording (through the recording search) and
// every Collection is harvested page by page; only a harvest that is
// complete and matches the totals the cloud reported replaces the scope's
// rows, in one transaction. Any failure keeps the previous catalogue.

#include "cloud/cloud_services.hpp"
#include "cloud/search_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "workspace/workspace_search_replies.hpp"

namespace ql::workspace {

inline constexpr std::uint32_t kCatalogHarvestPage = 100;

Task<Result<SearchCatalogSyncReply>> sync_search_catalog(cloud::CloudServices cloud, const db::Database& database,
                                                         cloud::SyncQuillorySearchCatalogRequest request);

}  // namespace ql::workspace
