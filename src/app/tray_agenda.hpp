#pragma once
// The tray's agenda of upcoming meetings belongs to meeting detection, which
// puts these hooks under management when it creates the tray. The code
// that meeting detection builds on (the calendar commands, sign-in,
// workspace and environment changes) reaches the agenda through them. They
// take the handle and look in its registry: their callers are command
// bodies and the sign-in's callback, which hold only the handle, and the
// hooks exist only from the tray's creation on.

#include <functional>

#include "platform/app_handle.hpp"

namespace ql::app {

struct TrayAgendaHooks {
  // Asks for a refresh; returns at once (the work runs elsewhere).
  std::function<void(platform::AppHandle&)> request_refresh;
  // After a sign-in, sign-out, workspace or environment change: the agenda
  // forgets what it showed, the menu is relabelled and a refresh asked for.
  std::function<void(platform::AppHandle&)> reset_after_auth_change;
};

// Asks the agenda to refresh; nothing while there is none.
inline void request_tray_agenda_refresh(platform::AppHandle& app) {
  if (auto hooks = app.state.try_get<TrayAgendaHooks>(); hooks && hooks->request_refresh) hooks->request_refresh(app);
}

// Resets the agenda after an account change; nothing while there is none.
inline void refresh_tray_menu_after_auth_change(platform::AppHandle& app) {
  if (auto hooks = app.state.try_get<TrayAgendaHooks>(); hooks && hooks->reset_after_auth_change)
    hooks->reset_after_auth_change(app);
}

}  // namespace ql::app
