#pragma once
// The tray's agenda of upcoming meetings belongs to meeting detection, which
// puts a TrayAgenda under management when it starts the agenda. Other parts
// of the program ask it to rebuild through request_tray_agenda_refresh.

#include <functional>

#include "platform/app_handle.hpp"

namespace ql::app {

struct TrayAgenda {
  // Rebuilds the agenda; returns at once (the work runs elsewhere).
  std::function<void()> refresh;
};

// Asks the managed agenda to rebuild; does nothing while there is none.
inline void request_tray_agenda_refresh(platform::AppHandle& app) {
  if (auto agenda = app.state.try_get<TrayAgenda>(); agenda && agenda->refresh) agenda->refresh();
}

}  // namespace ql::app
