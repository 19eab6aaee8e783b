#pragma once
// What start-up and the program's own settings work with: the runtime, the
// shell, the event bus and the settings stores; the launch-at-login
// facility; the tasks and threads that run for the program's life; and,
// in slots the set-up step fills, the start-up health record and the shared
// AppState. Built once by the program's wiring (src/program/), which puts
// it under management for the command bodies and hands it to the set-up
// step and its neighbours; the tray's handlers and the work set-up starts
// keep a copy.
//
// A function that needs only a part (the settings stores, the clock, the
// shell) takes that part; one that needs more takes this record. Every
// member is a reference to a program-lifetime part or a shared pointer, so
// a copy is cheap and refers to the same services; a task that outlives
// its caller takes the record by value.

#include <memory>

#include "app/app_state.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/service_slot.hpp"
#include "core/settings_store.hpp"
#include "platform/shell.hpp"

namespace ql::platform {
class LaunchAtLogin;
}  // namespace ql::platform

namespace ql::app {

class BackgroundTasks;  // background_tasks.hpp
class StartupHealth;    // startup_health.hpp

struct AppServices {
  Runtime& runtime;
  platform::Shell& shell;
  EventBus& events;
  SettingsStores& settings;

  // Null: launch at login is not available (its commands say so).
  std::shared_ptr<platform::LaunchAtLogin> launch_at_login;
  // The tasks and threads that run for the program's life; set-up puts it
  // under management for the shut-down. Never null where set-up runs; null
  // elsewhere: the smoke check's thread is detached instead.
  std::shared_ptr<BackgroundTasks> background_tasks;
  // Never null; empty until set-up's first step has the health record.
  std::shared_ptr<ServiceSlot<StartupHealth>> startup_health;
  // Never null; empty until set-up puts the AppState under management (a
  // quit is then never refused, and no recording counts as current).
  std::shared_ptr<ServiceSlot<SharedAppState>> app_state;

  Clock& clock() const { return runtime.clock(); }
};

// A record over the program's parts with new background tasks, empty slots
// and no launch-at-login facility; the wiring (or a test) then sets the
// facility when it has one.
AppServices make_app_services(Runtime& runtime, platform::Shell& shell, EventBus& events, SettingsStores& settings);

}  // namespace ql::app
