#include "db/ranked_search.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "db/search.hpp"

namespace ql::db {

namespace {

// Equal ranks go by rowid, so that every part and the merge agree on which
// of several equal entries are kept.
const char* const kRankFtsRange =
    "SELECT rowid, ql_bm25(recordings_fts, ?4, ?5, ?6, ?7) AS rank FROM recordings_fts "
    "WHERE recordings_fts MATCH ?1 AND rowid BETWEEN ?2 AND ?3 ORDER BY rank, rowid LIMIT ?8";

bool ranked_entry_before(const RankedEntry& a, const RankedEntry& b) {
  return a.rank < b.rank || (a.rank == b.rank && a.rowid < b.rowid);
}

// The smallest and largest rowid of recordings_fts; none when it is empty.
Result<std::optional<std::pair<std::int64_t, std::int64_t>>> fts_rowid_span(Connection& conn) {
  using Out = std::optional<std::pair<std::int64_t, std::int64_t>>;
  auto low = QL_TRY(conn.prepare("SELECT rowid FROM recordings_fts ORDER BY rowid ASC LIMIT 1"));
  const auto lows = QL_TRY(low.query_all());
  if (lows.empty()) return Out{};
  auto high = QL_TRY(conn.prepare("SELECT rowid FROM recordings_fts ORDER BY rowid DESC LIMIT 1"));
  const auto highs = QL_TRY(high.query_all());
  if (highs.empty()) return Out{};
  return Out{std::pair{lows.front().integer("rowid").value_or(0), highs.front().integer("rowid").value_or(0)}};
}

}  // namespace

Result<std::vector<RankedEntry>> rank_fts_entries(Connection& conn, const std::string& match,
                                                  const FtsColumnWeights& weights, std::int64_t limit,
                                                  std::int64_t first, std::int64_t last) {
  auto st = QL_TRY(conn.prepare(kRankFtsRange));
  st.bind(1, match);
  st.bind(2, first);
  st.bind(3, last);
  for (std::size_t i = 0; i < weights.size(); ++i) st.bind(static_cast<int>(4 + i), weights[i]);
  st.bind(8, limit);
  std::vector<RankedEntry> out;
  while (QL_TRY(st.step())) {
    const auto row = st.row();
    const auto* rank = row.find("rank");
    const double value = rank && std::holds_alternative<double>(*rank) ? std::get<double>(*rank) : 0.0;
    out.push_back({row.integer("rowid").value_or(0), value});
  }
  return out;
}

Task<Result<std::vector<RankedEntry>>> rank_fts_matches(Database db, std::string match, FtsColumnWeights weights,
                                                       std::int64_t limit, RankedSearchOptions options) {
  if (options.parts <= 1) {
    // One statement on one connection: no span to read first.
    auto rank_all = [match = std::move(match), weights, limit](Connection& c) {
      return rank_fts_entries(c, match, weights, limit, std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max());
    };
    co_return co_await db.run(std::move(rank_all));
  }
  auto read_span = [](Connection& c) { return fts_rowid_span(c); };
  auto span = co_await db.run(std::move(read_span));
  if (!span) co_return std::unexpected(span.error());
  if (!*span || limit <= 0) co_return std::vector<RankedEntry>{};
  const auto [low, high] = **span;

  // Split [low, high] into ranges of at least min_rowids_per_part rowids.
  // (No overflow: the triggers give entries their recordings' rowids.)
  const std::int64_t width = high - low + 1;
  const auto most = static_cast<std::int64_t>(std::max<std::size_t>(options.parts, 1));
  const auto parts = std::clamp<std::int64_t>(width / std::max<std::int64_t>(options.min_rowids_per_part, 1), 1, most);
  std::vector<JoinHandle<Result<std::vector<RankedEntry>>>> running;
  for (std::int64_t p = 0; p < parts; ++p) {
    const std::int64_t first = low + width * p / parts;
    const std::int64_t last = p + 1 == parts ? high : low + width * (p + 1) / parts - 1;
    auto rank_part = [match, weights, limit, first, last](Connection& c) {
      return rank_fts_entries(c, match, weights, limit, first, last);
    };
    running.push_back(spawn(db.pool().runtime().executor(), db.run(std::move(rank_part))));
  }
  std::vector<RankedEntry> merged;
  std::optional<Error> failure;
  for (auto& part : running) {
    auto ranked = co_await part.join();
    if (!ranked) {
      if (!failure) failure = ranked.error();
      continue;
    }
    merged.insert(merged.end(), ranked->begin(), ranked->end());
  }
  if (failure) co_return std::unexpected(std::move(*failure));
  std::sort(merged.begin(), merged.end(), ranked_entry_before);
  if (merged.size() > static_cast<std::size_t>(limit)) merged.resize(static_cast<std::size_t>(limit));
  co_return merged;
}

Result<std::vector<Row>> recordings_of_entries(Connection& conn, const std::vector<RankedEntry>& entries) {
  auto st = QL_TRY(conn.prepare(
      "SELECT recordings.* FROM recordings_fts JOIN recordings ON recordings.id = recordings_fts.id "
      "WHERE recordings_fts.rowid = ?1"));
  std::vector<Row> rows;
  rows.reserve(entries.size());
  for (const auto& entry : entries) {
    st.reset();
    st.bind(1, entry.rowid);
    auto found = QL_TRY(st.query_all());
    for (auto& row : found) rows.push_back(std::move(row));
  }
  return unique_rows_by_id(std::move(rows));
}

Task<Result<std::vector<Row>>> search_recordings_ranked(Database db, std::string match, FtsColumnWeights weights,
                                                        std::int64_t limit, RankedSearchOptions options) {
  if (options.parts <= 1) {
    // Ranking and rows on one borrowed connection, one hand-over.
    auto search = [match = std::move(match), weights, limit](Connection& c) -> Result<std::vector<Row>> {
      const auto entries = QL_TRY(rank_fts_entries(c, match, weights, limit, std::numeric_limits<std::int64_t>::min(),
                                                   std::numeric_limits<std::int64_t>::max()));
      return recordings_of_entries(c, entries);
    };
    co_return co_await db.run(std::move(search));
  }
  auto ranked = co_await rank_fts_matches(db, std::move(match), weights, limit, options);
  if (!ranked) co_return std::unexpected(ranked.error());
  auto read_rows = [entries = std::move(*ranked)](Connection& c) { return recordings_of_entries(c, entries); };
  co_return co_await db.run(std::move(read_rows));
}

}  // namespace ql::db
