#pragma once
// AppState: the recorder's one shared run-time record. The recording state
// machine, the identity of the recording in progress, the meeting-detection
// task, and in-memory copies of the seventeen settings that the meeting,
// window and storage code read on every decision.
//
// Each field that is not a plain field is a cell: a value behind its own
// asynchronous reader-writer lock, held through a shared handle. The whole
// record sits behind one asynchronous mutex (SharedAppState). A command
// locks the mutex, takes a cell's lock and releases both, cell first; a
// long-running task (the meeting-detection loop) keeps shared handles of the
// cells it needs and uses only their locks. No invariant spans two cells.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/async_rw_lock.hpp"
#include "app/meeting_debug_event.hpp"
#include "core/async_mutex.hpp"
#include "core/runtime.hpp"
#include "platform/app_handle.hpp"

// Owned by the subsystems that build them; AppState only holds handles.
namespace ql::recording_core {
class RecordingStateMachine;
}
namespace ql::transcription {
struct LocalTranscriptionServerHandle;
}
namespace ql::meeting {
struct MeetingNotePrompt;
}

namespace ql::app {

// Only Basic and Advanced come from the settings; the store keeps the mode
// as the boolean `advanced_detection`.
enum class DetectionMode { Calendar, Basic, Advanced };
std::string_view detection_mode_name(DetectionMode mode);  // "calendar", "basic", "advanced"

enum class DetectionLevel { Low, Medium, High, VeryHigh };
// The stored form: "low", "medium", "high", "veryhigh".
std::string_view detection_level_name(DetectionLevel level);
// Lower-cases the whole text (no trimming): "low", "medium", "veryhigh" or
// "very_high" name their level; every other text, "high" included, is High.
DetectionLevel parse_detection_level(std::string_view text);

enum class MeetingEndBehavior { Fixed, Auto };
std::string_view meeting_end_behavior_name(MeetingEndBehavior behavior);  // "fixed", "auto"

// The longest meeting-end grace delay in force, in seconds: a week, longer
// than any meeting. Larger stored or requested delays count as this, which
// keeps every delay far inside what the clock's durations can hold.
inline constexpr std::uint64_t kMaxMeetingGraceSeconds = 7 * 24 * 60 * 60;

// The seventeen stored settings, as the loader reads them.
struct AppSettings {
  bool meeting_detection_enabled = true;
  bool auto_record_on_meeting = false;
  DetectionMode detection_mode = DetectionMode::Advanced;
  DetectionLevel detection_sensitivity = DetectionLevel::Medium;
  DetectionLevel auto_record_threshold = DetectionLevel::Medium;
  bool meeting_note_prompt_enabled = true;
  bool auto_stop_enabled = true;
  MeetingEndBehavior meeting_end_behavior = MeetingEndBehavior::Auto;
  std::uint64_t meeting_end_grace_period = 30;
  std::uint64_t covered_meeting_end_grace_period = 5;
  std::uint64_t auto_meeting_end_fallback_grace_period = 30;
  bool menu_bar_mode = false;
  bool hide_dock_icon = false;
  bool keep_audio_files = true;
  bool auto_delete_enabled = false;
  std::uint64_t auto_delete_days = 30;
  bool auto_delete_audio_only = true;

  bool operator==(const AppSettings&) const = default;
};

struct AppState {
  // Fields in declaration order. Plain fields (changed only under the outer
  // mutex): recording_fsm, local_transcription_server,
  // meeting_detection_task, meeting_detection_run_flag, app_handle, closing.

  // The recording state machine (idle, running_active, running_paused).
  std::shared_ptr<recording_core::RecordingStateMachine> recording_fsm;
  // Set while the local transcription server runs; empty otherwise.
  std::shared_ptr<transcription::LocalTranscriptionServerHandle> local_transcription_server;
  SharedCell<bool> mic_muted;
  SharedCell<bool> speaker_muted;
  SharedCell<bool> is_paused;
  SharedCell<std::optional<std::string>> current_recording_id;
  SharedCell<std::optional<std::string>> starting_recording_id;
  // A live (unfinished) handle means the detection loop is running.
  std::optional<JoinHandle<void>> meeting_detection_task;
  // The running flag handed to the detection loop at its start.
  std::shared_ptr<std::atomic<bool>> meeting_detection_run_flag;
  SharedCell<bool> meeting_detection_enabled;
  SharedCell<bool> meeting_active;
  SharedCell<std::vector<MeetingDebugEvent>> meeting_debug_events;
  SharedCell<bool> auto_record_on_meeting;
  SharedCell<DetectionMode> detection_mode;
  SharedCell<DetectionLevel> detection_sensitivity;
  SharedCell<DetectionLevel> auto_record_threshold;
  SharedCell<bool> meeting_note_prompt_enabled;
  SharedCell<bool> auto_stop_enabled;
  SharedCell<MeetingEndBehavior> meeting_end_behavior;
  SharedCell<std::uint64_t> meeting_end_grace_period;
  SharedCell<std::uint64_t> covered_meeting_end_grace_period;
  SharedCell<std::uint64_t> auto_meeting_end_fallback_grace_period;
  // The take-notes prompt currently shown; null when none.
  SharedCell<std::shared_ptr<const meeting::MeetingNotePrompt>> active_meeting_note_prompt;
  SharedCell<bool> menu_bar_mode;
  SharedCell<bool> hide_dock_icon;
  SharedCell<bool> window_manually_shown;
  SharedCell<bool> keep_audio_files;
  SharedCell<bool> auto_delete_enabled;
  SharedCell<std::uint64_t> auto_delete_days;
  SharedCell<bool> auto_delete_audio_only;
  // Held exclusively by start_recording while it sets a recording up, shared
  // by the live-transcript message handlers; it guards no data.
  std::shared_ptr<AsyncRwLock> recording_start_lock;
  platform::AppHandle app_handle;
  // Set once the program is on its way out: no recording starts after it.
  // A plain field, read and set under the outer mutex.
  bool closing = false;

  // Every cell at its initial value; settings from `settings`.
  AppState(platform::AppHandle handle, std::shared_ptr<recording_core::RecordingStateMachine> fsm,
           const AppSettings& settings);

  // A copy of the seventeen settings, read cell by cell with the thread
  // forms of the cell locks: never call it on a runtime worker.
  AppSettings settings_blocking() const;
};

// AppState as the shell's state manager keeps it: behind one asynchronous mutex.
using SharedAppState = AsyncMutexed<AppState>;

// Puts `state` under management. False when an AppState is already managed.
bool manage_app_state(StateRegistry& registry, AppState state);

}  // namespace ql::app
