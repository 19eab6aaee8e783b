#pragma once
// How well a calendar invite fits a recording's time: the score behind the
// meeting-link suggestions. All times are milliseconds since the Unix epoch.

#include <cstdint>
#include <optional>
#include <string>

namespace ql::recordings {

// The span a recording covers: from record_start (else created_at) to
// record_end (else now); a span that does not end after it starts lasts a
// minute.
struct RecordingSpan {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};
RecordingSpan recording_time_span(std::int64_t created_at_ms, std::optional<std::int64_t> record_start_ms,
                                  std::optional<std::int64_t> record_end_ms, std::int64_t now_ms);

struct MeetingLinkScore {
  std::int64_t overlap_minutes = 0;  // whole minutes of overlap, 0 or more
  float confidence = 0;              // 0 to 1
  std::string reason;                // shown to the user
};

// Scores the invite [invite_start_ms, invite_end_ms] against the recording:
// overlap relative to the invite's and to the recording's length, a bonus
// for starting near the invite's start, a little for starting around the
// invite and for an invite with a meeting URL; limited to 0..1. Durations are
// divided in 32-bit floating point. Differences that do not fit 64 bits
// saturate.
MeetingLinkScore score_meeting_link_candidate(const RecordingSpan& recording, std::int64_t invite_start_ms,
                                              std::int64_t invite_end_ms, bool has_meeting_url);

}  // namespace ql::recordings
