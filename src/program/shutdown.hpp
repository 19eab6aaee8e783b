#pragma once
// The program's orderly end, once its event loop is over (a quit, a
// restart, SIGINT or SIGTERM). Each part stops after everything that uses
// it and before what it uses: the command surface closes first (no command
// starts anything more) and the local model runs end, then the recording in progress (so its files are
// finished; a start under way is let finish and stopped), then whatever listens for connections, then the tasks and
// threads that run for the program's life, then the shared states (the
// database closes there, after its last user), and the runtime last, once
// the work in flight has ended. Every wait has a bound, so a part that
// hangs delays the exit but never prevents it.

#include <chrono>
#include <functional>
#include <vector>

#include "platform/app_handle.hpp"

namespace ql::program {

struct ShutdownOptions {
  // Stops accepting connections and closes the open ones, without waiting;
  // their sessions end while the runtime drains. Called in order.
  std::vector<std::function<void()>> stop_servers;
  // The stop flow of a recording in progress (it waits up to 10 s for the
  // recording state, then finishes the files).
  std::chrono::milliseconds recording_limit{30'000};
  // Cancelled background tasks ending, all together.
  std::chrono::milliseconds tasks_limit{5'000};
};

// Stops everything `app` runs, in the order above, and stops `app.runtime`.
// From the thread that ran the event loop (never a runtime worker); once.
// The shell, the event bus and the settings stores stay usable until it
// returns; the registry is left empty.
void shut_down_app(platform::AppHandle& app, const ShutdownOptions& options);

}  // namespace ql::program
