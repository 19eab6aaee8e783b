#pragma once
// The detector's account of its automatic decisions: the bounded list of
// recent MeetingDebugEvents (AppState's `meeting_debug_events` cell, newest
// first), the snapshot the front end polls with the current detection
// settings, and the reason text of an automatic start.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/meeting_debug_event.hpp"
#include "core/event_bus.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "meeting/detection_levels.hpp"

namespace ql::meeting {

using app::MeetingDebugEvent;
using DebugEventsCell = app::SharedCell<std::vector<MeetingDebugEvent>>;

// The list keeps the newest 25 events.
inline constexpr std::size_t kMaxMeetingDebugEvents = 25;

// Puts `event` at the front of the list, drops events from the back while
// more than 25 remain, then (the cell released) emits "meeting-debug-event"
// with the event; an emit failure is ignored. Events recorded by one task
// reach the list and the front end in the order it records them.
Task<void> record_meeting_debug_event(EventBus& events, DebugEventsCell cell, MeetingDebugEvent event);

// The reason the detection loop writes into an automatic start's event:
// "Auto-start fired because {trigger} and {app} hit confidence {:.2} via
// {method}, meeting the {level} auto-record threshold ({:.2})." The trigger
// is "confidence upgraded" for the trigger stage "confidence-upgraded" and
// "meeting became active" for any other; a missing application reads
// "unknown app", a missing method "unknown detector".
std::string auto_start_reason_text(const MeetingDebugEvent& event, DetectionLevel auto_record_threshold);

// The snapshot of get_meeting_debug_state, with each level's threshold and
// description looked up.
struct MeetingDebugState {
  bool meeting_detected = false;
  std::optional<std::string> current_recording_id;
  bool auto_record_enabled = false;
  bool auto_stop_enabled = false;
  DetectionMode detection_mode = DetectionMode::Advanced;
  DetectionLevel detection_sensitivity = DetectionLevel::Medium;
  DetectionLevel auto_record_threshold = DetectionLevel::Medium;
  std::uint64_t grace_period_seconds = 0;
  std::vector<MeetingDebugEvent> events;  // newest first
};

// The reply's JSON: "meetingDetected", "currentRecordingId",
// "autoRecordEnabled", "autoStopEnabled", "detectionMode",
// "detectionSensitivity", "detectionSensitivityThreshold",
// "detectionSensitivityDescription", "autoRecordThreshold",
// "autoRecordThresholdValue", "autoRecordThresholdDescription",
// "gracePeriodSeconds", "events", in this order, all always written.
struct MeetingDebugStateReply {
  bool meeting_detected = false;
  std::optional<std::string> current_recording_id;
  bool auto_record_enabled = false;
  bool auto_stop_enabled = false;
  std::string detection_mode;
  std::string detection_sensitivity;
  double detection_sensitivity_threshold = 0;  // the float's shortest form
  std::string detection_sensitivity_description;
  std::string auto_record_threshold;
  double auto_record_threshold_value = 0;  // the float's shortest form
  std::string auto_record_threshold_description;
  std::uint64_t grace_period_seconds = 0;
  std::vector<app::MeetingDebugEvent> events;
};
inline auto json_declaration(std::type_identity<MeetingDebugStateReply>) {
  using namespace json::decl;
  using R = MeetingDebugStateReply;
  return record<R>("MeetingDebugState", field("meetingDetected", &R::meeting_detected),
                   field("currentRecordingId", &R::current_recording_id),
                   field("autoRecordEnabled", &R::auto_record_enabled),
                   field("autoStopEnabled", &R::auto_stop_enabled), field("detectionMode", &R::detection_mode),
                   field("detectionSensitivity", &R::detection_sensitivity),
                   field("detectionSensitivityThreshold", &R::detection_sensitivity_threshold),
                   field("detectionSensitivityDescription", &R::detection_sensitivity_description),
                   field("autoRecordThreshold", &R::auto_record_threshold),
                   field("autoRecordThresholdValue", &R::auto_record_threshold_value),
                   field("autoRecordThresholdDescription", &R::auto_record_threshold_description),
                   field("gracePeriodSeconds", &R::grace_period_seconds), field("events", &R::events));
}
MeetingDebugStateReply meeting_debug_state_reply(const MeetingDebugState& state);
Result<nlohmann::ordered_json> meeting_debug_state_json(const MeetingDebugState& state);

// Command: the snapshot, read cell by cell under AppState's lock;
// get_meeting_debug_state gives its JSON.
Task<MeetingDebugState> read_meeting_debug_state(std::shared_ptr<app::SharedAppState> shared);
Task<Result<nlohmann::ordered_json>> get_meeting_debug_state(std::shared_ptr<app::SharedAppState> shared);

// Command: empties the list and emits "meeting-debug-events-cleared"
// (payload null), even when the list was empty.
Task<void> clear_meeting_debug_events(EventBus& events, std::shared_ptr<app::SharedAppState> shared);

}  // namespace ql::meeting
