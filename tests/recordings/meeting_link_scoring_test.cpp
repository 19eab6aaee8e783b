/*
 * Checks how well a recording fits an invite by time: the overlap in minutes, a confidence between
 * 0 and 1 and the reason text, and also how the recording's own span is worked out. Times are
 * 64-bit milliseconds. The expected confidences are written as sums of their weighted parts, so a
 * row shows which part counted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "recordings/meeting_link_scoring.hpp"

namespace ql::recordings {
namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
// 10:00 on some day, in milliseconds.
constexpr std::int64_t kTen = 1'741'168'800'000;

TEST(MeetingLinkScoringTest, ScoresOverlapStartDistanceAndMeetingUrl) {
  struct Case {
    const char* what;
    RecordingSpan recording;
    std::int64_t invite_start, invite_end;
    bool url;
    std::int64_t overlap_minutes;
    float confidence;
    std::string reason;
  };
  // Overlap counts as 0.23 of its share of the invite plus 0.62 of its share of the recording. In
  // "half an hour in" the recording runs from minute 25 to 120, so 35 minutes overlap out of 60
  // and out of 95. The 0.15 for a close start shrinks with distance, and the row with a meeting
  // URL adds 0.03. Two minutes of overlap are too few to be named in the reason; 35 are named.
  const std::vector<Case> cases = {
      // 0.23 + 0.62 + 0.15 + 0.05, limited to 1.
      {"same hour", {kTen, kTen + kHour}, kTen, kTen + kHour, false, 60, 1.0f, "60 min overlap with this invite"},
      {"an hour before", {kTen - kHour, kTen - 55 * kMinute}, kTen, kTen + kHour, false, 0, 0.0375f,
       "Closest invite by timing"},
      // 2 of 26 recorded minutes inside a 6-minute invite, 4 minutes after its start.
      {"short overlap", {kTen + 4 * kMinute, kTen + 30 * kMinute}, kTen, kTen + 6 * kMinute, false, 2,
       0.23f * (2.0f / 6.0f) + 0.62f * (2.0f / 26.0f) + 0.15f + 0.05f, "Recording overlaps this invite"},
      {"near the start, no overlap", {kTen - 12 * kMinute, kTen - 11 * kMinute}, kTen, kTen + kHour, true, 0,
       0.12f + 0.03f, "Recording started near this invite start time"},
      {"half an hour in", {kTen + 25 * kMinute, kTen + 2 * kHour}, kTen, kTen + kHour, false, 35,
       0.23f * (35.0f / 60.0f) + 0.62f * (35.0f / 95.0f) + 0.0825f + 0.05f, "35 min overlap with this invite"},
      {"a zero-length invite", {kTen, kTen + kHour}, kTen, kTen, false, 0, 0.15f + 0.05f,
       "Recording started near this invite start time"},
  };
  for (const auto& c : cases) {
    const auto score = score_meeting_link_candidate(c.recording, c.invite_start, c.invite_end, c.url);
    EXPECT_EQ(score.overlap_minutes, c.overlap_minutes) << c.what;
    EXPECT_FLOAT_EQ(score.confidence, c.confidence) << c.what;
    EXPECT_EQ(score.reason, c.reason) << c.what;
  }
}

TEST(MeetingLinkScoringTest, ExtremeInviteTimesSaturateInsteadOfOverflowing) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // The distance between these two ends does not fit in 64 bits, and signed overflow is undefined.
  // The overlap is still the recording's full hour.
  const auto score = score_meeting_link_candidate({kTen, kTen + kHour}, kMin, kMax, false);
  EXPECT_EQ(score.overlap_minutes, 60);
  EXPECT_GE(score.confidence, 0.0f);
  EXPECT_LE(score.confidence, 1.0f);
  EXPECT_EQ(score.reason, "60 min overlap with this invite");
}

TEST(MeetingLinkScoringTest, RecordingSpanFallsBackAndLastsAtLeastAMinute) {
  // The second and third values win over the first and last, which only fill in when those are
  // absent.
  const auto started = recording_time_span(kTen, kTen + kMinute, kTen + kHour, kTen + 5 * kHour);
  EXPECT_EQ(started.start_ms, kTen + kMinute);
  EXPECT_EQ(started.end_ms, kTen + kHour);
  const auto open = recording_time_span(kTen, std::nullopt, std::nullopt, kTen + 5 * kHour);
  EXPECT_EQ(open.start_ms, kTen);
  EXPECT_EQ(open.end_ms, kTen + 5 * kHour);
  // The end lies an hour before the start, so it is moved to one minute after the start.
  const auto backwards = recording_time_span(kTen, std::nullopt, kTen - kHour, kTen);
  EXPECT_EQ(backwards.end_ms, kTen + kMinute);
}

}  // namespace
}  // namespace ql::recordings
