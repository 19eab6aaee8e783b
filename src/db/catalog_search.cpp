// Answers a catalogue query from the local tables with one of three statements that share the same
// parameter layout and one runner. A query that yields a full-text expression goes to the index
// first, and to a LIKE scan only when that statement fails; a query that yields none gets a
// listing that mixes the entry types. The limit is bounded once, before the choice, so each path
// uses the same value. The scope is expected to come from catalog_scope, because stored rows carry
// the hashed user key and not the user id.
#define QL_LOG_TARGET "quillory_recorder_lib::db"

#include "db/catalog_search.hpp"

#include <algorithm>
#include <utility>

#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::db {

namespace {

// The scope's rows joined to their full-text entries on all five key
// columns; bm25 weights: 0 for the five unindexed key columns, then title,
// participant_names, company_names, company_domains, collection_names, tags,
// calendar_title.
const char* const kCatalogFtsSearch =
    "SELECT c.* FROM cloud_search_catalog_fts JOIN cloud_search_catalog AS c "
    "ON c.workspace_id = cloud_search_catalog_fts.workspace_id AND c.user_id = cloud_search_catalog_fts.user_id "
    "AND c.environment = cloud_search_catalog_fts.environment "
    "AND c.entity_type = cloud_search_catalog_fts.entity_type AND c.entity_id = cloud_search_catalog_fts.entity_id "
    "WHERE cloud_search_catalog_fts.workspace_id = ?1 AND cloud_search_catalog_fts.user_id = ?2 "
    "AND cloud_search_catalog_fts.environment = ?3 AND cloud_search_catalog_fts MATCH ?4 "
    "ORDER BY bm25(cloud_search_catalog_fts, 0.0, 0.0, 0.0, 0.0, 0.0, 8.0, 5.0, 4.0, 3.0, 5.0, 2.0, 4.0), "
    "coalesce(c.display_ts, '') DESC LIMIT ?5";

// Reads only cloud_search_catalog, so it works without the full-text index. The list columns hold
// JSON array text, and the pattern is compared with that text as a whole. A NULL calendar_title
// makes its own comparison NULL, which cannot turn the OR true but does not spoil a match in
// another column.
const char* const kCatalogLikeSearch =
    "SELECT * FROM cloud_search_catalog WHERE workspace_id = ?1 AND user_id = ?2 AND environment = ?3 "
    "AND (title LIKE ?4 ESCAPE '\\' OR participant_names LIKE ?4 ESCAPE '\\' OR company_names LIKE ?4 ESCAPE '\\' "
    "OR company_domains LIKE ?4 ESCAPE '\\' OR collection_names LIKE ?4 ESCAPE '\\' OR tags LIKE ?4 ESCAPE '\\' "
    "OR calendar_title LIKE ?4 ESCAPE '\\') "
    "ORDER BY coalesce(display_ts, '') DESC, title COLLATE NOCASE LIMIT ?5";

// ?4 is the quota per type: rows ranked within their type up to it come
// first, rank by rank, types in a fixed order; the rest by recency.
const char* const kCatalogRankedListing =
    "WITH ranked AS (SELECT *, row_number() OVER (PARTITION BY entity_type "
    "ORDER BY coalesce(display_ts, '') DESC, title COLLATE NOCASE) AS type_rank "
    "FROM cloud_search_catalog WHERE workspace_id = ?1 AND user_id = ?2 AND environment = ?3) "
    "SELECT * FROM ranked ORDER BY "
    "CASE WHEN type_rank <= ?4 THEN 0 ELSE 1 END, "
    "CASE WHEN type_rank <= ?4 THEN type_rank ELSE 0 END, "
    "CASE WHEN type_rank <= ?4 THEN CASE entity_type WHEN 'folder' THEN 0 WHEN 'company' THEN 1 "
    "WHEN 'person' THEN 2 WHEN 'recording' THEN 3 ELSE 4 END ELSE 0 END, "
    "coalesce(display_ts, '') DESC, title COLLATE NOCASE LIMIT ?5";

// Runs one catalogue statement: the scope as ?1 to ?3, then `fourth`, then
// the limit; every row read into an entry.
template <class Fourth>
Task<Result<std::vector<CloudSearchCatalogEntry>>> catalog_statement(const Database& db, const char* sql,
                                                                     const CatalogScope& scope, Fourth fourth,
                                                                     std::int64_t limit) {
  // The closure copies the scope and takes over the fourth value, so the work on the pool does not
  // depend on the caller's objects.
  auto work = [sql, scope, fourth = std::move(fourth),
               limit](Connection& c) -> Result<std::vector<CloudSearchCatalogEntry>> {
    auto st = QL_TRY(c.prepare(sql));
    // All three statements number their parameters in this order; a new statement run through here
    // has to keep ?4 for its own value and ?5 for the limit.
    st.bind_all(scope.workspace_id, scope.user_key, scope.environment, fourth, limit);
    std::vector<CloudSearchCatalogEntry> out;
    while (QL_TRY(st.step())) out.push_back(QL_TRY(decode_catalog_entry_row(st.row())));
    return out;
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace

// The environment is taken as given, neither trimmed nor checked for being empty, so it has to
// equal the stored text exactly for rows to be found.
Result<CatalogScope> catalog_scope(std::string_view workspace_id, std::string_view user_id,
                                   std::string_view environment) {
  const auto workspace = text::trim_white_space(workspace_id);
  const auto user = text::trim_white_space(user_id);
  if (workspace.empty() || user.empty()) return fail(kCatalogScopeIncomplete);
  return CatalogScope{std::string(workspace), catalog_account_key(user), std::string(environment)};
}

// No request gives 40, 0 or -5 gives 1, and 500 gives 100. The lower bound matters because SQLite
// reads a negative LIMIT as no limit at all.
std::int64_t catalog_search_limit(std::optional<std::int64_t> requested) {
  return std::clamp<std::int64_t>(requested.value_or(kCatalogSearchDefaultLimit), 1, kCatalogSearchMostResults);
}

// Adding 3 before the division rounds up: 40 gives 43 / 4 = 10, and 5 gives 8 / 4 = 2. With a
// limit of 40 and ten or more entries in each of four types, every type fills ten places; a type
// with fewer leaves its places to the rest.
std::int64_t catalog_type_quota(std::int64_t limit) { return std::max<std::int64_t>((limit + 3) / 4, 1); }

Task<Result<std::vector<CloudSearchCatalogEntry>>> search_catalog_entries(const Database& db, CatalogScope scope,
                                                                          std::string query,
                                                                          std::optional<std::int64_t> limit) {
  const std::int64_t bounded = catalog_search_limit(limit);
  const std::string trimmed(text::trim_white_space(query));
  const auto match = fts_match_query(trimmed);
  // No expression means there are no words to look for, which is answered with the ranked listing
  // and is not treated as an error.
  if (!match) {
    co_return co_await catalog_statement(db, kCatalogRankedListing, scope, catalog_type_quota(bounded), bounded);
  }
  auto by_text = co_await catalog_statement(db, kCatalogFtsSearch, scope, *match, bounded);
  // A search that succeeds without matches is returned as an empty list; only an error leads on to
  // the LIKE statement.
  if (by_text) co_return by_text;
  QL_WARN("", "Cloud metadata FTS query failed; using LIKE fallback: {}", by_text.error().message);
  co_return co_await catalog_statement(db, kCatalogLikeSearch, scope, like_pattern(trimmed), bounded);
}

}  // namespace ql::db
