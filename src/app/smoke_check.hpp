#pragma once
// The start-up smoke check: lets a script start the program and learn from
// its exit code whether it came up. 0: the front end declared itself
// healthy; 3: the start is in safe mode; 2: the front end stayed silent for
// a minute. The health record is cleared before every exit, so a smoke run
// never pushes the next real start into safe mode.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_services.hpp"
#include "app/startup_health.hpp"
#include "core/runtime.hpp"

namespace ql::app {

inline constexpr int kSmokeExitHealthy = 0;
inline constexpr int kSmokeExitTimedOut = 2;
inline constexpr int kSmokeExitSafeMode = 3;
inline constexpr Duration kSmokePollInterval = std::chrono::milliseconds(500);
// The check gives up once this many whole seconds have passed...
inline constexpr std::int64_t kSmokeGiveUpAfterWholeSeconds = 61;
// ...and its message names this many.
inline constexpr int kSmokeReportedSeconds = 60;
inline constexpr const char* kSmokeCheckArgument = "--smoke-check";
inline constexpr const char* kSmokeCheckEnv = "QL_SMOKE_CHECK";

// How the check ends the run. Tests replace both so the process survives.
struct SmokeCheckExits {
  // Healthy: the application's orderly exit (the event loop ends and its
  // exit path runs). Default: the record's shell.exit(code).
  std::function<void(int code)> orderly;
  // Safe mode and give-up: the process ends at once, without the event
  // loop's exit path. Default: flushes the log, then std::_Exit(code).
  std::function<void(int code)> immediate;
};

// True when an argument is exactly "--smoke-check", or else when
// `env_value` (QL_SMOKE_CHECK) is set to valid UTF-8 (even empty).
bool smoke_check_requested(const std::vector<std::string>& args, std::optional<std::string_view> env_value);
// The same with QL_SMOKE_CHECK read from the environment now.
bool smoke_check_requested(const std::vector<std::string>& args);

// The check's body: polls every 500 ms on the runtime's clock and ends the
// run through `exits`; the health record is in the record's settings.
// Returns the exit code it asked for (only reached when the exits return,
// as in tests).
Task<int> run_smoke_check(AppServices app, std::shared_ptr<StartupHealth> health, SmokeCheckExits exits = {});

// Runs run_smoke_check on a thread of its own (its timers still come from
// the runtime's clock). With the record's BackgroundTasks the thread is
// kept there, to be stopped and joined at shut-down; without them it is
// detached. Error "failed to spawn thread" when the thread cannot be started.
Result<void> start_smoke_check_thread(const AppServices& app, std::shared_ptr<StartupHealth> health,
                                      SmokeCheckExits exits = {});

}  // namespace ql::app
