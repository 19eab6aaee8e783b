#pragma once
// What the meeting commands run of the detector: the detection loop, which
// start_meeting_detection spawns, and one detection pass, which
// check_meeting_now runs on demand. Both are reached through
// MeetingDetector: the program uses the built-in ones below; tests (and a
// program that wants another detector) put their own in the services
// record.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "meeting/detection_levels.hpp"
#include "meeting/meeting_info.hpp"
#include "meeting/meeting_services.hpp"
#include "meeting/prompt_window.hpp"

namespace ql::db {
class Database;
}  // namespace ql::db

namespace ql::meeting {

// What a detection loop receives when it is spawned: its running flag (true
// at spawn; the loop ends when it reads false at the top of a tick), its own
// references to the AppState cells it reads and writes without AppState's
// lock, a copy of the services record, and AppState itself and the library
// held weakly: the loop keeps neither alive past the program's shut-down
// (a tick that finds AppState gone is skipped; one that finds no library
// reads no recording's row). It does not receive
// `meeting_detection_enabled` or `covered_meeting_end_grace_period`.
struct MeetingLoopHandles {
  std::shared_ptr<std::atomic<bool>> running;
  app::SharedCell<DetectionMode> detection_mode;
  app::SharedCell<DetectionLevel> detection_sensitivity;
  app::SharedCell<DetectionLevel> auto_record_threshold;
  app::SharedCell<bool> meeting_note_prompt_enabled;
  app::SharedCell<bool> auto_stop_enabled;
  app::SharedCell<MeetingEndBehavior> meeting_end_behavior;
  app::SharedCell<std::uint64_t> meeting_end_grace_period;
  app::SharedCell<std::uint64_t> auto_meeting_end_fallback_grace_period;
  app::SharedCell<bool> auto_record_on_meeting;
  app::SharedCell<bool> meeting_active;
  PromptCell active_meeting_note_prompt;
  app::SharedCell<std::vector<app::MeetingDebugEvent>> meeting_debug_events;
  MeetingServices services;
  std::weak_ptr<app::SharedAppState> shared_state;
  std::weak_ptr<db::Database> database;
};

// New references to the loop's cells of `state`, with the rest as given.
MeetingLoopHandles meeting_loop_handles(const app::AppState& state, std::shared_ptr<std::atomic<bool>> running,
                                        MeetingServices services, std::weak_ptr<app::SharedAppState> shared_state,
                                        std::weak_ptr<db::Database> database);

using DetectionLoopBody = std::function<Task<void>(MeetingLoopHandles)>;
// One pass: the services, the mode, and whether a recording is current
// (the services outlive the pass: its caller awaits it). The answer, or an
// error text that check_meeting_now replies unchanged.
using DetectionPassBody =
    std::function<Task<Result<MeetingInfo>>(const MeetingServices&, DetectionMode, bool recording_current)>;

struct MeetingDetector {
  DetectionLoopBody loop;
  DetectionPassBody pass;
};

// The record's MeetingDetector (its empty members filled with the built-in
// ones), or the built-in detector.
MeetingDetector meeting_detector_of(const MeetingServices& services);

// The built-in detection loop (meeting_loop.hpp): it runs the detector's
// pass (meeting_detector_of) every tick. Ends, after the workspace
// observer's refresh and the log line "[MeetingDetect] Detection loop
// stopped", at the first tick that finds its running flag false; a
// cancellation ends it wherever it waits.
Task<void> meeting_detection_loop(MeetingLoopHandles handles);

// The built-in detection pass (detection_pass.hpp). Never fails: a signal
// it cannot read counts as absent.
Task<Result<MeetingInfo>> detect_meeting_with_mode(MeetingServices services, DetectionMode mode,
                                                   bool recording_current);

// Takes and clears the workspace observer's pending meeting-application
// latch and republishes its snapshot. Nothing on this platform fills the
// observer's table of running applications, so there is nothing to clear.
void refresh_workspace_snapshot();

}  // namespace ql::meeting
