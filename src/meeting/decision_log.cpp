// How the detection loop explains itself: the decision line and the
// evidence lines of its log, and the debug event of every automatic start
// and stop (kept in the shared list and sent with "auto-start-recording"
// and "auto-stop-recording").
#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include <fmt/format.h>

#include "core/logger.hpp"
#include "json/time.hpp"
#include "meeting/debug_events.hpp"
#include "meeting/meeting_loop.hpp"

namespace ql::meeting {

void MeetingLoop::log_evidence() {
  if (!s_.logged_evidence_context || *s_.logged_evidence_context != s_.evidence_context) {
    QL_WARN("[MeetingLifecycle]", "evidence recording={} context={}", debug_optional_text(s_.recording_id),
            s_.evidence_context.dump());
    s_.logged_evidence_context = s_.evidence_context;
  }
  if (s_.evidence != s_.previous_evidence) {
    QL_WARN("[MeetingLifecycle]", "recording={} evidence={} ambient_continues={} hold={}",
            debug_optional_text(s_.recording_id), presence_debug_text(s_.evidence), s_.ambient_continues,
            s_.computed_active);
    s_.previous_evidence = s_.evidence;
  }
}

void MeetingLoop::log_decision() {
  if (!s_.debug) return;
  const MeetingInfo& info = s_.info;
  if (s_.meeting_active && info.is_active && !s_.meets_end && !s_.supports_continue)
    QL_INFO("[MeetingDetect][DBG]", "Weak signal {} does not sustain an active meeting; entering grace period",
            debug_optional_text(info.detection_method));
  DecisionSnapshot snapshot{info.is_active, s_.computed_active, info.app_name, s_.recording_present};
  if (s_.previous_decision && *s_.previous_decision == snapshot) return;
  s_.previous_decision = snapshot;
  const auto& st = s_.settings;
  const std::string low_since =
      s_.confirmation_start
          ? fmt::format("{:.1f}s", std::chrono::duration<double>(clock_.now() - *s_.confirmation_start).count())
          : std::string("none");
  QL_INFO("[MeetingDetect][DBG]",
          "tick={} detect_ms={} mode={} sens={}(>= {:.2f}) auto_thr={}(>= {:.2f}) auto_record={} auto_stop={} "
          "grace={}s prev_active={} recording_active={} starting_capture_mode={} signal_active={} signal_conf={:.2f} "
          "signal_method={} signal_app={} supports_continue={} supports_auto_record={} computed_active={} "
          "meets_det={} meets_auto={} meets_auto_signal={} meets_end={} low_since={} recording_id={}",
          s_.tick, s_.detection_ms, detection_mode_log_name(st.mode), detection_level_log_name(st.sensitivity),
          detection_level_threshold(st.sensitivity), detection_level_log_name(st.auto_record_threshold),
          detection_level_threshold(st.auto_record_threshold), st.auto_record, st.auto_stop, st.end_grace,
          s_.previous_meeting_active, s_.recording_present, debug_optional_text(s_.starting_capture_mode),
          info.is_active, info.confidence, debug_optional_text(info.detection_method),
          debug_optional_text(info.app_name), s_.supports_continue, s_.supports_auto_record, s_.computed_active,
          s_.meets_detection, s_.meets_auto_record, s_.meets_auto_record_signal, s_.meets_end, low_since,
          debug_optional_text(s_.recording_id));
}

app::MeetingDebugEvent MeetingLoop::debug_event(const char* event_type, const char* trigger_stage) const {
  const MeetingInfo& info = s_.info;
  const auto& st = s_.settings;
  const bool stop = std::string_view(event_type) == "auto-stop";
  app::MeetingDebugEvent e;
  e.event_type = event_type;
  e.trigger_stage = trigger_stage;
  e.recorded_at = json::format_rfc3339(clock_.system_now());
  e.tick = s_.tick;
  e.detect_duration_ms = s_.detection_ms;
  e.app_name = info.app_name;
  e.meeting_url = info.meeting_url;
  e.detection_method = info.detection_method;
  e.confidence = info.confidence;
  e.raw_is_active = info.is_active;
  e.computed_is_active = s_.computed_active;
  e.previous_meeting_active = s_.previous_meeting_active;
  e.previous_above_auto_threshold = s_.previous_above_auto_threshold;
  e.meets_detection_threshold = s_.meets_detection;
  e.meets_auto_record_threshold = s_.meets_auto_record;
  e.meets_end_threshold = s_.meets_end;
  e.detection_mode = detection_mode_name(st.mode);
  e.detection_sensitivity = detection_level_name(st.sensitivity);
  e.detection_sensitivity_threshold = detection_level_threshold(st.sensitivity);
  e.detection_sensitivity_description = detection_level_description(st.sensitivity);
  e.auto_record_threshold = detection_level_name(st.auto_record_threshold);
  e.auto_record_threshold_value = detection_level_threshold(st.auto_record_threshold);
  e.auto_record_threshold_description = detection_level_description(st.auto_record_threshold);
  e.auto_record_enabled = st.auto_record;
  e.auto_stop_enabled = st.auto_stop;
  e.grace_period_seconds = stop ? s_.grace_seconds : st.end_grace;
  if (stop) e.grace_elapsed_seconds = s_.elapsed_seconds;
  if (stop) e.recording_id = s_.recording_id;
  e.recording_id_before = s_.recording_id;
  e.reason = stop ? auto_stop_reason() : auto_start_reason_text(e, st.auto_record_threshold);
  if (stop) e.meeting_evidence = s_.evidence_context;
  return e;
}

}  // namespace ql::meeting
