#pragma once
// One decision of the meeting-detection loop, as the loop records it and
// its event, the recording's end reason and the feedback report carry it.
// AppState keeps the recent ones, so the record sits here, below the
// meeting code that makes it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::app {

// One decision of the meeting-detection loop. Optional texts are written as
// null when absent; "meetingEvidence" is left out when there is none.
struct MeetingDebugEvent {
  std::string event_type;
  std::string trigger_stage;
  std::string recorded_at;
  std::uint64_t tick = 0;
  std::uint64_t detect_duration_ms = 0;
  std::optional<std::string> app_name;
  std::optional<std::string> meeting_url;
  std::optional<std::string> detection_method;
  float confidence = 0.0f;
  bool raw_is_active = false;
  bool computed_is_active = false;
  bool previous_meeting_active = false;
  bool previous_above_auto_threshold = false;
  bool meets_detection_threshold = false;
  bool meets_auto_record_threshold = false;
  bool meets_end_threshold = false;
  std::string detection_mode;
  std::string detection_sensitivity;
  float detection_sensitivity_threshold = 0.0f;
  std::string detection_sensitivity_description;
  std::string auto_record_threshold;
  float auto_record_threshold_value = 0.0f;
  std::string auto_record_threshold_description;
  bool auto_record_enabled = false;
  bool auto_stop_enabled = false;
  std::uint64_t grace_period_seconds = 0;
  std::optional<std::uint64_t> grace_elapsed_seconds;
  std::optional<std::string> recording_id;
  std::optional<std::string> recording_id_before;
  std::string reason;
  std::optional<nlohmann::json> meeting_evidence;

  bool operator==(const MeetingDebugEvent&) const = default;
};

// The record as a JSON object, members in declaration order (30, or 31 with
// evidence). A 32-bit float is written with its own shortest decimal form
// (0.7f as 0.7); a non-finite one as null.
Result<nlohmann::ordered_json> serialize_meeting_debug_event(const MeetingDebugEvent& event);

// The record as the front end is told it in get_meeting_debug_state: the
// members in their order, each 32-bit float in its own shortest decimal
// form, "meetingEvidence" left out when none.
inline auto json_declaration(std::type_identity<MeetingDebugEvent>) {
  using namespace json::decl;
  using R = MeetingDebugEvent;
  return record<R>("MeetingDebugEvent", field("eventType", &R::event_type),
                   field("triggerStage", &R::trigger_stage),
                   field("recordedAt", &R::recorded_at),
                   field("tick", &R::tick),
                   field("detectDurationMs", &R::detect_duration_ms),
                   field("appName", &R::app_name),
                   field("meetingUrl", &R::meeting_url),
                   field("detectionMethod", &R::detection_method),
                   field("confidence", &R::confidence),
                   field("rawIsActive", &R::raw_is_active),
                   field("computedIsActive", &R::computed_is_active),
                   field("previousMeetingActive", &R::previous_meeting_active),
                   field("previousAboveAutoThreshold", &R::previous_above_auto_threshold),
                   field("meetsDetectionThreshold", &R::meets_detection_threshold),
                   field("meetsAutoRecordThreshold", &R::meets_auto_record_threshold),
                   field("meetsEndThreshold", &R::meets_end_threshold),
                   field("detectionMode", &R::detection_mode),
                   field("detectionSensitivity", &R::detection_sensitivity),
                   field("detectionSensitivityThreshold", &R::detection_sensitivity_threshold),
                   field("detectionSensitivityDescription", &R::detection_sensitivity_description),
                   field("autoRecordThreshold", &R::auto_record_threshold),
                   field("autoRecordThresholdValue", &R::auto_record_threshold_value),
                   field("autoRecordThresholdDescription", &R::auto_record_threshold_description),
                   field("autoRecordEnabled", &R::auto_record_enabled),
                   field("autoStopEnabled", &R::auto_stop_enabled),
                   field("gracePeriodSeconds", &R::grace_period_seconds),
                   field("graceElapsedSeconds", &R::grace_elapsed_seconds),
                   field("recordingId", &R::recording_id),
                   field("recordingIdBefore", &R::recording_id_before),
                   field("reason", &R::reason),
                   field("meetingEvidence", &R::meeting_evidence, omit_when_none));
}

// A 32-bit float as the JSON number that prints its shortest decimal form.
nlohmann::ordered_json f32_json(float value);
// The double that prints the float's own shortest decimal form (0.7f as
// 0.7); a non-finite float stays non-finite, which the writers write as null.
double f32_shortest(float value);

}  // namespace ql::app
