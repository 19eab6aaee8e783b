#pragma once
// Recordings for query tests: a record with the fields a test cares about,
// written through the query layer.

#include <string>

#include "db/recording.hpp"
#include "db/time.hpp"

namespace ql::db::test {

inline UtcTime at(std::string_view rfc3339) { return *parse_rfc3339(rfc3339); }

inline Recording make_recording(std::string id, std::string title = "Untitled",
                                std::string_view created = "2024-01-01T10:00:00Z") {
  Recording r;
  r.id = std::move(id);
  r.title = std::move(title);
  r.created_at = at(created);
  r.visited_at = r.created_at;
  r.kind = "recording";
  return r;
}

inline Recording make_snippet(std::string id, std::optional<std::string> transcript = std::nullopt) {
  Recording r = make_recording(std::move(id), "Snippet");
  r.kind = "snippet";
  r.transcript = std::move(transcript);
  return r;
}

}  // namespace ql::db::test
