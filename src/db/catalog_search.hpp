#pragma once
// Search of the local copy of the cloud search catalogue (the rows the
// catalogue sync keeps in cloud_search_catalog and its full-text index
// cloud_search_catalog_fts), without any network request. Every statement
// is confined to one scope: workspace, catalogue user key and environment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/search.hpp"

namespace ql::db {

inline constexpr const char* kCatalogScopeIncomplete = "Cloud search catalog scope must be complete";
// Entries a search gives when the request names no limit, and at most.
inline constexpr std::int64_t kCatalogSearchDefaultLimit = 40;
inline constexpr std::int64_t kCatalogSearchMostResults = 100;

// One workspace's catalogue as one user sees it in one environment.
struct CatalogScope {
  std::string workspace_id;  // trimmed of white space
  std::string user_key;      // catalog_account_key of the user id
  std::string environment;   // "production", "staging" or "local"

  bool operator==(const CatalogScope&) const = default;
};

// The scope of a request: the workspace id and the user id trimmed of
// white space, the user id hashed into its catalogue key. Fails with
// kCatalogScopeIncomplete when either is empty once trimmed.
Result<CatalogScope> catalog_scope(std::string_view workspace_id, std::string_view user_id,
                                   std::string_view environment);

// The limit a search applies: `requested` or kCatalogSearchDefaultLimit,
// clamped to 1..kCatalogSearchMostResults.
std::int64_t catalog_search_limit(std::optional<std::int64_t> requested);
// How many entries of each type lead the listing of an empty query: a
// quarter of `limit`, rounded up, at least 1.
std::int64_t catalog_type_quota(std::int64_t limit);

// The catalogue entries of `scope` for `query`, at most
// catalog_search_limit(limit), in this order:
//  - a query with words (trimmed, fts_match_query: every word required as
//    a prefix): the full-text matches, best bm25 first (weights 8 title,
//    5 participant names, 4 company names, 3 company domains, 5 collection
//    names, 2 tags, 4 calendar title), ties newest display_ts first. When
//    the full-text statement fails (index missing or damaged) a warning
//    "Cloud metadata FTS query failed; using LIKE fallback: {}" is logged
//    and the entries whose names contain the whole trimmed query
//    (like_pattern: "%", "_" and "\" literal; ASCII case-insensitive) are
//    given instead, newest display_ts first, then title ignoring ASCII case;
//  - a query without words: the newest entry of each type (folder,
//    company, person, recording, then other types), then the second newest
//    of each, and so on up to catalog_type_quota entries per type; then the
//    rest by display_ts (newest first), then title ignoring ASCII case.
// A missing display_ts counts as the empty text (last when newest first).
// Fails with the engine's or the row reader's text; nothing partial.
Task<Result<std::vector<CloudSearchCatalogEntry>>> search_catalog_entries(const Database& db, CatalogScope scope,
                                                                          std::string query,
                                                                          std::optional<std::int64_t> limit);

}  // namespace ql::db
