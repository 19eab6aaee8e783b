#pragma once
// Emptying the local cloud search catalogue at sign-out: one user's rows in
// one environment, or every row when the account is unknown.

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

// Whose rows go: the catalogue key of the user (catalog_account_key of the
// subject) and the environment's text form.
struct CatalogAccount {
  std::string user_key;
  std::string environment;
};

// In one write transaction, deletes from cloud_search_catalog_fts,
// cloud_search_catalog and cloud_search_catalog_sync (in this order) the
// rows of `account`, or all rows without one. Returns the rows deleted over
// the three tables; on any failure rolls back (no row is deleted) and
// returns the engine's text.
Result<std::int64_t> delete_cloud_search_catalog_rows(Connection& c, const std::optional<CatalogAccount>& account);

}  // namespace ql::db
