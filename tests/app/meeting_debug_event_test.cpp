#include <gtest/gtest.h>

#include "app/meeting_debug_event.hpp"

namespace ql::app::test {
namespace {

using nlohmann::json;

MeetingDebugEvent sample_event() {
  MeetingDebugEvent e;
  e.event_type = "tick";
  e.trigger_stage = "none";
  e.recorded_at = "2026-12-16T20:00:00.000Z";
  e.tick = 42;
  e.detect_duration_ms = 17;
  e.app_name = "Zoom";
  e.confidence = 0.7f;
  e.raw_is_active = true;
  e.detection_mode = "advanced";
  e.detection_sensitivity = "medium";
  e.detection_sensitivity_threshold = 0.55f;
  e.detection_sensitivity_description = "Balanced";
  e.auto_record_threshold = "high";
  e.auto_record_threshold_value = 0.8f;
  e.auto_record_threshold_description = "Strict";
  e.grace_period_seconds = 30;
  e.reason = "below threshold";
  return e;
}

TEST(MeetingDebugEvent, MembersInOrderWithNullsAndShortestFloats) {
  auto j = serialize_meeting_debug_event(sample_event()).value();
  EXPECT_EQ(j.dump(),
            R"({"eventType":"tick","triggerStage":"none","recordedAt":"2026-12-16T20:00:00.000Z","tick":42,)"
            R"("detectDurationMs":17,"appName":"Zoom","meetingUrl":null,"detectionMethod":null,"confidence":0.7,)"
            R"("rawIsActive":true,"computedIsActive":false,"previousMeetingActive":false,)"
            R"("previousAboveAutoThreshold":false,"meetsDetectionThreshold":false,"meetsAutoRecordThreshold":false,)"
            R"("meetsEndThreshold":false,"detectionMode":"advanced","detectionSensitivity":"medium",)"
            R"("detectionSensitivityThreshold":0.55,"detectionSensitivityDescription":"Balanced",)"
            R"("autoRecordThreshold":"high","autoRecordThresholdValue":0.8,"autoRecordThresholdDescription":"Strict",)"
            R"("autoRecordEnabled":false,"autoStopEnabled":false,"gracePeriodSeconds":30,"graceElapsedSeconds":null,)"
            R"("recordingId":null,"recordingIdBefore":null,"reason":"below threshold"})");
  EXPECT_EQ(j.size(), 30u);
  EXPECT_FALSE(j.contains("meetingEvidence"));
}

TEST(MeetingDebugEvent, EvidenceIsTheLastMember) {
  auto e = sample_event();
  e.meeting_evidence = json{{"signals", json::array({"udp", "window"})}};
  e.grace_elapsed_seconds = 12;
  e.confidence = std::numeric_limits<float>::quiet_NaN();
  auto j = serialize_meeting_debug_event(e).value();
  EXPECT_EQ(j.size(), 31u);
  EXPECT_EQ(j.items().begin().key(), "eventType");
  EXPECT_EQ(std::prev(j.end()).key(), "meetingEvidence");
  EXPECT_EQ(j["meetingEvidence"].dump(), R"({"signals":["udp","window"]})");
  EXPECT_EQ(j["graceElapsedSeconds"], 12);
  EXPECT_TRUE(j["confidence"].is_null());
}

TEST(F32Json, ShortestFormOfTheFloat) {
  struct Case {
    float value;
    const char* text;
  };
  for (auto [value, text] : std::vector<Case>{{0.7f, "0.7"}, {0.1f, "0.1"}, {1.0f, "1.0"}, {0.0f, "0.0"},
                                              {3.4028235e38f, "3.4028235e+38"}, {-0.25f, "-0.25"}}) {
    EXPECT_EQ(f32_json(value).dump(), text) << value;
  }
  EXPECT_EQ(f32_json(std::numeric_limits<float>::infinity()).dump(), "null");
}

}  // namespace
}  // namespace ql::app::test
