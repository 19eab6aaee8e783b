#define QL_LOG_TARGET "quillory_recorder_lib::db"

#include "db/library_search.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/library_lists.hpp"
#include "db/ranked_search.hpp"
#include "db/recording_queries.hpp"
#include "db/search.hpp"

namespace ql::db {

Task<Result<std::vector<Recording>>> search_all_recordings(Database db, std::string query,
                                                           std::vector<std::string> folder_ids, std::int64_t limit) {
  limit = std::clamp<std::int64_t>(limit, 1, kLibrarySearchMostResults);
  const std::string trimmed(text::trim_white_space(query));
  const auto match = fts_match_query(trimmed);
  std::vector<Recording> found;
  if (!match) {
    auto rows = co_await list_newest_rows(db, limit);
    if (!rows) co_return std::unexpected(rows.error());
    found = std::move(*rows);
  } else {
    auto by_metadata = co_await list_recordings_filtered(db, trimmed, folder_ids, limit, false);
    if (!by_metadata) co_return std::unexpected(by_metadata.error());
    auto by_text = co_await search_recordings_ranked(db, *match, kLibrarySearchWeights, limit);
    if (by_text) {
      found = std::move(*by_metadata);
      std::unordered_set<std::string> seen;
      for (const auto& r : found) seen.insert(r.id);
      for (const auto& row : *by_text) {
        if (found.size() >= static_cast<std::size_t>(limit)) break;
        auto recording = decode_recording_row(row, db.clock());
        if (!recording) co_return std::unexpected(recording.error());
        if (seen.insert(recording->id).second) found.push_back(std::move(*recording));
      }
      if (found.size() > static_cast<std::size_t>(limit)) found.resize(static_cast<std::size_t>(limit));
    } else {
      QL_WARN("", "Recording FTS query failed; using LIKE fallback: {}", by_text.error().message);
      auto by_substring = co_await list_recordings_filtered(db, trimmed, std::move(folder_ids), limit, true);
      if (!by_substring) co_return std::unexpected(by_substring.error());
      found = std::move(*by_substring);
    }
  }
  if (auto tagged = co_await list_all_recording_tags(db, found); !tagged) co_return std::unexpected(tagged.error());
  co_return found;
}

}  // namespace ql::db
