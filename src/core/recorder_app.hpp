#pragma once
// What the recording pipeline needs of the application: the runtime (clock,
// executor, blocking pool), the event bus that reaches every window of the
// front end, and the settings stores. A narrow view of the application
// handle, so the capture tasks, the recording session and their tests need
// no window shell.

#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"

namespace ql {

struct RecorderApp {
  Runtime& runtime;
  EventBus& events;
  SettingsStores& settings;

  Clock& clock() const { return runtime.clock(); }
};

}  // namespace ql
