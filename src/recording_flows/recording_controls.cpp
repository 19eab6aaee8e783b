// Runs the pause, resume, status and mute commands against the shared application state while
// holding that state's lock. Flags live in shared cells inside the state. Pause, resume and mute
// write the cell first and then send the matching event to the state machine, if there is one,
// with the lock held across both steps. The status queries read cells and the machine's clock and
// change nothing.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::recording"
#include "recording_flows/recording_controls.hpp"

#include "recording_core/recording_state_machine.hpp"
#include "core/logger.hpp"

namespace ql::recording_flows {

namespace {

// Pause and resume: one flow, told apart by the flag value and the event.
Task<Result<void>> pause_or_resume(Clock& clock, app::SharedAppState& shared, const std::string& expected,
                                   bool pause) {
  const char* tag = pause ? "[PAUSE]" : "[RESUME]";
  if (pause) QL_INFO(tag, "Pause recording command called");
  else QL_INFO(tag, "Resume recording command called");
  auto locked = co_await shared.try_lock_for(clock, kControlLockWait);
  if (!locked) {
    QL_ERROR(tag, "Timeout waiting for state lock");
    co_return fail(kControlLockTimeout);
  }
  // The first dereference opens the optional result of the timed wait, the second reaches the
  // state behind the lock.
  app::AppState& state = **locked;
  const std::optional<std::string> active = co_await state.current_recording_id->get();
  // Checked under the lock and before any write, so a request that names another recording leaves
  // both the flag and the machine as they were.
  if (auto refusal = recording_core::check_expected_recording(active, expected)) co_return fail(std::move(*refusal));
  // Without a state machine the flag alone changes, and the command still succeeds.
  co_await state.is_paused->set(pause);
  if (state.recording_fsm) {
    recording_core::RecordingEvent event = pause ? recording_core::RecordingEvent(recording_core::recording_event::Pause{})
                                        : recording_core::RecordingEvent(recording_core::recording_event::Resume{});
    co_await state.recording_fsm->handle(std::move(event));
  }
  if (pause) QL_INFO(tag, "Recording paused");
  else QL_INFO(tag, "Recording resumed");
  co_return Result<void>{};
}

// Hands back the cell itself, not its value, so get_muted and set_muted work on the same stored
// flag.
app::SharedCell<bool> mute_cell(app::AppState& state, MuteInput input) {
  return input == MuteInput::Microphone ? state.mic_muted : state.speaker_muted;
}

}  // namespace

Task<Result<void>> pause_recording(Clock& clock, std::shared_ptr<app::SharedAppState> state,
                                   std::string expected_recording_id) {
  co_return co_await pause_or_resume(clock, *state, expected_recording_id, true);
}

Task<Result<void>> resume_recording(Clock& clock, std::shared_ptr<app::SharedAppState> state,
                                    std::string expected_recording_id) {
  co_return co_await pause_or_resume(clock, *state, expected_recording_id, false);
}

Task<Result<recording_core::RecordingStatusSnapshot>> get_recording_status(Clock& clock,
                                                                  std::shared_ptr<app::SharedAppState> shared) {
  // A start holds this lock from making its recording current until the outcome of its set-up is
  // known, so a query in that time can end as busy.
  auto locked = co_await shared->try_lock_for(clock, kStatusLockWait);
  if (!locked) co_return fail(kStatusBusy);
  app::AppState& state = **locked;
  recording_core::RecordingStatusSnapshot snapshot;
  snapshot.session_id = co_await state.current_recording_id->get();
  // Derived from the id alone: a start that is still preparing has set only its start marker and
  // does not count as recording yet.
  snapshot.is_recording = snapshot.session_id.has_value();
  snapshot.is_paused = co_await state.is_paused->get();
  // With no recording or no machine, the elapsed time keeps the snapshot's default.
  if (snapshot.is_recording && state.recording_fsm)
    snapshot.active_elapsed_seconds = state.recording_fsm->active_recording_seconds();
  co_return snapshot;
}

Task<Result<std::optional<std::string>>> get_current_recording_id(Clock& clock,
                                                                  std::shared_ptr<app::SharedAppState> shared) {
  auto locked = co_await shared->try_lock_for(clock, kStatusLockWait);
  if (!locked) co_return fail(kCurrentIdBusy);
  // An empty optional means that nothing is recording, whereas the busy error above means that the
  // answer is unknown.
  co_return co_await (*locked)->current_recording_id->get();
}

Task<bool> get_muted(std::shared_ptr<app::SharedAppState> shared, MuteInput input) {
  auto locked = co_await shared->lock();
  auto cell = mute_cell(*locked, input);
  co_return co_await cell->get();
}

Task<void> set_muted(std::shared_ptr<app::SharedAppState> shared, MuteInput input, bool muted) {
  auto locked = co_await shared->lock();
  app::AppState& state = *locked;
  auto cell = mute_cell(state, input);
  co_await cell->set(muted);
  // With no machine the stored value is the whole effect.
  if (!state.recording_fsm) co_return;
  recording_core::RecordingEvent event = input == MuteInput::Microphone
                                    ? recording_core::RecordingEvent(recording_core::recording_event::SetMicMuted{muted})
                                    : recording_core::RecordingEvent(recording_core::recording_event::SetSpeakerMuted{muted});
  co_await state.recording_fsm->handle(std::move(event));
}

}  // namespace ql::recording_flows
