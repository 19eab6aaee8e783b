/*
 * Links recordings to calendar events in the database and lists the events that could be linked.
 * Linking and unlinking hand their arguments to the database functions. The listing goes from the
 * recording's row to its time span, asks the local calendars for a wider span, and turns the
 * ranked events into a JSON array. A database error ends a command at once.
 */
#include "commands/bodies/calendar_links.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "db/calendar_event.hpp"
#include "db/calendar_links.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "meeting/local_calendar.hpp"

namespace ql::commands::bodies {
namespace {

// 3 * 3'600'000 is 10'800'000 ms: a recording from 10:00 to 11:00 is matched against events from
// 07:00 to 14:00.
constexpr std::int64_t kCandidateWindowMs = 3 * 3'600'000;  // each side of the recording

db::Database& links_db(Call& call) { return *call.state<db::Database>("db"); }

db::UtcTime links_now(Call& call) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(call.app().runtime.clock().system_now());
}

// The kind is optional, and a row without one does not count as a snippet.
bool is_snippet_row(const db::Recording& r) { return r.kind && *r.kind == "snippet"; }

}  // namespace

Task<Result<void>> link_recording_to_calendar_event(Call& call) {
  const std::string id = call.get<std::string>("recordingId");
  auto event = db::calendar_event_from_value(*call.json("event"));
  if (!event) co_return std::unexpected(event.error());
  co_return co_await db::link_recording_to_calendar_event(links_db(call), id, std::move(*event));
}

Task<Result<db::Recording>> unlink_recording_from_calendar_event(Call& call) {
  co_return co_await db::unlink_recording_from_calendar_event(links_db(call), call.get<std::string>("recordingId"),
                                                              recordings::system_utc_offset);
}

Task<Result<nlohmann::ordered_json>> list_meeting_link_candidates(Call& call) {
  const std::string id = call.get<std::string>("recordingId");
  const auto limit = call.get_optional<std::uint32_t>("limit");
  auto row = co_await db::get_recording(links_db(call), id);
  if (!row) co_return std::unexpected(row.error());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // The row is a result around an optional: the check above covers a failed read, this one a
  // missing row. The order matters, because `**row` may only be read once `*row` is known to hold
  // a recording.
  if (!*row || is_snippet_row(**row)) co_return out;
  const auto span = db::recording_span_of(**row, links_now(call));
  const auto events =
      meeting::local_calendar_events(span.start_ms - kCandidateWindowMs, span.end_ms + kCandidateWindowMs);
  // An absent limit is passed on as absent; this body neither fills in a default nor clamps the
  // number.
  for (const auto& candidate : db::rank_meeting_link_candidates(span, events, limit))
    out.push_back(db::meeting_link_candidate_to_json(candidate));
  co_return out;
}

Task<Result<void>> suggest_meeting_merge(Call& call) {
  auto row = co_await db::get_recording(links_db(call), call.get<std::string>("recordingId"));
  if (!row) co_return std::unexpected(row.error());
  // A snippet, a linked recording or a missing row has no invite to merge
  // into; any other would take one from the local calendars within two
  // hours of the recording, which give none on this platform.
  co_return Result<void>{};
}

}  // namespace ql::commands::bodies
