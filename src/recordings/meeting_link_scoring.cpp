#include "recordings/meeting_link_scoring.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace ql::recordings {

namespace {

using Ms = std::int64_t;

// a - b, saturated: calendar times come from outside and may be anything.
Ms span_difference(Ms a, Ms b) {
  Ms out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return a < b ? std::numeric_limits<Ms>::min() : std::numeric_limits<Ms>::max();
  return out;
}

Ms span_sum(Ms a, Ms b) {
  Ms out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<Ms>::min() : std::numeric_limits<Ms>::max();
  return out;
}

Ms span_magnitude(Ms v) { return v == std::numeric_limits<Ms>::min() ? std::numeric_limits<Ms>::max() : (v < 0 ? -v : v); }

float start_bonus(Ms start_distance) {
  if (start_distance <= 300'000) return 0.15f;
  if (start_distance <= 900'000) return 0.12f;
  if (start_distance <= 1'800'000) return 0.0825f;
  if (start_distance <= 3'600'000) return 0.0375f;
  return 0.0f;
}

}  // namespace

RecordingSpan recording_time_span(Ms created_at_ms, std::optional<Ms> record_start_ms, std::optional<Ms> record_end_ms,
                                  Ms now_ms) {
  RecordingSpan span{record_start_ms.value_or(created_at_ms), record_end_ms.value_or(now_ms)};
  if (span.end_ms <= span.start_ms) span.end_ms = span_sum(span.start_ms, 60'000);
  return span;
}

MeetingLinkScore score_meeting_link_candidate(const RecordingSpan& recording, Ms invite_start_ms, Ms invite_end_ms,
                                              bool has_meeting_url) {
  const Ms recording_duration = std::max<Ms>(span_difference(recording.end_ms, recording.start_ms), 1);
  const Ms invite_duration = std::max<Ms>(span_difference(invite_end_ms, invite_start_ms), 1);
  const Ms overlap = span_difference(std::min(recording.end_ms, invite_end_ms),
                                     std::max(recording.start_ms, invite_start_ms));
  const Ms positive_overlap = std::max<Ms>(overlap, 0);
  const Ms start_distance = span_magnitude(span_difference(recording.start_ms, invite_start_ms));

  float score = 0.23f * (static_cast<float>(positive_overlap) / static_cast<float>(invite_duration));
  score += 0.62f * (static_cast<float>(positive_overlap) / static_cast<float>(recording_duration));
  score += start_bonus(start_distance);
  if (recording.start_ms >= span_difference(invite_start_ms, 600'000) &&
      recording.start_ms <= span_sum(invite_end_ms, 600'000))
    score += 0.05f;
  if (has_meeting_url) score += 0.03f;

  MeetingLinkScore out;
  out.overlap_minutes = positive_overlap / 60'000;
  out.confidence = std::clamp(score, 0.0f, 1.0f);
  if (overlap >= 1'200'000) {
    out.reason = fmt::format("{} min overlap with this invite", out.overlap_minutes);
  } else if (overlap >= 60'000) {
    out.reason = "Recording overlaps this invite";
  } else if (start_distance <= 900'000) {
    out.reason = "Recording started near this invite start time";
  } else {
    out.reason = "Closest invite by timing";
  }
  return out;
}

}  // namespace ql::recordings
