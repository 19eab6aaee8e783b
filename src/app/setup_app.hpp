#pragma once
// The setup step: runs once while the application is being built, before
// the event loop. Decides between a normal start and safe mode, wires the
// diagnostics, starts the optional smoke check, applies the start-up
// settings, loads the settings record, opens the database (normal start
// only), puts the shared state under management, creates the tray, and
// then presents the recovery window (safe mode) or starts the background
// services of a normal run. The order of its steps is fixed. It takes the
// whole handle: it puts the shared state under management.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_services.hpp"
#include "app/app_state.hpp"
#include "app/settings_loader.hpp"
#include "app/smoke_check.hpp"
#include "app/startup_neighbours.hpp"
#include "core/service_slot.hpp"
#include "db/database.hpp"
#include "platform/app_handle.hpp"

namespace ql::app {

inline constexpr const char* kMinimizedArg = "--minimized";
// What a command that needs something safe mode leaves closed (the library,
// the recorder) answers.
inline constexpr std::string_view kSafeModeUnavailableText =
    "Quillory started in safe mode after a failed start, so this is not available. Choose Continue anyway on the "
    "recovery screen to start normally.";

struct SetupOptions {
  // The process's command line, the program path included.
  std::vector<std::string> args;
  // The services of other subsystems; required, outlives the program.
  StartupNeighbours* neighbours = nullptr;
  // The start-up services, over the same parts as the handle; required.
  // Set-up fills its slots and puts its background tasks (never null)
  // under management.
  std::shared_ptr<AppServices> services;
  // How the settings record builds its recording state machine.
  LoadAppStateOptions app_state;
  // How the database is opened (the folder back-fill loader, pool sizes).
  db::OpenOptions database;
  // How a smoke check ends the run.
  SmokeCheckExits smoke_exits;
  // The version every start records in the health file.
  std::string running_version;
  // Called as each step that runs in this mode begins (1 to 27).
  std::function<void(int step)> on_step;
  // Filled as the steps make them, for the services records the program
  // built before set-up: the database once step 10 has opened it (a normal
  // start only), the application state once step 13 has put it under
  // management. Either may be null.
  std::shared_ptr<WeakServiceSlot<db::Database>> database_slot;
  std::shared_ptr<WeakServiceSlot<SharedAppState>> app_state_slot;
};

// Runs the setup step on the calling thread (the one that builds the
// application; never a runtime worker). The start-up health state is taken
// from the services' slot or the state registry, or created and managed
// here; either way it ends in both. Returns the tray's
// error when the tray cannot be created (start-up then ends, in either
// mode); every other failure is logged and start-up goes on. The tasks it
// starts that run for the program's life are kept in BackgroundTasks;
// cancel them before the runtime stops.
Result<void> setup_app(platform::AppHandle& app, const SetupOptions& options);

}  // namespace ql::app
