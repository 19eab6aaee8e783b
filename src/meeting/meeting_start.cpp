// The steps of a tick that turn a held signal into a meeting and decide
// whether the recorder starts a recording by itself, only suggests one, or
// stays quiet; and the re-arming when the SDK reports a different call.
#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include "core/logger.hpp"
#include "meeting/debug_events.hpp"
#include "meeting/detection_rules.hpp"
#include "meeting/meeting_loop.hpp"
#include "meeting/meeting_note_prompt.hpp"
#include "meeting/prompt_window.hpp"

namespace ql::meeting {

Task<void> MeetingLoop::check_distinct_sdk_meeting() {
  if (!s_.sdk_meeting_tracker.update_sdk_meeting_tracker(sdk_->last_sdk_meeting_identity(), s_.recording_active))
    co_return;
  QL_INFO("[MeetingDetect]", "Distinct Dazize meeting detected; re-arming auto-record for the new call");
  s_.recorded_meeting_latch = false;
  s_.meeting_active = false;
  s_.previous_above_auto_threshold = false;
  s_.confirmation_start.reset();
  forget_meeting_context();
  s_.last_auto_stop.reset();
  s_.deferred_auto_start = false;
  s_.auto_start_cooldown = 0;
  s_.last_reoffer.reset();
  s_.previous_decision.reset();
  co_await h_.meeting_active->set(false);
  s_.idle_ticks = 0;
}

Task<void> MeetingLoop::start_meeting() {
  const MeetingInfo& info = s_.info;
  s_.meeting_start = clock_.now();
  s_.huddle = info.detection_method == "dazize_sdk_slack_huddle";
  if (s_.huddle) s_.huddle_seen_present = true;

  const bool wanted = auto_start_condition();
  const bool held_back = restart_cooldown_active();
  s_.auto_start_now = wanted && !held_back;
  if (wanted && held_back) {
    s_.deferred_auto_start = true;
    QL_INFO("[MeetingDetect]", "Auto-start deferred by restart cooldown; will re-evaluate once it expires");
  }

  QL_INFO("[MeetingDetect]", "Meeting detected: {} (confidence: {:.2f}, method: {}, sensitivity: {})",
          debug_optional_text(info.app_name), info.confidence, debug_optional_text(info.detection_method),
          detection_level_log_name(s_.settings.sensitivity));
  co_await h_.meeting_active->set(true);
  s_.suggestion_shown = false;
  (void)h_.services.events.emit("meeting-detected", meeting_info_json(info));

  if (!s_.recording_active && !s_.auto_start_now && s_.settings.prompt_enabled) {
    auto shown = co_await show_meeting_prompt_window(h_.services, h_.active_meeting_note_prompt,
                                                     build_meeting_note_prompt(info));
    if (!shown) QL_WARN("[MeetingDetect]", "Failed to show take-notes prompt: {}", shown.error().message);
  }

  if (s_.auto_start_now) {
    s_.auto_start_cooldown = kAutoStartCooldownTicks;
    QL_INFO("[MeetingDetect]", "Confidence ({:.2f}) meets auto-record threshold ({}) - auto-starting recording",
            info.confidence, detection_level_log_name(s_.settings.auto_record_threshold));
    co_await emit_auto_start("meeting-detected");
    co_return;
  }
  if (s_.settings.auto_record && s_.meets_auto_record_signal && s_.recording_active) {
    QL_INFO("[MeetingDetect]",
            "Auto-record suppressed because recording {} is already active or start is in progress ({})",
            debug_optional_text(s_.recording_id), debug_optional_text(s_.starting_capture_mode));
  } else if (!s_.suggestion_shown) {
    if (!s_.recording_active) {
      // The line says why no recording started: auto-record may simply be
      // off, or the signal unable to start one, whatever the confidence.
      QL_INFO("[MeetingDetect]", "{} - showing recording suggestion", why_no_auto_start());
      (void)h_.services.events.emit("meeting-suggest-recording", meeting_info_json(info));
      s_.suggestion_shown = true;
    } else {
      QL_INFO("[MeetingDetect]",
              "Recording suggestion suppressed because recording {} is already active or start is in progress ({})",
              debug_optional_text(s_.recording_id), debug_optional_text(s_.starting_capture_mode));
    }
  }
}

void MeetingLoop::close_confirmation_window() {
  if (!s_.confirmation_start) return;
  QL_INFO("[MeetingDetect]", "Confidence recovered during grace period ({:.2f}), meeting continues", s_.info.confidence);
  s_.confirmation_start.reset();
}

Task<void> MeetingLoop::upgrade_confidence() {
  if (!s_.deferred_auto_start)
    QL_INFO("[MeetingDetect]", "Confidence upgraded ({:.2f}) - now meets auto-record threshold ({})",
            s_.info.confidence, detection_level_log_name(s_.settings.auto_record_threshold));
  close_confirmation_window();
  if (!s_.settings.auto_record) co_return;
  if (s_.recording_active) {
    QL_INFO("[MeetingDetect]",
            "Confidence upgraded but auto-record suppressed because recording {} is already active or start is in "
            "progress ({})",
            debug_optional_text(s_.recording_id), debug_optional_text(s_.starting_capture_mode));
    co_return;
  }
  if (s_.recorded_meeting_latch || s_.auto_start_cooldown != 0) co_return;
  if (restart_cooldown_active()) {
    if (!s_.deferred_auto_start)
      QL_INFO("[MeetingDetect]", "Auto-start deferred by restart cooldown; will re-evaluate once it expires");
    s_.deferred_auto_start = true;
    co_return;
  }
  s_.deferred_auto_start = false;
  s_.auto_start_cooldown = kAutoStartCooldownTicks;
  QL_INFO("[MeetingDetect]", "Auto-starting recording after confidence upgrade");
  co_await emit_auto_start("confidence-upgraded");
}

Task<void> MeetingLoop::reoffer_auto_start() {
  const Instant now = clock_.now();
  const bool due = !s_.last_reoffer || now - *s_.last_reoffer >= kReofferSpacing;
  if (!(s_.settings.auto_record && !s_.recording_active && !s_.recorded_meeting_latch && !restart_cooldown_active() &&
        s_.auto_start_cooldown == 0 && due)) {
    close_confirmation_window();
    co_return;
  }
  s_.last_reoffer = now;
  s_.auto_start_cooldown = kAutoStartCooldownTicks;
  QL_INFO("[MeetingDetect]", "Re-offering auto-start: meeting still active with nothing recording (confidence {:.2f})",
          s_.info.confidence);
  co_await emit_auto_start("steady-state-reoffer");
}

Task<void> MeetingLoop::emit_auto_start(const char* trigger_stage) {
  const std::string stage = trigger_stage;
  app::MeetingDebugEvent event = debug_event("auto-start", trigger_stage);
  auto payload = app::serialize_meeting_debug_event(event);
  co_await record_meeting_debug_event(h_.services.events, h_.meeting_debug_events, std::move(event));
  if (s_.debug && stage == "meeting-detected")
    QL_INFO("[MeetingDetect][DBG]", "Emitting auto-start-recording (tick={}, recording_id_before={})", s_.tick,
            debug_optional_text(s_.recording_id));
  if (s_.debug && stage == "confidence-upgraded")
    QL_INFO("[MeetingDetect][DBG]", "Emitting auto-start-recording after upgrade (tick={}, recording_id_before={})",
            s_.tick, debug_optional_text(s_.recording_id));
  if (payload) (void)h_.services.events.emit("auto-start-recording", *payload);
}

Task<void> MeetingLoop::register_host_and_refresh_prompt() {
  if (!s_.meeting_host_pid) s_.meeting_host_pid = s_.signal_process_id;
  if (s_.meeting_host_pid) workspace_->scan_workspace_meeting_apps(*s_.meeting_host_pid);

  const MeetingInfo& info = s_.info;
  if (!s_.meeting_active || !s_.settings.prompt_enabled || s_.recording_active || !method_identifies_app(info) ||
      !info.app_name)
    co_return;
  std::shared_ptr<const MeetingNotePrompt> updated;
  {
    auto slot = co_await h_.active_meeting_note_prompt->write();
    const auto& shown = *slot;
    if (shown && (!shown->app_name || *shown->app_name != *info.app_name)) {
      updated = std::make_shared<const MeetingNotePrompt>(build_meeting_note_prompt(info));
      *slot = updated;
    }
  }
  if (updated && meeting_prompt_window_of(h_.services)->exists())
    (void)h_.services.events.emit("meeting-note-prompt-updated", meeting_note_prompt_json(*updated));
}

}  // namespace ql::meeting
