#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include "meeting/detector.hpp"

#include "meeting/meeting_loop.hpp"

namespace ql::meeting {

MeetingLoopHandles meeting_loop_handles(const app::AppState& state, std::shared_ptr<std::atomic<bool>> running,
                                        platform::AppHandle app) {
  return MeetingLoopHandles{std::move(running),
                            state.detection_mode,
                            state.detection_sensitivity,
                            state.auto_record_threshold,
                            state.meeting_note_prompt_enabled,
                            state.auto_stop_enabled,
                            state.meeting_end_behavior,
                            state.meeting_end_grace_period,
                            state.auto_meeting_end_fallback_grace_period,
                            state.auto_record_on_meeting,
                            state.meeting_active,
                            state.active_meeting_note_prompt,
                            state.meeting_debug_events,
                            app};
}

MeetingDetector meeting_detector_of(const StateRegistry& registry) {
  MeetingDetector detector;
  if (auto managed = registry.try_get<MeetingDetector>()) detector = *managed;
  if (!detector.loop) detector.loop = [](MeetingLoopHandles h) { return meeting_detection_loop(std::move(h)); };
  if (!detector.pass) {
    detector.pass = [](platform::AppHandle app, DetectionMode mode, bool recording_current) {
      return detect_meeting_with_mode(app, mode, recording_current);
    };
  }
  return detector;
}

Task<void> meeting_detection_loop(MeetingLoopHandles handles) {
  MeetingLoop loop(std::move(handles));
  co_await loop.run();
}

void refresh_workspace_snapshot() {}

}  // namespace ql::meeting
