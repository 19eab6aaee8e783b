// The detector's recent decisions: the bounded list, its events, and the
// snapshot with the current detection settings.

#include <gtest/gtest.h>

#include "meeting/debug_events.hpp"
#include "meeting_fixture.hpp"

namespace ql::meeting::test {
namespace {

class DebugEventsTest : public MeetingTest {
 protected:
  static MeetingDebugEvent event_number(int n) {
    MeetingDebugEvent e;
    e.event_type = n % 2 ? "auto-stop" : "auto-start";
    e.trigger_stage = "meeting-detected";
    e.recorded_at = "2025-03-01T10:00:00Z";
    e.tick = static_cast<std::uint64_t>(n);
    e.confidence = 0.7f;
    return e;
  }
  void record(MeetingDebugEvent e) {
    DebugEventsCell cell = shared->lock_blocking()->meeting_debug_events;
    run([&] { return record_meeting_debug_event(events, cell, e); });
  }
  nlohmann::ordered_json snapshot() { return run([&] { return get_meeting_debug_state(shared); }).value(); }
};

TEST_F(DebugEventsTest, TwentySixEventsLeaveTheNewestTwentyFiveNewestFirst) {
  for (int n = 1; n <= 26; ++n) record(event_number(n));
  auto list = cell(&app::AppState::meeting_debug_events);
  ASSERT_EQ(list.size(), 25u);
  EXPECT_EQ(list.front().tick, 26u);
  EXPECT_EQ(list.back().tick, 2u);
  for (const auto& e : list) EXPECT_NE(e.tick, 1u);

  auto emitted = recorder.payloads_of("meeting-debug-event");
  ASSERT_EQ(emitted.size(), 26u);
  EXPECT_EQ(emitted.back()["tick"], 26);
  EXPECT_EQ(snapshot()["events"][0]["tick"], 26);
}

TEST_F(DebugEventsTest, EventKeysFollowTheRecordWithNullsAndWithoutAbsentEvidence) {
  record(event_number(2));
  auto texts = recorder.payload_texts_of("meeting-debug-event");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with(R"({"eventType":"auto-start","triggerStage":"meeting-detected",)")) << texts[0];
  auto payload = recorder.payloads_of("meeting-debug-event")[0];
  EXPECT_TRUE(payload.contains("appName"));
  EXPECT_TRUE(payload["appName"].is_null());
  EXPECT_FALSE(payload.contains("meetingEvidence"));

  auto with_evidence = event_number(4);
  with_evidence.meeting_evidence = nlohmann::json{{"decision", "Present"}};
  record(with_evidence);
  EXPECT_EQ(snapshot()["events"][0]["meetingEvidence"]["decision"], "Present");
}

TEST_F(DebugEventsTest, SnapshotReportsEachLevelsNameThresholdAndDescription) {
  set_cell(&app::AppState::auto_record_threshold, DetectionLevel::High);
  set_cell(&app::AppState::detection_sensitivity, DetectionLevel::Low);
  set_cell(&app::AppState::detection_mode, DetectionMode::Basic);
  set_cell(&app::AppState::meeting_active, true);
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec-7"));
  set_cell(&app::AppState::meeting_end_grace_period, std::uint64_t{60});
  EXPECT_EQ(snapshot().dump(),
            R"({"meetingDetected":true,"currentRecordingId":"rec-7","autoRecordEnabled":false,"autoStopEnabled":true,)"
            R"("detectionMode":"basic","detectionSensitivity":"low","detectionSensitivityThreshold":0.4,)"
            R"("detectionSensitivityDescription":"Triggers easily - meeting app open or mic active",)"
            R"("autoRecordThreshold":"high","autoRecordThresholdValue":0.85,)"
            R"("autoRecordThresholdDescription":"Conservative - requires network traffic + mic",)"
            R"("gracePeriodSeconds":60,"events":[]})");
}

TEST_F(DebugEventsTest, ClearingEmptiesTheListAndAlwaysSaysSo) {
  run([&] { return clear_meeting_debug_events(events, shared); });
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"meeting-debug-events-cleared"});
  EXPECT_EQ(recorder.payloads_of("meeting-debug-events-cleared"), std::vector<nlohmann::json>{nullptr});

  record(event_number(1));
  record(event_number(2));
  run([&] { return clear_meeting_debug_events(events, shared); });
  EXPECT_TRUE(cell(&app::AppState::meeting_debug_events).empty());
  EXPECT_EQ(recorder.count("meeting-debug-events-cleared"), 2u);
  EXPECT_TRUE(snapshot()["events"].empty());
}

}  // namespace
}  // namespace ql::meeting::test
