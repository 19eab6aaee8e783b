#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include "meeting/detector.hpp"

#include "meeting/meeting_loop.hpp"

namespace ql::meeting {

MeetingLoopHandles meeting_loop_handles(const app::AppState& state, std::shared_ptr<std::atomic<bool>> running,
                                        MeetingServices services, std::weak_ptr<app::SharedAppState> shared_state,
                                        std::weak_ptr<db::Database> database) {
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
                            std::move(services),
                            std::move(shared_state),
                            std::move(database)};
}

MeetingDetector meeting_detector_of(const MeetingServices& services) {
  MeetingDetector detector;
  if (services.detector) detector = *services.detector;
  if (!detector.loop) detector.loop = [](MeetingLoopHandles h) { return meeting_detection_loop(std::move(h)); };
  if (!detector.pass) {
    detector.pass = [](const MeetingServices& meeting, DetectionMode mode, bool recording_current) {
      return detect_meeting_with_mode(meeting, mode, recording_current);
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
