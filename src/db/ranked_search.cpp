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

// The first `limit` of entries in rank order, and with `ties_at_cut` the
// further ones ranked equal to the last of them.
std::vector<RankedEntry> best_entries(std::vector<RankedEntry> sorted, std::int64_t limit, bool ties_at_cut) {
  if (limit <= 0) return {};
  auto keep = std::min(sorted.size(), static_cast<std::size_t>(limit));
  if (ties_at_cut && keep > 0) {
    while (keep < sorted.size() && sorted[keep].rank == sorted[keep - 1].rank) ++keep;
  }
  sorted.resize(keep);
  return sorted;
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

Result<std::vector<RankedEntry>> rank_fts_entries_with_ties(Connection& conn, const std::string& match,
                                                            const FtsColumnWeights& weights, std::int64_t limit,
                                                            std::int64_t first, std::int64_t last) {
  if (limit <= 0) return std::vector<RankedEntry>{};
  // One entry more tells whether a tie crosses the cut; when the whole
  // fetched tail is tied, fetch twice as many (each time the ranking runs
  // again, so a tie costs a few rankings, never one per tied entry).
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t fetch = limit < kMost ? limit + 1 : kMost;;
       fetch = fetch <= kMost / 2 ? fetch * 2 : kMost) {
    auto entries = QL_TRY(rank_fts_entries(conn, match, weights, fetch, first, last));
    if (entries.size() <= static_cast<std::size_t>(limit)) return entries;
    const double cut = entries[static_cast<std::size_t>(limit) - 1].rank;
    if (entries.size() < static_cast<std::size_t>(fetch) || entries.back().rank != cut || fetch == kMost) {
      std::erase_if(entries, [cut](const RankedEntry& e) { return e.rank > cut; });
      return entries;
    }
  }
}

Task<Result<std::vector<RankedEntry>>> rank_fts_matches(Database db, std::string match, FtsColumnWeights weights,
                                                       std::int64_t limit, RankedSearchOptions options) {
  const auto rank = options.ties_at_cut ? &rank_fts_entries_with_ties : &rank_fts_entries;
  if (options.parts <= 1) {
    // One statement on one connection: no span to read first.
    auto rank_all = [match = std::move(match), weights, limit, rank](Connection& c) {
      return rank(c, match, weights, limit, std::numeric_limits<std::int64_t>::min(),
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
    auto rank_part = [match, weights, limit, first, last, rank](Connection& c) {
      return rank(c, match, weights, limit, first, last);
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
  co_return best_entries(std::move(merged), limit, options.ties_at_cut);
}

namespace {

// A kept recording's row with the rank of its entry.
struct RankedRow {
  RankedEntry entry;
  std::string created_at;
  Row row;
};

// Reads the rows of the entries' recordings, one lookup each; an entry
// whose recording is gone gives none.
Result<std::vector<RankedRow>> ranked_rows_of_entries(Connection& conn, const std::vector<RankedEntry>& entries) {
  auto st = QL_TRY(conn.prepare(
      "SELECT recordings.* FROM recordings_fts JOIN recordings ON recordings.id = recordings_fts.id "
      "WHERE recordings_fts.rowid = ?1"));
  std::vector<RankedRow> rows;
  rows.reserve(entries.size());
  for (const auto& entry : entries) {
    st.reset();
    st.bind(1, entry.rowid);
    auto found = QL_TRY(st.query_all());
    for (auto& row : found) {
      auto created_at = row.text("created_at").value_or("");
      rows.push_back({entry, std::move(created_at), std::move(row)});
    }
  }
  return rows;
}

// The library's order: best rank, then newest, then entry rowid; cut to
// `limit` distinct recordings.
std::vector<Row> library_order(std::vector<RankedRow> rows, std::int64_t limit) {
  std::stable_sort(rows.begin(), rows.end(), [](const RankedRow& a, const RankedRow& b) {
    if (a.entry.rank != b.entry.rank) return a.entry.rank < b.entry.rank;
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.entry.rowid < b.entry.rowid;
  });
  std::vector<Row> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.row));
  out = unique_rows_by_id(std::move(out));
  if (limit >= 0 && out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
  return out;
}

}  // namespace

Result<std::vector<Row>> recordings_of_entries(Connection& conn, const std::vector<RankedEntry>& entries) {
  auto ranked = QL_TRY(ranked_rows_of_entries(conn, entries));
  std::vector<Row> rows;
  rows.reserve(ranked.size());
  for (auto& r : ranked) rows.push_back(std::move(r.row));
  return unique_rows_by_id(std::move(rows));
}

Task<Result<std::vector<Row>>> search_recordings_ranked(Database db, std::string match, FtsColumnWeights weights,
                                                        std::int64_t limit, RankedSearchOptions options) {
  if (limit <= 0) co_return std::vector<Row>{};
  options.ties_at_cut = true;
  if (options.parts <= 1) {
    // Ranking and rows on one borrowed connection, one hand-over.
    auto search = [match = std::move(match), weights, limit](Connection& c) -> Result<std::vector<Row>> {
      const auto entries = QL_TRY(rank_fts_entries_with_ties(c, match, weights, limit,
                                                             std::numeric_limits<std::int64_t>::min(),
                                                             std::numeric_limits<std::int64_t>::max()));
      return library_order(QL_TRY(ranked_rows_of_entries(c, entries)), limit);
    };
    co_return co_await db.run(std::move(search));
  }
  auto ranked = co_await rank_fts_matches(db, std::move(match), weights, limit, options);
  if (!ranked) co_return std::unexpected(ranked.error());
  auto read_rows = [entries = std::move(*ranked), limit](Connection& c) -> Result<std::vector<Row>> {
    return library_order(QL_TRY(ranked_rows_of_entries(c, entries)), limit);
  };
  co_return co_await db.run(std::move(read_rows));
}

}  // namespace ql::db
