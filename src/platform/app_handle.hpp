#pragma once
// The application handle every command body and long-lived task receives:
// the runtime, the shell, the managed state, the event bus and the settings
// stores. Owned by the program's entry (or by a test); outlives every task.

#include "core/event_bus.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/shell.hpp"

namespace ql::platform {

struct AppHandle {
  Runtime& runtime;
  Shell& shell;
  StateRegistry& state;
  EventBus& events;
  SettingsStores& settings;
};

}  // namespace ql::platform
