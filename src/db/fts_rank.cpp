#include "db/fts_rank.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The formula is written as bm25() writes it; no fused multiply-add may
// change its rounding.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#else
#pragma GCC optimize("fp-contract=off")
#endif

namespace ql::db {

namespace {

// Row sizes (tokens in all columns) of the ranked table by rowid, kept per
// connection between statements: reading a size is a lookup in the
// table's size table for every matching row, a fifth of a search's time.
// The sizes stay valid while the database file does not change (its data
// version counts every committed change, this connection's own included;
// inside an explicit transaction the cache is not used) and the table's
// row count and token total are the ones they were read with. The cache
// serves one table at a time: ranking another full-text table of the same
// connection (another row count or token total) empties it.
struct FtsRowSizeCache {
  sqlite3* db = nullptr;
  unsigned data_version = 0;
  sqlite3_int64 rows = -1;
  sqlite3_int64 tokens = -1;
  // Indexed by rowid; -1 where unknown. Rowids from kMostRowid on are not
  // kept (at most 8 MB per connection).
  std::vector<std::int32_t> sizes;
  static constexpr sqlite3_int64 kMostRowid = sqlite3_int64{1} << 21;
};

void fts_row_size_cache_free(void* p) { delete static_cast<FtsRowSizeCache*>(p); }

// The statistics of one query, computed once at its first row exactly as
// bm25() computes them.
struct FtsRankQuery {
  double avgdl = 0;
  std::vector<double> idf;   // per phrase
  std::vector<double> freq;  // per phrase, for the current row
  FtsRowSizeCache* sizes = nullptr;  // none when the sizes cannot be checked
};

// The connection's size cache for a query over a table of `rows` rows and
// `tokens` tokens, emptied when anything changed since it was filled.
FtsRowSizeCache* fts_row_sizes_for_query(FtsRowSizeCache* cache, sqlite3_int64 rows, sqlite3_int64 tokens) {
  // Inside an explicit transaction this connection's own uncommitted
  // changes do not show in the data version: read every size there.
  if (!cache || sqlite3_get_autocommit(cache->db) == 0) return nullptr;
  unsigned version = 0;
  if (sqlite3_file_control(cache->db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return nullptr;
  if (version != cache->data_version || rows != cache->rows || tokens != cache->tokens) {
    cache->sizes.clear();
    cache->data_version = version;
    cache->rows = rows;
    cache->tokens = tokens;
  }
  return cache;
}

int fts_row_size(const Fts5ExtensionApi* api, Fts5Context* fts, FtsRowSizeCache* cache, int* tokens) {
  if (!cache) return api->xColumnSize(fts, -1, tokens);
  const sqlite3_int64 rowid = api->xRowid(fts);
  if (rowid < 0 || rowid >= FtsRowSizeCache::kMostRowid) return api->xColumnSize(fts, -1, tokens);
  const auto at = static_cast<std::size_t>(rowid);
  if (at < cache->sizes.size() && cache->sizes[at] >= 0) {
    *tokens = cache->sizes[at];
    return SQLITE_OK;
  }
  const int rc = api->xColumnSize(fts, -1, tokens);
  if (rc == SQLITE_OK) {
    if (at >= cache->sizes.size()) {
      const auto most = static_cast<std::size_t>(FtsRowSizeCache::kMostRowid);
      cache->sizes.resize(std::min(std::max(at + 1, cache->sizes.size() * 2), most), -1);
    }
    cache->sizes[at] = *tokens;
  }
  return rc;
}

void fts_rank_query_free(void* p) { delete static_cast<FtsRankQuery*>(p); }

int fts_rank_count_row(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<sqlite3_int64*>(user);
  return SQLITE_OK;
}

int fts_rank_query(const Fts5ExtensionApi* api, Fts5Context* fts, FtsRankQuery** out) {
  auto* query = static_cast<FtsRankQuery*>(api->xGetAuxdata(fts, 0));
  if (!query) {
    auto made = std::make_unique<FtsRankQuery>();
    const int phrases = api->xPhraseCount(fts);
    made->idf.assign(static_cast<std::size_t>(phrases), 0.0);
    made->freq.assign(static_cast<std::size_t>(phrases), 0.0);
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc == SQLITE_OK) {
      made->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
      made->sizes = fts_row_sizes_for_query(static_cast<FtsRowSizeCache*>(api->xUserData(fts)), rows, tokens);
    }
    for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
      sqlite3_int64 hits = 0;
      rc = api->xQueryPhrase(fts, i, &hits, fts_rank_count_row);
      if (rc == SQLITE_OK) {
        // Written as bm25() writes it: the integer difference, then the halves.
        double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
        if (idf <= 0.0) idf = 1e-6;
        made->idf[static_cast<std::size_t>(i)] = idf;
      }
    }
    if (rc != SQLITE_OK) return rc;
    query = made.release();
    // On failure xSetAuxdata has already freed the object.
    if (const int set = api->xSetAuxdata(fts, query, fts_rank_query_free); set != SQLITE_OK) return set;
  }
  *out = query;
  return SQLITE_OK;
}

void fts_rank_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n_values,
                   sqlite3_value** values) {
  constexpr double k1 = 1.2;
  constexpr double b = 0.75;
  FtsRankQuery* query = nullptr;
  int rc = fts_rank_query(api, fts, &query);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  // The weights, read once per row instead of once per instance.
  std::array<double, 64> weights{};
  const int known = std::min(n_values, static_cast<int>(weights.size()));
  for (int i = 0; i < known; ++i) weights[static_cast<std::size_t>(i)] = sqlite3_value_double(values[i]);
  auto weight = [&](int column) {
    if (column >= n_values) return 1.0;
    return column < known ? weights[static_cast<std::size_t>(column)] : sqlite3_value_double(values[column]);
  };

  // Each phrase's instances in (column, offset) order: bm25() adds the
  // weights of one phrase in that same order.
  for (std::size_t phrase = 0; rc == SQLITE_OK && phrase < query->freq.size(); ++phrase) {
    double freq = 0.0;
    Fts5PhraseIter it;
    int column = -1;
    int offset = -1;
    rc = api->xPhraseFirst(fts, static_cast<int>(phrase), &it, &column, &offset);
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) freq += weight(column);
    query->freq[phrase] = freq;
  }
  int tokens = 0;
  if (rc == SQLITE_OK) rc = fts_row_size(api, fts, query->sizes, &tokens);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  const double D = static_cast<double>(tokens);
  double score = 0.0;
  for (std::size_t i = 0; i < query->freq.size(); ++i) {
    const double f = query->freq[i];
    score += query->idf[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * D / query->avgdl)));
  }
  sqlite3_result_double(ctx, -1.0 * score);
}

fts5_api* fts5_api_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  (void)sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api;
}

}  // namespace

Result<void> register_fts_rank_function(Connection& conn) {
  fts5_api* api = fts5_api_of(conn.handle());
  if (!api || api->iVersion < 2) return fail("this SQLite library has no FTS5");
  auto cache = std::make_unique<FtsRowSizeCache>();
  cache->db = conn.handle();
  // The connection owns the cache once the function is registered.
  if (api->xCreateFunction(api, "ql_bm25", cache.get(), fts_rank_bm25, fts_row_size_cache_free) != SQLITE_OK)
    return fail("could not register the full-text ranking function: " + conn.last_error_message());
  (void)cache.release();
  return {};
}

}  // namespace ql::db
