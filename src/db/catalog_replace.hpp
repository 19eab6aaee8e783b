#pragma once
// Writing the local copy of the cloud search catalogue: one scope's rows
// (workspace, catalogue user key, environment) replaced wholesale in one
// write transaction, in cloud_search_catalog, its full-text index
// cloud_search_catalog_fts and the scope's record in
// cloud_search_catalog_sync. A failure anywhere rolls the whole write back,
// so readers see the previous catalogue or the new one, never a mix.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

// One entry of the catalogue, in column order.
struct CloudSearchCatalogRow {
  std::string entity_type;  // "recording", "person", "company" or "folder"
  std::string entity_id;
  std::optional<std::string> public_id;
  std::string title;
  std::optional<std::string> display_ts;
  std::vector<std::string> participant_names;
  std::vector<std::string> company_names;
  std::vector<std::string> company_domains;
  std::vector<std::string> collection_names;
  std::vector<std::string> tags;
  std::optional<std::string> calendar_title;
  std::optional<std::string> permission;
  std::optional<std::string> access;
  std::optional<std::int64_t> item_count;
  bool operator==(const CloudSearchCatalogRow&) const = default;
};

struct CatalogWrite {
  std::string synced_at;
  std::uint64_t indexed_count = 0;
  bool operator==(const CatalogWrite&) const = default;
};

// On `c`, in one write transaction. Fails with kCatalogScopeIncomplete
// ("Cloud search catalog scope must be complete") when the workspace id,
// the user id or the environment is blank once trimmed; the user id is
// stored as its catalogue key only.
Result<CatalogWrite> replace_search_catalog_rows(Connection& c, std::string_view workspace_id, std::string_view user_id,
                                                 std::string_view environment,
                                                 const std::vector<CloudSearchCatalogRow>& rows, std::string synced_at);

// The same on the pool, `synced_at` being the database clock's UTC time as
// RFC 3339 with "+00:00".
Task<Result<CatalogWrite>> replace_search_catalog(const Database& database, std::string workspace_id,
                                                  std::string user_id, std::string environment,
                                                  std::vector<CloudSearchCatalogRow> rows);

}  // namespace ql::db
