#pragma once
// What the window layer works with: the shell its windows live on, the
// runtime (clock, executor) its delayed reveals and loops run on, the event
// bus that tells the pages, the settings stores the bar's style is kept
// in, and the dashboard navigation left for a dashboard whose view has not
// started. Built once by the program's wiring (src/program/), which puts
// it under management for the window commands; the start-up neighbours
// keep a copy for the tray's actions and the start-up placement.
//
// A function that needs only the shell takes platform::Shell&; one that
// needs more takes this record. A copy refers to the same parts (every
// member is a reference to a program-lifetime part or a shared pointer),
// so a task that outlives its caller takes the record by value.

#include <memory>

#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/shell.hpp"
#include "window/dashboard_navigation.hpp"

namespace ql::window {

struct WindowServices {
  Runtime& runtime;
  platform::Shell& shell;
  EventBus& events;
  SettingsStores& settings;
  // The program's wiring always makes one. Null: the tray's actions leave
  // no navigation behind (an open dashboard still gets their event) and the
  // navigation commands fail.
  std::shared_ptr<PendingDashboardNavigation> pending_navigation;

  Clock& clock() const { return runtime.clock(); }
};

}  // namespace ql::window
