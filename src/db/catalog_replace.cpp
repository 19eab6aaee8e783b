/*
 * Replaces one scope's catalogue by deleting its old rows and inserting the new ones, each once as
 * a full row and once as a full-text entry, then recording the time and count of the sync. The
 * pooled entry point takes the time and hands the work to the synchronous function, which trims
 * and checks the scope and does all the writing inside one transaction. The catalogue row and its
 * index entry carry the same five key columns, which is what lets a search join them again.
 */
#include "db/catalog_replace.hpp"

#include "core/nlohmann.hpp"
#include "core/text.hpp"
#include "db/catalog_search.hpp"
#include "db/search.hpp"
#include "db/transaction.hpp"
#include "json/time.hpp"

namespace ql::db {
namespace {

constexpr const char* kDeleteIndex =
    "DELETE FROM cloud_search_catalog_fts WHERE workspace_id = ?1 AND user_id = ?2 AND environment = ?3";
constexpr const char* kDeleteRows =
    "DELETE FROM cloud_search_catalog WHERE workspace_id = ?1 AND user_id = ?2 AND environment = ?3";
constexpr const char* kInsertRow =
    "INSERT INTO cloud_search_catalog (workspace_id, user_id, environment, entity_type, entity_id, public_id, "
    "title, display_ts, participant_names, company_names, company_domains, collection_names, tags, "
    "calendar_title, permission, access, item_count) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";
// The index takes only the key and the searchable text; public_id, display_ts, permission, access
// and item_count are left to the catalogue row.
constexpr const char* kInsertIndex =
    "INSERT INTO cloud_search_catalog_fts (workspace_id, user_id, environment, entity_type, entity_id, title, "
    "participant_names, company_names, company_domains, collection_names, tags, calendar_title) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
// There is one record per scope, so a later sync overwrites the time and the count instead of
// adding a row.
constexpr const char* kUpsertSync =
    "INSERT INTO cloud_search_catalog_sync (workspace_id, user_id, environment, synced_at, indexed_count) "
    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(workspace_id, user_id, environment) DO UPDATE SET "
    "synced_at = excluded.synced_at, indexed_count = excluded.indexed_count";

// Gives the list as JSON array text, which keeps the borders between items: Ann Lee and Bob become
// ["Ann Lee","Bob"], and an empty list becomes [].
std::string json_list(const std::vector<std::string>& texts) { return nlohmann::json(texts).dump(); }

// Joins the texts for the index, where only the words matter: Ann Lee and Bob become "Ann Lee
// Bob", and an empty list gives empty text.
std::string spaced(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

}  // namespace

Result<CatalogWrite> replace_search_catalog_rows(Connection& c, std::string_view workspace_id, std::string_view user_id,
                                                 std::string_view environment,
                                                 const std::vector<CloudSearchCatalogRow>& rows,
                                                 std::string synced_at) {
  const auto workspace = text::trim_white_space(workspace_id);
  const auto user = text::trim_white_space(user_id);
  const auto env = text::trim_white_space(environment);
  // The check comes before the transaction, so an incomplete scope leaves the stored catalogue as
  // it was.
  if (workspace.empty() || user.empty() || env.empty()) return fail(kCatalogScopeIncomplete);
  const auto user_key = catalog_account_key(user);
  return in_write_transaction(c, [&](Connection& conn) -> Result<CatalogWrite> {
    // The whole scope is deleted first, so entries missing from `rows` disappear. With empty
    // `rows` the scope ends up without entries, yet its sync record is still written, with a count
    // of 0.
    for (const char* sql : {kDeleteIndex, kDeleteRows}) {
      auto statement = QL_TRY(conn.prepare(sql));
      statement.bind_all(workspace, user_key, env);
      QL_TRY(statement.execute());
    }
    auto insert_row = QL_TRY(conn.prepare(kInsertRow));
    auto insert_index = QL_TRY(conn.prepare(kInsertIndex));
    for (const auto& row : rows) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset must come before the bind on each pass; on the first pass it changes nothing.
      insert_row.reset();
      insert_row.bind_all(workspace, user_key, env, row.entity_type, row.entity_id, row.public_id, row.title,
                          row.display_ts, json_list(row.participant_names), json_list(row.company_names),
                          json_list(row.company_domains), json_list(row.collection_names), json_list(row.tags),
                          row.calendar_title, row.permission, row.access, row.item_count);
      QL_TRY(insert_row.execute());
      insert_index.reset();
      // The bind order follows ?1 to ?12 of the index statement. A missing calendar title is
      // indexed as empty text, while the catalogue row above keeps it as NULL.
      insert_index.bind_all(workspace, user_key, env, row.entity_type, row.entity_id, row.title,
                            spaced(row.participant_names), spaced(row.company_names), spaced(row.company_domains),
                            spaced(row.collection_names), spaced(row.tags), row.calendar_title.value_or(""));
      QL_TRY(insert_index.execute());
    }
    auto sync = QL_TRY(conn.prepare(kUpsertSync));
    sync.bind_all(workspace, user_key, env, synced_at, static_cast<std::int64_t>(rows.size()));
    QL_TRY(sync.execute());
    return CatalogWrite{synced_at, rows.size()};
  });
}

Task<Result<CatalogWrite>> replace_search_catalog(const Database& database, std::string workspace_id,
                                                  std::string user_id, std::string environment,
                                                  std::vector<CloudSearchCatalogRow> rows) {
  // The time is read before the work goes to the pool, so synced_at can be earlier than the moment
  // the rows are committed.
  auto synced_at =
      json::format_rfc3339(database.clock().system_now(), json::Fraction::automatic, json::UtcOffset::plus_zero);
  // The closure owns the strings and rows, since the function it calls only takes views and
  // references to them; it is mutable so that synced_at can be moved on.
  co_return co_await database.run([workspace_id = std::move(workspace_id), user_id = std::move(user_id),
                                   environment = std::move(environment), rows = std::move(rows),
                                   synced_at = std::move(synced_at)](Connection& c) mutable {
    return replace_search_catalog_rows(c, workspace_id, user_id, environment, rows, std::move(synced_at));
  });
}

}  // namespace ql::db
