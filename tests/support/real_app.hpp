#pragma once
// One application handle over real parts, as most tests build it: a
// runtime (manual by default, or multi-threaded on the real clock), the
// simulated shell, a state registry, an event bus and the settings stores,
// all under a temporary home. The members keep the names the tests use
// (home, runtime, shell, state, events, settings, app, and recorder_app, the
// runtime, events and settings alone): a fixture derives from it, or a test
// holds one.

#include <memory>

#include "core/event_bus.hpp"
#include "core/managed_state.hpp"
#include "core/recorder_app.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {

struct RealApp {
  // A manual runtime (run_until_idle, advance).
  RealApp() : RealApp(Runtime::manual()) {}
  // A multi-threaded runtime, for stress tests.
  explicit RealApp(RuntimeOptions options) : RealApp(std::make_unique<Runtime>(std::move(options))) {}
  explicit RealApp(std::unique_ptr<Runtime> rt) : runtime(std::move(rt)) {}
  // The runtime stops first: tasks still pending unwind while the state,
  // the shell and the stores they reach are all still there.
  ~RealApp() { runtime->stop(); }
  RealApp(const RealApp&) = delete;
  RealApp& operator=(const RealApp&) = delete;

  TestHome home;
  std::unique_ptr<Runtime> runtime;
  platform::SimShell shell;
  StateRegistry state;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app{*runtime, shell, state, events, settings};
  RecorderApp recorder_app{*runtime, events, settings};
};

}  // namespace ql::test
