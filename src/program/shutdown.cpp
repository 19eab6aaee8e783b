#include "program/shutdown.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include "app/app_state.hpp"
#include "app/background_tasks.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "recording_session/stop_recording.hpp"
#include "transcription/local_transcription_server.hpp"

namespace ql::program {
namespace {

// The stop's origin in its log lines and the recording's debug record.
constexpr const char* kShutdownStopOrigin = "app-exit";
// How long the look at the recording state waits for its lock; a start
// holding it longer is treated as a recording in progress.
constexpr Duration kShutdownPeekLock = std::chrono::seconds(2);

// A recording is running or being started (or the state is too busy to
// tell, which a start in progress also causes).
bool recording_may_be_active(platform::AppHandle& app, const std::shared_ptr<app::SharedAppState>& shared) {
  auto peek = [shared, &clock = app.runtime.clock()]() -> Task<bool> {
    auto locked = co_await shared->try_lock_for(clock, kShutdownPeekLock);
    if (!locked) co_return true;
    const auto current = co_await (*locked)->current_recording_id->get();
    const auto starting = co_await (*locked)->starting_recording_id->get();
    co_return current.has_value() || starting.has_value();
  };
  try {
    return app.runtime.block_on(std::move(peek), std::chrono::seconds(10));
  } catch (const std::exception& e) {
    QL_WARN("[Shutdown]", "Could not read the recording state: {}", e.what());
    return true;
  }
}

// Runs the ordinary stop flow, so the recording's files and row are
// finished as after a stop from the window.
void stop_active_recording(platform::AppHandle& app, std::chrono::milliseconds limit) {
  auto shared = app.state.try_get<app::SharedAppState>();
  auto db = app.state.try_get<db::Database>();
  if (!shared || !db || !recording_may_be_active(app, shared)) return;
  QL_INFO("[Shutdown]", "Stopping the recording in progress before exiting");
  recording_session::StopRecordingRequest request;
  request.origin = kShutdownStopOrigin;
  try {
    auto stopped = app.runtime.block_on(recording_session::stop_recording(app, shared, db, std::move(request)), limit);
    if (!stopped) QL_ERROR("[Shutdown]", "The recording could not be stopped: {}", stopped.error().message);
  } catch (const std::exception& e) {
    QL_ERROR("[Shutdown]", "The recording could not be stopped: {}", e.what());
  }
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

}  // namespace

void shut_down_app(platform::AppHandle& app, const ShutdownOptions& options) {
  stop_active_recording(app, options.recording_limit);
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
