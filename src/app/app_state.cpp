#include "app/app_state.hpp"

namespace ql::app {

std::string_view detection_mode_name(DetectionMode mode) {
  switch (mode) {
    case DetectionMode::Calendar: return "calendar";
    case DetectionMode::Basic: return "basic";
    case DetectionMode::Advanced: return "advanced";
  }
  return "advanced";
}

std::string_view detection_level_name(DetectionLevel level) {
  switch (level) {
    case DetectionLevel::Low: return "low";
    case DetectionLevel::Medium: return "medium";
    case DetectionLevel::High: return "high";
    case DetectionLevel::VeryHigh: return "veryhigh";
  }
  return "high";
}

DetectionLevel parse_detection_level(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (lower == "low") return DetectionLevel::Low;
  if (lower == "medium") return DetectionLevel::Medium;
  if (lower == "veryhigh" || lower == "very_high") return DetectionLevel::VeryHigh;
  return DetectionLevel::High;
}

std::string_view meeting_end_behavior_name(MeetingEndBehavior behavior) {
  return behavior == MeetingEndBehavior::Fixed ? "fixed" : "auto";
}

AppState::AppState(platform::AppHandle handle, std::shared_ptr<recording_core::RecordingStateMachine> fsm,
                   const AppSettings& s)
    : recording_fsm(std::move(fsm)),
      mic_muted(make_cell<bool>(false)),
      speaker_muted(make_cell<bool>(false)),
      is_paused(make_cell<bool>(false)),
      current_recording_id(make_cell<std::optional<std::string>>()),
      starting_recording_id(make_cell<std::optional<std::string>>()),
      meeting_detection_enabled(make_cell<bool>(s.meeting_detection_enabled)),
      meeting_active(make_cell<bool>(false)),
      meeting_debug_events(make_cell<std::vector<MeetingDebugEvent>>()),
      auto_record_on_meeting(make_cell<bool>(s.auto_record_on_meeting)),
      detection_mode(make_cell<DetectionMode>(s.detection_mode)),
      detection_sensitivity(make_cell<DetectionLevel>(s.detection_sensitivity)),
      auto_record_threshold(make_cell<DetectionLevel>(s.auto_record_threshold)),
      meeting_note_prompt_enabled(make_cell<bool>(s.meeting_note_prompt_enabled)),
      auto_stop_enabled(make_cell<bool>(s.auto_stop_enabled)),
      meeting_end_behavior(make_cell<MeetingEndBehavior>(s.meeting_end_behavior)),
      meeting_end_grace_period(make_cell<std::uint64_t>(s.meeting_end_grace_period)),
      covered_meeting_end_grace_period(make_cell<std::uint64_t>(s.covered_meeting_end_grace_period)),
      auto_meeting_end_fallback_grace_period(
          make_cell<std::uint64_t>(s.auto_meeting_end_fallback_grace_period)),
      active_meeting_note_prompt(make_cell<std::shared_ptr<const meeting::MeetingNotePrompt>>()),
      menu_bar_mode(make_cell<bool>(s.menu_bar_mode)),
      hide_dock_icon(make_cell<bool>(s.hide_dock_icon)),
      window_manually_shown(make_cell<bool>(false)),
      keep_audio_files(make_cell<bool>(s.keep_audio_files)),
      auto_delete_enabled(make_cell<bool>(s.auto_delete_enabled)),
      auto_delete_days(make_cell<std::uint64_t>(s.auto_delete_days)),
      auto_delete_audio_only(make_cell<bool>(s.auto_delete_audio_only)),
      recording_start_lock(std::make_shared<AsyncRwLock>()),
      app_handle(std::move(handle)) {}

AppSettings AppState::settings_blocking() const {
  AppSettings s;
  s.meeting_detection_enabled = meeting_detection_enabled->get_blocking();
  s.auto_record_on_meeting = auto_record_on_meeting->get_blocking();
  s.detection_mode = detection_mode->get_blocking();
  s.detection_sensitivity = detection_sensitivity->get_blocking();
  s.auto_record_threshold = auto_record_threshold->get_blocking();
  s.meeting_note_prompt_enabled = meeting_note_prompt_enabled->get_blocking();
  s.auto_stop_enabled = auto_stop_enabled->get_blocking();
  s.meeting_end_behavior = meeting_end_behavior->get_blocking();
  s.meeting_end_grace_period = meeting_end_grace_period->get_blocking();
  s.covered_meeting_end_grace_period = covered_meeting_end_grace_period->get_blocking();
  s.auto_meeting_end_fallback_grace_period = auto_meeting_end_fallback_grace_period->get_blocking();
  s.menu_bar_mode = menu_bar_mode->get_blocking();
  s.hide_dock_icon = hide_dock_icon->get_blocking();
  s.keep_audio_files = keep_audio_files->get_blocking();
  s.auto_delete_enabled = auto_delete_enabled->get_blocking();
  s.auto_delete_days = auto_delete_days->get_blocking();
  s.auto_delete_audio_only = auto_delete_audio_only->get_blocking();
  return s;
}

bool manage_app_state(StateRegistry& registry, AppState state) {
  return registry.manage(std::make_shared<SharedAppState>(std::move(state)));
}

}  // namespace ql::app
