#include "program/shutdown.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "app/background_tasks.hpp"
#include "recording_core/session_finalizers.hpp"
#include "commands/runner.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "llm/llm_services.hpp"
#include "llm/local_runs.hpp"
#include "llm/prompt_tokens.hpp"
#include "llm/warm_runner.hpp"
#include "recording_flows/recording_services.hpp"
#include "recording_flows/start_recording.hpp"
#include "recording_flows/stop_recording.hpp"
#include "transcription/local_transcription_server.hpp"

namespace ql::program {
namespace {

// The stop's origin in its log lines and the recording's debug record.
constexpr const char* kShutdownStopOrigin = "app-exit";
// How long the look at the recording state waits for its lock; a start
// holding it longer is treated as a recording in progress.
constexpr Duration kShutdownPeekLock = std::chrono::seconds(2);

// How often a start still under way at exit is looked at again.
constexpr auto kStartSettlePoll = std::chrono::milliseconds(50);

enum class RecordingActivity { None, Starting, Running, Unknown };

// What the recording state shows; Unknown when it is too busy to tell
// (which a start in progress also causes).
RecordingActivity recording_activity(platform::AppHandle& app, const std::shared_ptr<app::SharedAppState>& shared) {
  auto peek = [shared, &clock = app.runtime.clock()]() -> Task<RecordingActivity> {
    auto locked = co_await shared->try_lock_for(clock, kShutdownPeekLock);
    if (!locked) co_return RecordingActivity::Unknown;
    if ((co_await (*locked)->starting_recording_id->get()).has_value()) co_return RecordingActivity::Starting;
    if ((co_await (*locked)->current_recording_id->get()).has_value()) co_return RecordingActivity::Running;
    co_return RecordingActivity::None;
  };
  try {
    return app.runtime.block_on(std::move(peek), std::chrono::seconds(10));
  } catch (const std::exception& e) {
    QL_WARN("[Shutdown]", "Could not read the recording state: {}", e.what());
    return RecordingActivity::Unknown;
  }
}

// No command starts anything once the program is on its way out: a start
// that arrived after the recording was stopped would leave its capture
// running past the exit, its files never finished.
void close_command_surface(platform::AppHandle& app) {
  app.shell.set_command_handler([](platform::Invocation invocation) {
    commands::reject_with_text(invocation.reply, recording_flows::kAppShuttingDown);
  });
}

// Marks the recording state as closing: every start that has not yet
// claimed the start guard (a command already dispatched and waiting for the
// state, an automatic start) is refused from now on. Closing the command
// surface alone leaves those through.
void refuse_new_recordings(platform::AppHandle& app, const std::shared_ptr<app::SharedAppState>& shared,
                           std::chrono::milliseconds limit) {
  auto mark = [shared, &clock = app.runtime.clock(), limit]() -> Task<bool> {
    auto locked = co_await shared->try_lock_for(clock, limit);
    if (!locked) co_return false;
    (*locked)->closing = true;
    co_return true;
  };
  try {
    if (app.runtime.block_on(std::move(mark), limit + std::chrono::seconds(5))) return;
    QL_WARN("[Shutdown]", "The recording state stayed busy; new recordings may still start");
  } catch (const std::exception& e) {
    QL_WARN("[Shutdown]", "Could not close the recording state: {}", e.what());
  }
}

// Runs the ordinary stop flow, so the recording's files and row are
// finished as after a stop from the window. A start already under way (it
// claimed the start guard before the state closed) is let finish first, so
// that it is stopped here rather than left running.
void stop_active_recording(platform::AppHandle& app, std::chrono::milliseconds limit) {
  auto shared = app.state.try_get<app::SharedAppState>();
  auto db = app.state.try_get<db::Database>();
  auto recording = app.state.try_get<recording_flows::RecordingServices>();
  if (!shared || !db || !recording) return;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  refuse_new_recordings(app, shared, limit);
  auto activity = recording_activity(app, shared);
  while (activity == RecordingActivity::Starting && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(kStartSettlePoll);
    activity = recording_activity(app, shared);
  }
  if (activity == RecordingActivity::None) return;
  if (activity == RecordingActivity::Starting)
    QL_WARN("[Shutdown]", "A recording was still starting after {} ms; stopping what there is", limit.count());
  QL_INFO("[Shutdown]", "Stopping the recording in progress before exiting");
  recording_flows::StopRecordingRequest request;
  request.origin = kShutdownStopOrigin;
  try {
    auto stopped = app.runtime.block_on(recording_flows::stop_recording(*recording, shared, db, std::move(request)), limit);
    if (!stopped) QL_ERROR("[Shutdown]", "The recording could not be stopped: {}", stopped.error().message);
  } catch (const std::exception& e) {
    QL_ERROR("[Shutdown]", "The recording could not be stopped: {}", e.what());
  }
}

// A stopped recording's files are finished by its finaliser, a task of its
// own: the runtime must not end before it has written them.
void wait_for_session_audio(platform::AppHandle& app, std::chrono::milliseconds limit) {
  auto finalizers = app.state.try_get<recording_core::SessionFinalizers>();
  if (!finalizers) return;
  if (const auto pending = finalizers->pending(); pending > 0)
    QL_INFO("[Shutdown]", "Waiting for {} stopped recording(s) to finish their audio", pending);
  if (!finalizers->wait_until_settled(limit))
    QL_WARN("[Shutdown]", "A stopped recording's audio was still being finished after {} ms", limit.count());
}

// Drops the local transcription server's handle, which stops the server
// (its connections end while the runtime drains).
void drop_local_transcription_server(platform::AppHandle& app) {
  auto shared = app.state.try_get<app::SharedAppState>();
  if (!shared) return;
  auto take = [shared, &clock = app.runtime.clock()]() -> Task<std::shared_ptr<transcription::LocalTranscriptionServerHandle>> {
    auto locked = co_await shared->try_lock_for(clock, kShutdownPeekLock);
    if (!locked) co_return nullptr;
    co_return std::exchange((*locked)->local_transcription_server, nullptr);
  };
  try {
    // Released here, on this thread, outside the state's lock.
    auto handle = app.runtime.block_on(std::move(take), std::chrono::seconds(10));
    if (handle) QL_INFO("[Shutdown]", "Stopping the local transcription server");
  } catch (const std::exception& e) {
    QL_WARN("[Shutdown]", "Could not stop the local transcription server: {}", e.what());
  }
}

// Ends every local model run: a runner holds a blocking worker (and four
// processor threads) for minutes, and the runtime's end waits for its
// workers. Its caller gets the runner's cancellation, and no later run
// starts.
void stop_local_model_runs(platform::AppHandle& app) {
  auto llm = app.state.try_get<llm::LlmServices>();
  if (!llm || !llm->local_runs) return;
  if (const auto stopped = llm->local_runs->close(); stopped > 0)
    QL_INFO("[Shutdown]", "Stopping {} local model run(s)", stopped);
  // The runner kept loaded for the dictation ends with them.
  if (llm->warm_runner) llm->warm_runner->close();
  if (llm->prompt_tokens) llm->prompt_tokens->close();
}

}  // namespace

void shut_down_app(platform::AppHandle& app, const ShutdownOptions& options) {
  close_command_surface(app);
  stop_local_model_runs(app);
  stop_active_recording(app, options.recording_limit);
  wait_for_session_audio(app, options.recording_limit);
  for (const auto& stop : options.stop_servers)
    if (stop) stop();
  drop_local_transcription_server(app);
  if (auto tasks = app.state.try_get<app::BackgroundTasks>()) {
    if (auto left = tasks->stop_all(app.runtime, options.tasks_limit); left > 0)
      QL_WARN("[Shutdown]", "{} background task(s) still running at exit", left);
  }
  // The database closes here unless a task still holds it; then the task's
  // end closes it, while the runtime drains.
  app.state.clear();
  app.runtime.stop();
}

}  // namespace ql::program
