#include "meeting/debug_events.hpp"

#include <fmt/format.h>

namespace ql::meeting {

Task<void> record_meeting_debug_event(EventBus& events, DebugEventsCell cell, MeetingDebugEvent event) {
  auto payload = app::serialize_meeting_debug_event(event);
  {
    auto list = co_await cell->write();
    list->insert(list->begin(), std::move(event));
    while (list->size() > kMaxMeetingDebugEvents) list->pop_back();
  }
  if (payload) (void)events.emit("meeting-debug-event", *payload);
}

std::string auto_start_reason_text(const MeetingDebugEvent& event, DetectionLevel auto_record_threshold) {
  const char* trigger =
      event.trigger_stage == "confidence-upgraded" ? "confidence upgraded" : "meeting became active";
  return fmt::format(
      "Auto-start fired because {} and {} hit confidence {:.2f} via {}, meeting the {} auto-record threshold "
      "({:.2f}).",
      trigger, event.app_name ? *event.app_name : std::string("unknown app"), event.confidence,
      event.detection_method ? *event.detection_method : std::string("unknown detector"),
      detection_level_name(auto_record_threshold), detection_level_threshold(auto_record_threshold));
}

Result<nlohmann::ordered_json> meeting_debug_state_json(const MeetingDebugState& s) {
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  for (const auto& event : s.events) events.push_back(QL_TRY(app::serialize_meeting_debug_event(event)));
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["meetingDetected"] = s.meeting_detected;
  j["currentRecordingId"] =
      s.current_recording_id ? nlohmann::ordered_json(*s.current_recording_id) : nlohmann::ordered_json(nullptr);
  j["autoRecordEnabled"] = s.auto_record_enabled;
  j["autoStopEnabled"] = s.auto_stop_enabled;
  j["detectionMode"] = detection_mode_name(s.detection_mode);
  j["detectionSensitivity"] = detection_level_name(s.detection_sensitivity);
  j["detectionSensitivityThreshold"] = app::f32_json(detection_level_threshold(s.detection_sensitivity));
  j["detectionSensitivityDescription"] = detection_level_description(s.detection_sensitivity);
  j["autoRecordThreshold"] = detection_level_name(s.auto_record_threshold);
  j["autoRecordThresholdValue"] = app::f32_json(detection_level_threshold(s.auto_record_threshold));
  j["autoRecordThresholdDescription"] = detection_level_description(s.auto_record_threshold);
  j["gracePeriodSeconds"] = s.grace_period_seconds;
  j["events"] = std::move(events);
  return j;
}

MeetingDebugStateReply meeting_debug_state_reply(const MeetingDebugState& s) {
  MeetingDebugStateReply r{s.meeting_detected,
                           s.current_recording_id,
                           s.auto_record_enabled,
                           s.auto_stop_enabled,
                           std::string(detection_mode_name(s.detection_mode)),
                           std::string(detection_level_name(s.detection_sensitivity)),
                           app::f32_shortest(detection_level_threshold(s.detection_sensitivity)),
                           std::string(detection_level_description(s.detection_sensitivity)),
                           std::string(detection_level_name(s.auto_record_threshold)),
                           app::f32_shortest(detection_level_threshold(s.auto_record_threshold)),
                           std::string(detection_level_description(s.auto_record_threshold)),
                           s.grace_period_seconds,
                           {}};
  r.events = s.events;
  return r;
}

Task<MeetingDebugState> read_meeting_debug_state(std::shared_ptr<app::SharedAppState> shared) {
  MeetingDebugState s;
  {
    auto state = co_await shared->lock();
    s.meeting_detected = co_await state->meeting_active->get();
    s.current_recording_id = co_await state->current_recording_id->get();
    s.auto_record_enabled = co_await state->auto_record_on_meeting->get();
    s.auto_stop_enabled = co_await state->auto_stop_enabled->get();
    s.detection_mode = co_await state->detection_mode->get();
    s.detection_sensitivity = co_await state->detection_sensitivity->get();
    s.auto_record_threshold = co_await state->auto_record_threshold->get();
    s.grace_period_seconds = co_await state->meeting_end_grace_period->get();
    s.events = co_await state->meeting_debug_events->get();
  }
  co_return s;
}

Task<Result<nlohmann::ordered_json>> get_meeting_debug_state(std::shared_ptr<app::SharedAppState> shared) {
  co_return meeting_debug_state_json(co_await read_meeting_debug_state(std::move(shared)));
}

Task<void> clear_meeting_debug_events(EventBus& events, std::shared_ptr<app::SharedAppState> shared) {
  auto state = co_await shared->lock();
  {
    auto list = co_await state->meeting_debug_events->write();
    list->clear();
  }
  (void)events.emit("meeting-debug-events-cleared", nullptr);
}

}  // namespace ql::meeting
