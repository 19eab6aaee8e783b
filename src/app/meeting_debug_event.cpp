#include "app/meeting_debug_event.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace ql::app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

ordered_json f32_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  return f32_shortest(value);
}

double f32_shortest(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  // The float's own shortest decimal form, carried in a double that prints
  // the same digits.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

MeetingDebugEventReply meeting_debug_event_reply(const MeetingDebugEvent& e) {
  return {e.event_type,
          e.trigger_stage,
          e.recorded_at,
          e.tick,
          e.detect_duration_ms,
          e.app_name,
          e.meeting_url,
          e.detection_method,
          f32_shortest(e.confidence),
          e.raw_is_active,
          e.computed_is_active,
          e.previous_meeting_active,
          e.previous_above_auto_threshold,
          e.meets_detection_threshold,
          e.meets_auto_record_threshold,
          e.meets_end_threshold,
          e.detection_mode,
          e.detection_sensitivity,
          f32_shortest(e.detection_sensitivity_threshold),
          e.detection_sensitivity_description,
          e.auto_record_threshold,
          f32_shortest(e.auto_record_threshold_value),
          e.auto_record_threshold_description,
          e.auto_record_enabled,
          e.auto_stop_enabled,
          e.grace_period_seconds,
          e.grace_elapsed_seconds,
          e.recording_id,
          e.recording_id_before,
          e.reason,
          e.meeting_evidence};
}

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
  j["graceElapsedSeconds"] =
      e.grace_elapsed_seconds ? ordered_json(*e.grace_elapsed_seconds) : ordered_json(nullptr);
  j["recordingId"] = optional_text(e.recording_id);
  j["recordingIdBefore"] = optional_text(e.recording_id_before);
  j["reason"] = e.reason;
  if (e.meeting_evidence) j["meetingEvidence"] = ordered_json(*e.meeting_evidence);
  return j;
}

}  // namespace ql::app
