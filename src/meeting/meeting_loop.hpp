#pragma once
// The meeting-detection loop's machinery: its state record (nothing of it
// is persisted) and the steps of one tick. meeting_detection_loop
// (detector.hpp) runs one MeetingLoop.
//
// A tick reads the meeting settings, looks at the recording in progress,
// runs one detection pass and takes exactly one road: a meeting starts, an
// active meeting continues (its confidence may rise), an active meeting is
// confirmed to have ended, or nothing happens. It never calls the
// recording commands: it emits "auto-start-recording" and
// "auto-stop-recording" and the front end starts and stops the recording.
//
// The loop owns its state and touches shared things only through short
// lock scopes, never two at once: each setting's cell, AppState (waited for
// at most kAppStateLockDeadline), the two recording cells, `meeting_active`,
// the prompt cell and the debug-event list.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/nlohmann.hpp"
#include "meeting/detection_levels.hpp"
#include "meeting/detector.hpp"
#include "meeting/loop_neighbours.hpp"
#include "meeting/meeting_info.hpp"
#include "meeting/sdk_observations.hpp"
#include "meeting/sdk_watchdog.hpp"

namespace ql::meeting {

// The wait after a busy tick (a recording, a meeting or its end window).
inline constexpr Duration kBusyTickInterval = std::chrono::seconds(3);
// The wait while a dictation captures or a snippet records.
inline constexpr Duration kPausedTickInterval = std::chrono::seconds(1);
// The wait after a tick skipped because AppState was missing or busy.
inline constexpr Duration kSkippedTickWait = std::chrono::milliseconds(250);
inline constexpr Duration kAppStateLockDeadline = std::chrono::milliseconds(25);
// How long an idle wait woken by the workspace observer lets it settle.
inline constexpr Duration kWorkspaceWakeSettle = std::chrono::milliseconds(150);
// Below this confidence a signal meets the end threshold.
inline constexpr float kMeetingEndConfidence = 0.3f;
// Ticks between two automatic starts.
inline constexpr std::uint8_t kAutoStartCooldownTicks = 5;
// After an automatic stop, a new automatic start waits this long unless its
// signal is a strong, specific one.
inline constexpr Duration kRestartCooldown = std::chrono::seconds(120);
inline constexpr Duration kReofferSpacing = std::chrono::seconds(30);
// The end window once the meeting's host process has ended.
inline constexpr std::uint64_t kHostTerminatedGraceSeconds = 5;

// The idle wait: by the observer's front application and the count of idle
// ticks before this one. No front application: 5 s, 15 s, then 30 s (15 s
// always after a "calendar_only" signal); a front application that is no
// meeting application: 15 s; a meeting application in front: 3 s, 5 s,
// then 10 s.
Duration idle_tick_interval(const WorkspaceSnapshot& snapshot, bool calendar_only, std::uint8_t idle_ticks);

// The tick's copies of the nine settings.
struct MeetingLoopSettings {
  DetectionMode mode = DetectionMode::Advanced;
  DetectionLevel sensitivity = DetectionLevel::Medium;
  DetectionLevel auto_record_threshold = DetectionLevel::Medium;
  bool prompt_enabled = true;
  bool auto_stop = true;
  MeetingEndBehavior end_behavior = MeetingEndBehavior::Auto;
  std::uint64_t end_grace = 30;
  std::uint64_t fallback_grace = 30;
  bool auto_record = false;
};

struct RecordingUrlCache {
  std::string recording_id;
  std::optional<std::string> url;
};

// What the decision line last logged.
struct DecisionSnapshot {
  bool signal_active = false;
  bool computed_active = false;
  std::optional<std::string> app_name;
  bool recording_present = false;
  bool operator==(const DecisionSnapshot&) const = default;
};

struct MeetingLoopState {
  // Tick.
  std::uint64_t tick = 0;
  Instant pass_start{};
  std::uint64_t detection_ms = 0;
  bool debug = false;
  MeetingLoopSettings settings;

  // Recording.
  std::optional<std::string> recording_id;
  std::optional<std::string> starting_capture_mode;
  bool recording_present = false;
  bool recording_active = false;  // an id, or a start in progress
  bool snippet = false;

  // This tick's signal.
  MeetingInfo info;
  bool calendar_only = false;
  std::optional<std::uint32_t> signal_process_id;

  // This tick's decision flags.
  bool supports_continue = false;
  bool supports_auto_record = false;
  bool meets_detection = false;
  bool meets_auto_record = false;
  bool meets_auto_record_signal = false;
  bool meets_end = false;
  bool ambient_continues = false;
  bool exact_host_terminated = false;
  bool computed_active = false;
  bool committed = false;
  bool auto_start_now = false;

  // Meeting.
  bool meeting_active = false;
  bool previous_meeting_active = false;
  bool previous_above_auto_threshold = false;
  std::optional<Instant> meeting_start;
  std::optional<Instant> confirmation_start;
  std::uint64_t grace_seconds = 0;
  std::uint64_t elapsed_seconds = 0;

  // Identities and evidence.
  std::optional<RecordingUrlCache> url_cache;
  std::optional<std::string> recording_meeting_url;
  std::optional<std::string> recording_meeting_identity;
  std::optional<std::string> identity_compared_for;
  bool app_mismatch_logged = false;
  std::optional<std::uint32_t> meeting_host_pid;
  MeetingPresence evidence;
  MeetingPresence sdk_presence;
  MeetingPresence tab_presence;
  std::string sdk_reason = "no-meeting-identity";
  MeetingPresence previous_evidence;
  nlohmann::json evidence_context = nlohmann::json::object();
  std::optional<nlohmann::json> logged_evidence_context;
  bool huddle = false;
  // Also records that the SDK reported this meeting Present at least once.
  bool huddle_seen_present = false;

  // Latches and timers.
  bool recorded_meeting_latch = false;
  bool deferred_auto_start = false;
  bool suggestion_shown = false;
  std::uint8_t auto_start_cooldown = 0;
  std::uint8_t idle_ticks = 0;
  std::optional<Instant> last_auto_stop;
  std::optional<Instant> last_reoffer;
  DistinctMeetingLatch sdk_meeting_tracker;
  std::optional<DecisionSnapshot> previous_decision;
};

class MeetingLoop {
 public:
  // The pass, the SDK's presence and the workspace observer are taken from
  // the handles' services record now (the defaults where it names none).
  explicit MeetingLoop(MeetingLoopHandles handles);

  // Ticks until the running flag is found false at the top of a tick.
  Task<void> run();

 private:
  // One tick with its wait; false once the loop has stopped.
  Task<bool> tick();

  // meeting_loop.cpp
  Task<void> read_settings();
  Task<bool> read_recording_state();
  void pause_for_dictation();
  void evaluate_signal();
  void compute_active();
  Task<void> finish_tick();
  void forget_meeting_context();
  Task<void> wait_for_next_tick();
  bool restart_cooldown_active() const;
  bool auto_start_condition() const;
  // Why a meeting that starts now does not start a recording by itself, for
  // the line that goes with the suggestion.
  std::string why_no_auto_start() const;

  // meeting_start.cpp
  Task<void> check_distinct_sdk_meeting();
  Task<void> start_meeting();
  Task<void> upgrade_confidence();
  Task<void> reoffer_auto_start();
  Task<void> register_host_and_refresh_prompt();
  Task<void> emit_auto_start(const char* trigger_stage);
  void close_confirmation_window();

  // meeting_end.cpp
  Task<void> upkeep_recording_meeting_url();
  void complete_recording_identity();
  void track_meeting_host();
  void gather_evidence();
  bool has_evidence_source() const;
  Task<void> confirm_meeting_end();
  Task<void> end_meeting();
  std::string auto_stop_reason() const;

  // decision_log.cpp
  void log_evidence();
  void log_decision();
  app::MeetingDebugEvent debug_event(const char* event_type, const char* trigger_stage) const;

  MeetingLoopHandles h_;
  Clock& clock_;
  DetectionPassBody pass_;
  std::shared_ptr<SdkMeetingPresence> sdk_;
  std::shared_ptr<WorkspaceObserver> workspace_;
  SdkSilenceWatchdog watchdog_;
  MeetingLoopState s_;
};

}  // namespace ql::meeting
