#pragma once
// The recording session state machine: one session at a time, in the
// states idle, running_active and running_paused. It runs the session's
// set-up and tear-down (injected), tracks pause time, forwards the mute
// switches to the running capture and records whether the hosted cloud
// transcript is the canonical live transcript.
//
// REQUIRES: external synchronization. Every caller holds the recording
// state's lock for the whole delivery of an event; the machine has no lock
// of its own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "recording_core/recording_context.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::recording_core {

enum class RecordingState { Idle, RunningActive, RunningPaused };

// "idle", "running_active", "running_paused".
std::string_view recording_state_name(RecordingState state);

namespace recording_event {
struct Start {
  StartSessionParams params;
};
struct Stop {};
struct Pause {};
struct Resume {};
struct SetMicMuted {
  bool muted = false;
};
struct SetSpeakerMuted {
  bool muted = false;
};
struct SetHostedCanonicalLiveTranscript {
  std::string recording_id;
  std::string source;
  bool live = false;
};
}  // namespace recording_event

using RecordingEvent =
    std::variant<recording_event::Start, recording_event::Stop, recording_event::Pause, recording_event::Resume,
                 recording_event::SetMicMuted, recording_event::SetSpeakerMuted,
                 recording_event::SetHostedCanonicalLiveTranscript>;

// The name the machine logs for an event: "start", "stop", "pause",
// "resume", "set-mic-muted", "set-speaker-muted",
// "set-hosted-canonical-live-transcript".
std::string_view recording_event_log_name(const RecordingEvent& event);

// What the machine asks of the session's resources. Set-up starts capture
// and the session's tasks; its error text becomes the last start error.
// Tear-down stops everything; it never fails from the machine's point of
// view and must bound every wait it makes.
class SessionLifecycle {
 public:
  virtual ~SessionLifecycle() = default;
  virtual Task<Result<void>> setup_resources(const StartSessionParams& params, RecordingContext& ctx) = 0;
  virtual Task<void> teardown_resources(RecordingContext& ctx) = 0;
};

class RecordingStateMachine {
 public:
  // Starts in idle with a fresh context (see new_recording_fsm).
  RecordingStateMachine(RecorderApp app, std::shared_ptr<SessionLifecycle> lifecycle);

  // Delivers one event; completes when the state's handler and any
  // transition have finished (Start waits for set-up, Stop for tear-down).
  Task<void> handle(RecordingEvent event);

  RecordingState state() const { return state_; }
  bool is_running() const { return state_ != RecordingState::Idle; }
  bool is_paused() const { return state_ == RecordingState::RunningPaused; }
  RecordingContext& context() { return ctx_; }
  const RecordingContext& context() const { return ctx_; }

  // Takes the last start error out of its slot, leaving it empty.
  std::optional<std::string> take_last_start_error() { return ctx_.last_start_error->take(); }
  // The session's capture time without pauses, now, in whole seconds.
  std::optional<std::uint64_t> active_recording_seconds() const;

 private:
  Task<void> handle_idle(RecordingEvent& event);
  Task<void> stop_session();
  void pause();
  void resume();
  void set_muted(std::optional<audio::WatchSender<bool>>& sender, const char* event_name, bool muted);
  void apply_hosted_canonical_live_transcript(const recording_event::SetHostedCanonicalLiveTranscript& report);
  void emit(std::string_view name, const nlohmann::json& payload);

  RecorderApp app_;
  std::shared_ptr<SessionLifecycle> lifecycle_;
  RecordingContext ctx_;
  RecordingState state_ = RecordingState::Idle;
};

}  // namespace ql::recording_core
