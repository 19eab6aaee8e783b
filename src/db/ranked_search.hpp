#pragma once
// The library's ranked full-text search: the recordings whose full-text
// entry matches an FTS5 expression, best first by bm25.
//
// Where the time goes on a large library: bm25 is computed for every
// matching entry (for a frequent word, every recording), and most of that
// is per entry (its instances, its document size). The ranking is therefore
// split by rowid range over several pooled connections that work at once;
// each part keeps its own best `limit`, computed with the same table-wide
// statistics (row count, average size and per-term document counts do not
// depend on the range), so the merged best `limit` are the rows and ranks
// one statement over the whole table gives. The recordings' rows, 50 KB of
// transcript each, are then read one by one for the kept entries only:
// sorting whole rows by rank spilled them to a temporary file.
//
// The library's search orders equal ranks newest first. The ranking keeps,
// besides the best `limit` entries, every further entry whose rank equals
// the last kept one (rare with real texts: a copied recording), so that the
// newest of equally ranked recordings are the ones given, as one statement
// ordering the joined rows by rank and created_at gives them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"

namespace ql::db {

// bm25 column weights of recordings_fts: id, title, notes, transcript.
using FtsColumnWeights = std::array<double, 4>;

// One kept entry of recordings_fts, with its bm25 rank (lower is better).
struct RankedEntry {
  std::int64_t rowid = 0;
  double rank = 0;

  bool operator==(const RankedEntry&) const = default;
};

// bm25 column weights of the library's full-text search: titles count
// most, then notes, then transcripts; the id is not searched.
inline constexpr FtsColumnWeights kLibrarySearchWeights = {0.0, 8.0, 3.0, 2.0};

struct RankedSearchOptions {
  // Connections the ranking is split over, each part at least
  // `min_rowids_per_part` rowids wide (a small library is not split).
  std::size_t parts = 4;
  std::int64_t min_rowids_per_part = 2048;
  // Also keep every entry ranked equal to the last of the best `limit`.
  bool ties_at_cut = false;
};

// The at most `limit` best entries matching `match` with rowids in
// [first, last], by "ORDER BY rank, rowid LIMIT". Blocking: one connection.
Result<std::vector<RankedEntry>> rank_fts_entries(Connection& conn, const std::string& match,
                                                  const FtsColumnWeights& weights, std::int64_t limit,
                                                  std::int64_t first, std::int64_t last);
// rank_fts_entries, and then every further entry ranked equal to the
// `limit`-th (a tie across the cut).
Result<std::vector<RankedEntry>> rank_fts_entries_with_ties(Connection& conn, const std::string& match,
                                                            const FtsColumnWeights& weights, std::int64_t limit,
                                                            std::int64_t first, std::int64_t last);

// The at most `limit` best entries matching `match`, best first (equal
// ranks in rowid order), ranked in parts over the pool; with
// `options.ties_at_cut`, followed by the entries tied with the last.
Task<Result<std::vector<RankedEntry>>> rank_fts_matches(Database db, std::string match, FtsColumnWeights weights,
                                                       std::int64_t limit, RankedSearchOptions options = {});

// The rows of `recordings` ("SELECT recordings.*") of the ranked entries,
// in their order; an entry whose recording is gone is left out, and a
// recording is given once.
Result<std::vector<Row>> recordings_of_entries(Connection& conn, const std::vector<RankedEntry>& entries);

// The at most `limit` recordings ("SELECT recordings.*") whose full-text
// entry matches `match`: best rank first, equal ranks newest first
// (created_at descending, as text), then by entry rowid. The same rows in
// the same order as
//   SELECT recordings.* FROM recordings JOIN recordings_fts ON
//   recordings_fts.id = recordings.id WHERE recordings_fts MATCH ?
//   ORDER BY bm25(recordings_fts, <weights>), recordings.created_at DESC LIMIT ?
// (whose order among rows equal in both is unspecified). A negative or
// zero limit gives nothing. `options.ties_at_cut` is implied.
Task<Result<std::vector<Row>>> search_recordings_ranked(Database db, std::string match, FtsColumnWeights weights,
                                                        std::int64_t limit, RankedSearchOptions options = {});

}  // namespace ql::db
