#define QL_LOG_TARGET "quillory_recorder_lib::meeting"
#include "meeting/detection_control.hpp"

#include <atomic>

#include "core/logger.hpp"
#include "meeting/detector.hpp"
#include "meeting/prompt_window.hpp"
#include "meeting/settings_writes.hpp"

namespace ql::meeting {

namespace {

// What a stop or a switch-off takes out of AppState while it holds the lock.
struct TakenLoop {
  std::shared_ptr<std::atomic<bool>> running;
  std::optional<JoinHandle<void>> task;
};

// Empties both fields and clears the loop's running flag, all under
// AppState's lock: a start that follows finds no loop, and at most one loop
// ever sees its flag true.
TakenLoop take_detection_loop(app::AppState& state) {
  TakenLoop taken{std::exchange(state.meeting_detection_run_flag, nullptr), std::nullopt};
  taken.task.swap(state.meeting_detection_task);
  if (taken.running) taken.running->exchange(false);
  return taken;
}

// Cancels a taken loop's task and waits for it, whatever its outcome, for
// at most kDetectionLoopStopBound.
Task<void> end_detection_loop(Clock& clock, TakenLoop taken) {
  if (!taken.task) co_return;
  taken.task->cancel();
  auto outcome = co_await taken.task->join_until(clock, clock.now() + kDetectionLoopStopBound);
  if (outcome.status == JoinStatus::TimedOut) {
    QL_WARN("[MeetingDetect]", "Detection loop did not end within {}s of its stop; it ends by itself",
            std::chrono::duration_cast<std::chrono::seconds>(kDetectionLoopStopBound).count());
  }
}

Task<bool> read_flag(std::shared_ptr<app::SharedAppState> shared, app::SharedCell<bool> app::AppState::*cell) {
  auto state = co_await shared->lock();
  co_return co_await ((*state).*cell)->get();
}

}  // namespace

Task<bool> get_meeting_detection_enabled(std::shared_ptr<app::SharedAppState> shared) {
  return read_flag(std::move(shared), &app::AppState::meeting_detection_enabled);
}

Task<bool> get_auto_record_on_meeting(std::shared_ptr<app::SharedAppState> shared) {
  return read_flag(std::move(shared), &app::AppState::auto_record_on_meeting);
}

Task<bool> get_meeting_note_prompt_enabled(std::shared_ptr<app::SharedAppState> shared) {
  return read_flag(std::move(shared), &app::AppState::meeting_note_prompt_enabled);
}

Task<bool> get_meeting_detection_status(std::shared_ptr<app::SharedAppState> shared) {
  return read_flag(std::move(shared), &app::AppState::meeting_active);
}

Task<Result<void>> set_meeting_detection_enabled(MeetingServices services, std::shared_ptr<app::SharedAppState> shared,
                                                 bool enabled) {
  QL_INFO("[MeetingDetect]", "set_meeting_detection_enabled: {}", enabled);
  Result<void> stored;
  TakenLoop taken;
  PromptCell prompt;
  {
    auto state = co_await shared->lock();
    co_await state->meeting_detection_enabled->set(enabled);
    stored = store_meeting_settings(services.settings, {{"meeting_detection_enabled", enabled}});
    if (enabled) co_return stored;
    taken = take_detection_loop(*state);
    co_await state->meeting_active->set(false);
    prompt = state->active_meeting_note_prompt;
  }
  co_await end_detection_loop(services.clock(), std::move(taken));
  refresh_workspace_snapshot();
  auto closed = co_await close_meeting_prompt_window(services, prompt);
  if (closed) {
    (void)services.events.emit("meeting-ended", nullptr);
    (void)services.events.emit("meeting-auto-hide", nullptr);
  }
  if (!stored) co_return stored;
  co_return closed;
}

Task<Result<void>> set_auto_record_on_meeting(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                              bool enabled) {
  QL_INFO("[MeetingDetect]", "set_auto_record_on_meeting: {}", enabled);
  auto state = co_await shared->lock();
  co_await state->auto_record_on_meeting->set(enabled);
  co_return store_meeting_settings(settings, {{"auto_record_on_meeting", enabled}});
}

Task<Result<void>> set_meeting_note_prompt_enabled(MeetingServices services,
                                                   std::shared_ptr<app::SharedAppState> shared, bool enabled) {
  QL_INFO("[MeetingDetect]", "set_meeting_note_prompt_enabled: {}", enabled);
  PromptCell prompt;
  {
    auto state = co_await shared->lock();
    co_await state->meeting_note_prompt_enabled->set(enabled);
    auto stored = store_meeting_settings(services.settings, {{"meeting_note_prompt_enabled", enabled}});
    if (!stored || enabled) co_return stored;
    prompt = state->active_meeting_note_prompt;
  }
  co_return co_await close_meeting_prompt_window(services, prompt);
}

Task<void> start_meeting_detection(MeetingServices services, std::shared_ptr<app::SharedAppState> shared,
                                   std::weak_ptr<db::Database> database) {
  QL_INFO("[MeetingDetect]", "start_meeting_detection called");
  auto state = co_await shared->lock();
  if (!co_await state->meeting_detection_enabled->get()) {
    QL_INFO("[MeetingDetect]", "Detection disabled in settings; not starting");
    co_return;
  }
  if (state->meeting_detection_task && !state->meeting_detection_task->is_finished()) {
    QL_INFO("[MeetingDetect]", "Already running");
    co_return;
  }
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto loop = meeting_detector_of(services).loop;
  auto executor = services.runtime.executor();
  auto handles = meeting_loop_handles(*state, running, std::move(services), shared, std::move(database));
  // A handle stored before belongs to a finished loop: replacing it
  // aborts nothing.
  state->meeting_detection_task =
      spawn(executor, [loop = std::move(loop), handles = std::move(handles)]() mutable -> Task<void> {
        return loop(std::move(handles));
      });
  state->meeting_detection_run_flag = std::move(running);
  QL_INFO("[MeetingDetect]", "Meeting detection started");
}

Task<Result<void>> stop_meeting_detection(MeetingServices services, std::shared_ptr<app::SharedAppState> shared) {
  QL_INFO("[MeetingDetect]", "stop_meeting_detection called");
  TakenLoop taken;
  PromptCell prompt;
  {
    auto state = co_await shared->lock();
    taken = take_detection_loop(*state);
    co_await state->meeting_active->set(false);
    prompt = state->active_meeting_note_prompt;
  }
  co_await end_detection_loop(services.clock(), std::move(taken));
  refresh_workspace_snapshot();
  auto closed = co_await close_meeting_prompt_window(services, prompt);
  if (!closed) co_return closed;
  QL_INFO("[MeetingDetect]", "Meeting detection stopped");
  co_return Result<void>{};
}

}  // namespace ql::meeting
