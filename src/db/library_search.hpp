#pragma once
// The library's combined search: recordings whose metadata holds every word
// of the query (and every recording of the matching project folders),
// newest first, then the full-text matches of titles, notes and transcripts
// best first; with a plain substring search in place of the full-text one
// when the full-text index cannot be read.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording.hpp"

namespace ql::db {

// Most recordings one library search gives.
inline constexpr std::int64_t kLibrarySearchMostResults = 200;

// "limit" is clamped to 1 to kLibrarySearchMostResults. A query with no
// word gives the newest rows of the whole table. Otherwise: the metadata
// matches of the trimmed query and `folder_ids` (list_recordings_filtered,
// notes and transcript not searched), then the full-text matches of every
// word as a prefix (search_recordings_ranked with kLibrarySearchWeights),
// each recording once, at most `limit`. When the full-text search fails, a
// warning is logged and the result is list_recordings_filtered with notes
// and transcript searched. Every recording carries its tags.
Task<Result<std::vector<Recording>>> search_all_recordings(Database db, std::string query,
                                                           std::vector<std::string> folder_ids, std::int64_t limit);

}  // namespace ql::db
