#pragma once
// A recording's link to one calendar invite: six event columns of its row,
// and the title it takes from the invite while its own title is still one
// the system made up. Also the ranking of invites that could be linked.
//
// The `Database` passed by reference must outlive the returned task.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/calendar_event.hpp"
#include "db/database.hpp"
#include "db/recording.hpp"
#include "recordings/meeting_link_scoring.hpp"
#include "recordings/recording_titles.hpp"

namespace ql::db {

inline constexpr const char* kNoRowReturned = "no rows returned by a query that expected to return at least one row";

// The event_attendees text: a JSON array holding, per attendee in order,
// its name when present (even empty), else its email; attendees with
// neither are left out. "[]" when the list cannot be written (text that is
// not UTF-8).
std::string calendar_attendees_json(const std::vector<Attendee>& attendees);

// Stores the invite in recording `id`'s event columns; the recording takes
// the invite's title (exactly as given) and a new visited_at when its title
// is still made up (is_placeholder_recording_title with the stored
// event_title as reference, a missing one counting). One write transaction.
// An id without a row changes nothing and is no error.
Task<Result<void>> link_recording_to_calendar_event(const Database& db, std::string id, CalendarEvent event);

// Clears the six event columns; a title still equal to the invite's title
// (SQL TRIM on both, the invite's title not blank) becomes the placeholder
// title of the recording's created_at in the zone `offset` gives. Replies
// the updated recording. kNoRowReturned for an id without a row; "Recording
// {} not found" when the row vanishes before it is read back.
Task<Result<Recording>> unlink_recording_from_calendar_event(const Database& db, std::string id,
                                                             recordings::UtcOffsetAt offset);

// One ranked invite.
struct MeetingLinkCandidate {
  CalendarEvent event;
  float confidence = 0;
  std::int64_t overlap_minutes = 0;
  std::string reason;
};

// {"event", "confidence", "overlapMinutes", "reason"} in that order; the
// confidence written as the shortest decimal that reads back as the same
// 32-bit float.
nlohmann::ordered_json meeting_link_candidate_to_json(const MeetingLinkCandidate& candidate);

// How many candidates a list keeps: `limit` (8 when none) within 1..24.
inline constexpr std::uint32_t kDefaultMeetingLinkCandidates = 8;
inline constexpr std::uint32_t kMaxMeetingLinkCandidates = 24;

// The events that fit the recording (some overlap, or a confidence of at
// least 0.15), best first: by confidence, then by overlap, ties in the
// events' order; at most the limit.
std::vector<MeetingLinkCandidate> rank_meeting_link_candidates(const recordings::RecordingSpan& recording,
                                                               const std::vector<CalendarEvent>& events,
                                                               std::optional<std::uint32_t> limit);

// The recording's span for the candidates (record_start / record_end,
// else created_at / `now`).
recordings::RecordingSpan recording_span_of(const Recording& recording, UtcTime now);

}  // namespace ql::db
