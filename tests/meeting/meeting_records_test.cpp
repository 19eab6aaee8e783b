// The meeting records and texts: the level table, MeetingInfo's JSON and
// log forms, the take-notes prompt and its time span, and the reason text
// of an automatic start.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

#include "meeting/debug_events.hpp"
#include "meeting/detection_levels.hpp"
#include "meeting/meeting_end_settings.hpp"
#include "meeting/meeting_info.hpp"
#include "meeting/meeting_note_prompt.hpp"
#include "support/temp_dir.hpp"

namespace ql::meeting {
namespace {

using namespace std::chrono_literals;

TEST(DetectionLevels, EachLevelHasItsNameThresholdDescriptionAndLogName) {
  struct Row {
    DetectionLevel level;
    const char* name;
    float threshold;
    const char* description;
    const char* log_name;
  };
  const Row rows[] = {
      {DetectionLevel::Low, "low", 0.4f, "Triggers easily - meeting app open or mic active", "Low"},
      {DetectionLevel::Medium, "medium", 0.6f, "Balanced - meeting app + mic, or network activity", "Medium"},
      {DetectionLevel::High, "high", 0.85f, "Conservative - requires network traffic + mic", "High"},
      {DetectionLevel::VeryHigh, "veryhigh", 0.95f, "Very strict - requires browser URL confirmation", "VeryHigh"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(detection_level_name(r.level), r.name);
    EXPECT_EQ(detection_level_threshold(r.level), r.threshold) << r.name;
    EXPECT_EQ(detection_level_description(r.level), r.description);
    EXPECT_EQ(detection_level_log_name(r.level), r.log_name);
    // A level is met at its threshold exactly, not just below it.
    EXPECT_TRUE(meets_detection_level(r.threshold, r.level)) << r.name;
    EXPECT_FALSE(meets_detection_level(std::nextafter(r.threshold, 0.0f), r.level)) << r.name;
  }
  EXPECT_EQ(detection_mode_log_name(DetectionMode::Calendar), "Calendar");
  EXPECT_EQ(detection_mode_log_name(DetectionMode::Basic), "Basic");
  EXPECT_EQ(detection_mode_log_name(DetectionMode::Advanced), "Advanced");
}

TEST(DetectionLevels, ReadingALevelLowerCasesButNeverTrims) {
  const std::pair<const char*, DetectionLevel> rows[] = {
      {"MEDIUM", DetectionLevel::Medium}, {"Low", DetectionLevel::Low},
      {"very_high", DetectionLevel::VeryHigh}, {"VeryHigh", DetectionLevel::VeryHigh},
      {"", DetectionLevel::High}, {" low", DetectionLevel::High},
      {"loud", DetectionLevel::High}, {"high", DetectionLevel::High},
  };
  for (const auto& [text, level] : rows) EXPECT_EQ(parse_detection_level(text), level) << '"' << text << '"';
}

TEST(MeetingInfoRecord, JsonHasFiveKeysInOrderAndNeverTheProcessId) {
  MeetingInfo none;
  EXPECT_EQ(meeting_detection_info_to_json(none).value(),
            R"({"is_active":false,"app_name":null,"confidence":0.0,"meeting_url":null,"detection_method":null})");

  MeetingInfo zoom{true, "Zo\"om\n", 0.9f, "https://zoom.us/j/123", "app+mic", 4242};
  auto with_pid = meeting_detection_info_to_json(zoom).value();
  EXPECT_EQ(with_pid,
            R"({"is_active":true,"app_name":"Zo\"om\n","confidence":0.9,"meeting_url":"https://zoom.us/j/123",)"
            R"("detection_method":"app+mic"})");
  zoom.probe_candidate_pid.reset();
  EXPECT_EQ(meeting_detection_info_to_json(zoom).value(), with_pid);
}

TEST(MeetingInfoRecord, DebugTextNamesTheTypeAndAllSixFields) {
  MeetingInfo zoom{true, "Zoom", 0.8f, std::nullopt, "app+mic", 77};
  EXPECT_EQ(meeting_info_debug_text(zoom),
            R"(MeetingInfo { is_active: true, app_name: Some("Zoom"), confidence: 0.8, meeting_url: None, )"
            R"(detection_method: Some("app+mic"), probe_candidate_pid: Some(77) })");
  EXPECT_EQ(meeting_info_debug_text(MeetingInfo{}),
            "MeetingInfo { is_active: false, app_name: None, confidence: 0, meeting_url: None, "
            "detection_method: None, probe_candidate_pid: None }");
}

TEST(MeetingNotePromptRecord, JsonWritesEveryKeyInOrder) {
  MeetingNotePrompt prompt{"Standup", "9:05 AM - 9:35 AM", std::nullopt, std::nullopt};
  EXPECT_EQ(meeting_note_prompt_json(prompt).dump(),
            R"({"title":"Standup","subtitle":"9:05 AM - 9:35 AM","app_name":null,"meeting_url":null})");
}

// TZ for one test; the C library's zone follows it again afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    env_.emplace();
    env_->set("TZ", zone);
    tzset();
  }
  ~ScopedZone() {
    env_.reset();
    tzset();
  }

 private:
  std::optional<ql::test::ScopedEnv> env_;
};

std::int64_t utc_millis(int year, unsigned month, unsigned day, int hour, int minute) {
  using namespace std::chrono;
  const auto d = sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute);
  return duration_cast<milliseconds>(d.time_since_epoch()).count();
}

TEST(MeetingTimeRange, FormatsBothEndsInLocalTime) {
  ScopedZone zone("UTC0");
  struct Row {
    std::int64_t start;
    std::int64_t end;
    const char* text;
  };
  const Row rows[] = {
      {utc_millis(2025, 3, 1, 13, 5), utc_millis(2025, 3, 1, 13, 35), "1:05 PM - 1:35 PM"},
      {utc_millis(2025, 3, 1, 9, 5), utc_millis(2025, 3, 1, 9, 35), "9:05 AM - 9:35 AM"},
      {utc_millis(2025, 3, 1, 0, 0), utc_millis(2025, 3, 1, 12, 0), "12:00 AM - 12:00 PM"},
      {utc_millis(2025, 3, 1, 23, 59), utc_millis(2025, 3, 2, 0, 29), "11:59 PM - 12:29 AM"},
      // Sub-seconds round toward minus infinity: one millisecond before
      // the epoch is still 11:59 PM of the day before.
      {-1, 0, "11:59 PM - 12:00 AM"},
      {2'000'000'000'000'000, 0, "Current meeting"},  // about the year 65000
      {0, std::numeric_limits<std::int64_t>::max(), "Current meeting"},
      {std::numeric_limits<std::int64_t>::min(), 0, "Current meeting"},
  };
  for (const auto& r : rows) EXPECT_EQ(meeting_time_range_subtitle(r.start, r.end), r.text);
}

TEST(MeetingTimeRange, FollowsTheLocalZone) {
  // Five hours west of UTC, written out so no zone database is needed.
  ScopedZone zone("XST+5");
  EXPECT_EQ(meeting_time_range_subtitle(utc_millis(2025, 1, 15, 18, 5), utc_millis(2025, 1, 15, 18, 35)),
            "1:05 PM - 1:35 PM");
}

TEST(MeetingNotePromptRecord, DemonstrationPromptSpansHalfAnHourFromNow) {
  ScopedZone zone("UTC0");
  auto prompt = demonstration_meeting_note_prompt(utc_millis(2025, 6, 2, 10, 45));
  EXPECT_EQ(prompt, (MeetingNotePrompt{"Tavin + Quillory Demo", "10:45 AM - 11:15 AM", "Google Meet",
                                       "https://meet.google.com/"}));
}

TEST(AutoStartReason, MatchesTheWordingForEachTrigger) {
  MeetingDebugEvent event;
  event.trigger_stage = "meeting-detected";
  event.app_name = "Zoom";
  event.confidence = 0.8f;
  event.detection_method = "dazize_sdk";
  EXPECT_EQ(auto_start_reason_text(event, DetectionLevel::Medium),
            "Auto-start fired because meeting became active and Zoom hit confidence 0.80 via dazize_sdk, meeting the "
            "medium auto-record threshold (0.60).");

  event.trigger_stage = "steady-state-reoffer";
  EXPECT_TRUE(auto_start_reason_text(event, DetectionLevel::Medium).starts_with("Auto-start fired because meeting became active"));

  MeetingDebugEvent upgraded;
  upgraded.trigger_stage = "confidence-upgraded";
  upgraded.confidence = 0.97f;
  EXPECT_EQ(auto_start_reason_text(upgraded, DetectionLevel::VeryHigh),
            "Auto-start fired because confidence upgraded and unknown app hit confidence 0.97 via unknown detector, "
            "meeting the veryhigh auto-record threshold (0.95).");
}

TEST(MeetingGrace, ElapsedTimeIsComparedWithTheClampedDelay) {
  EXPECT_TRUE(meeting_grace_elapsed(30s, 30));
  EXPECT_FALSE(meeting_grace_elapsed(29s, 30));
  EXPECT_TRUE(meeting_grace_elapsed(0s, 0));
  // A delay no clock duration could hold is a week.
  EXPECT_EQ(meeting_grace_duration(std::numeric_limits<std::uint64_t>::max()), std::chrono::hours(24 * 7));
  EXPECT_FALSE(meeting_grace_elapsed(std::chrono::hours(24 * 7) - 1s, std::numeric_limits<std::uint64_t>::max()));
  EXPECT_TRUE(meeting_grace_elapsed(std::chrono::hours(24 * 7), std::numeric_limits<std::uint64_t>::max()));
}

}  // namespace
}  // namespace ql::meeting
