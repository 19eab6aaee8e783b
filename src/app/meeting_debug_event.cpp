/*
 * Writes one detection decision as a JSON object whose members keep the order in which they are
 * assigned. Small helpers settle how absent texts and 32-bit floats look. The names and their
 * order repeat those of json_declaration in the header, so a new member has to be added in both
 * places.
 */
#include "app/meeting_debug_event.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "json/write.hpp"

namespace ql::app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

ordered_json f32_json(float value) {
  // Puts a real null into the value, so code that reads the object before it is written sees null
  // too.
  if (!std::isfinite(value)) return nullptr;
  // Plain widening of 0.7f would print as 0.699999988079071.
  return f32_shortest(value);
}

// The leading :: is needed because `json` alone names the nlohmann type in this file.
double f32_shortest(float value) { return ::ql::json::float_as_shortest_double(value); }

Result<ordered_json> serialize_meeting_debug_event(const MeetingDebugEvent& e) {
  ordered_json j = ordered_json::object();
  j["eventType"] = e.event_type;
  j["triggerStage"] = e.trigger_stage;
  j["recordedAt"] = e.recorded_at;
  j["tick"] = e.tick;
  j["detectDurationMs"] = e.detect_duration_ms;
  j["appName"] = optional_text(e.app_name);
  j["meetingUrl"] = optional_text(e.meeting_url);
  j["detectionMethod"] = optional_text(e.detection_method);
  j["confidence"] = f32_json(e.confidence);
  j["rawIsActive"] = e.raw_is_active;
  j["computedIsActive"] = e.computed_is_active;
  j["previousMeetingActive"] = e.previous_meeting_active;
  j["previousAboveAutoThreshold"] = e.previous_above_auto_threshold;
  j["meetsDetectionThreshold"] = e.meets_detection_threshold;
  j["meetsAutoRecordThreshold"] = e.meets_auto_record_threshold;
  j["meetsEndThreshold"] = e.meets_end_threshold;
  j["detectionMode"] = e.detection_mode;
  j["detectionSensitivity"] = e.detection_sensitivity;
  j["detectionSensitivityThreshold"] = f32_json(e.detection_sensitivity_threshold);
  j["detectionSensitivityDescription"] = e.detection_sensitivity_description;
  j["autoRecordThreshold"] = e.auto_record_threshold;
  j["autoRecordThresholdValue"] = f32_json(e.auto_record_threshold_value);
  j["autoRecordThresholdDescription"] = e.auto_record_threshold_description;
  j["autoRecordEnabled"] = e.auto_record_enabled;
  j["autoStopEnabled"] = e.auto_stop_enabled;
  j["gracePeriodSeconds"] = e.grace_period_seconds;
  // Null means no elapsed time was recorded, which differs from 0 seconds.
  j["graceElapsedSeconds"] =
      e.grace_elapsed_seconds ? ordered_json(*e.grace_elapsed_seconds) : ordered_json(nullptr);
  j["recordingId"] = optional_text(e.recording_id);
  j["recordingIdBefore"] = optional_text(e.recording_id_before);
  j["reason"] = e.reason;
  // The evidence's own object keys come out sorted, since nlohmann::json does not keep insertion
  // order.
  if (e.meeting_evidence) j["meetingEvidence"] = ordered_json(*e.meeting_evidence);
  return j;
}

}  // namespace ql::app
