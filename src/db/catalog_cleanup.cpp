/*
 * Empties the three catalogue tables, for one account or entirely, with a fixed list of DELETE
 * statements run in one write transaction, and adds up the rows they remove.
 */
#include "db/catalog_cleanup.hpp"

#include "db/transaction.hpp"

namespace ql::db {
namespace {

constexpr const char* kAccountStatements[] = {
    "DELETE FROM cloud_search_catalog_fts WHERE user_id = ?1 AND environment = ?2",
    "DELETE FROM cloud_search_catalog WHERE user_id = ?1 AND environment = ?2",
    "DELETE FROM cloud_search_catalog_sync WHERE user_id = ?1 AND environment = ?2",
};
constexpr const char* kAllStatements[] = {
    "DELETE FROM cloud_search_catalog_fts",
    "DELETE FROM cloud_search_catalog",
    "DELETE FROM cloud_search_catalog_sync",
};

}  // namespace

Result<std::int64_t> delete_cloud_search_catalog_rows(Connection& c, const std::optional<CatalogAccount>& account) {
  return in_write_transaction(c, [&](Connection& conn) -> Result<std::int64_t> {
    std::int64_t rows = 0;
    // Both lists must keep the same length: arrays of different sizes would decay to pointers in
    // the conditional, and the loop would not compile.
    for (const char* sql : account ? kAccountStatements : kAllStatements) {
      auto statement = QL_TRY(conn.prepare(sql));
      // The statements for all rows have no parameters, so there is nothing to bind without an
      // account.
      if (account) statement.bind_all(account->user_key, account->environment);
      rows += QL_TRY(statement.execute());
    }
    return rows;
  });
}

}  // namespace ql::db
