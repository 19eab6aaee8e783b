#pragma once
// What the tray's menu items and icon do: quit and restart (refused while a
// recording is being made), close and toggle the main window, and the
// items that open the dashboard, the settings, the dictation bar or start
// a recording through small tasks.

#include <string_view>

#include "app/app_services.hpp"
#include "app/startup_neighbours.hpp"
#include "core/runtime.hpp"
#include "platform/tray.hpp"

namespace ql::app {

// How long a quit or restart waits for the settings record's lock.
inline constexpr Duration kQuitGuardLockTimeout = std::chrono::milliseconds(750);
inline constexpr const char* kQuitGuardBusyTitle = "Quillory is busy, try again in a moment";

// The tray's menu handler; runs on the tray's event thread. Quit, restart,
// close window and toggle window act at once; the other items start a task
// and return. Unknown items are ignored. The start-up health record and
// the AppState come from the record's slots (absent: nothing to record,
// nothing to guard).
void handle_tray_menu_event(const AppServices& app, StartupNeighbours& neighbours,
                            const platform::TrayMenuEvent& event);

// The tray's icon handler: a left double click opens the dashboard.
void handle_tray_icon_event(StartupNeighbours& neighbours, const platform::TrayIconEvent& event);

// True when `action` ("quitting", "restarting") must be refused: a
// recording of `shared` is in progress (the user is told with a toast on
// the record's events and the windows come forward), or `shared` stays
// locked for 750 ms (the user is told to try again: quitting then could
// lose a recording being started). False when the action may go on, and
// always without a record (null). Waits at most the lock's time-out.
Task<bool> guard_quit_while_recording_task(const AppServices& app, std::shared_ptr<SharedAppState> shared,
                                           std::string_view action);
// The same with the record's AppState, blocking the calling thread (never
// a runtime worker).
bool guard_quit_while_recording(const AppServices& app, std::string_view action);

// Starts the dashboard's home task and returns at once.
void show_dashboard(StartupNeighbours& neighbours);

// Flips `hide_dock_icon` in "settings.json" and emits "dock-icon-changed".
Task<void> toggle_dock_icon(AppServices app);

}  // namespace ql::app
