#pragma once
// An application handle on the simulated shell around the stress test's own
// multi-threaded runtime: a temporary home, the shell, a state registry, an
// event bus and the settings stores. The fixture stops its runtime before
// these go, so that no task still running reaches a part already gone.

#include "core/event_bus.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {

struct StressApp {
  explicit StressApp(Runtime& rt) : app{rt, shell, registry, events, settings} {}
  StressApp(const StressApp&) = delete;
  StressApp& operator=(const StressApp&) = delete;

  test::TestHome home;
  platform::SimShell shell;
  StateRegistry registry;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app;
};

}  // namespace ql::stress
