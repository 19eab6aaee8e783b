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

// A 32-bit float as the JSON number that prints its shortest decimal form.
nlohmann::ordered_json f32_json(float value);
// The double that prints the float's own shortest decimal form (0.7f as
// 0.7); a non-finite float stays non-finite, which the writers write as null.
double f32_shortest(float value);

}  // namespace ql::app
