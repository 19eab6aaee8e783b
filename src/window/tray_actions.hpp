#pragma once
// What the tray's items (and the start of the program) do to the windows:
// each action brings a window forward and then tells the front end what to
// do there ("tray-start-recording", "navigate-dashboard",
// "open-settings-modal"). Each runs as one short task on the runtime,
// started by the tray's handler or the set-up step and not awaited; two
// quick clicks start two tasks. No action reports an error to anybody but
// the log, and only the start of a recording logs at all.

#include <chrono>

#include "core/runtime.hpp"
#include "window/window_services.hpp"

namespace ql::window {

// The pause between showing the recorder and asking its page to record,
// and between showing the dashboard and opening its About tab.
inline constexpr std::chrono::milliseconds kTrayStartRecordingDelay{75};
inline constexpr std::chrono::milliseconds kTrayCheckUpdatesDelay{100};
// How long the recording items wait for the main window's page to listen
// (it is still loading when the tray is chosen right after the start), and
// how often they look.
inline constexpr std::chrono::seconds kTrayPageListenLimit{60};
inline constexpr std::chrono::milliseconds kTrayPageListenPoll{100};

// Shows and focuses "main" (a failure is logged: "[Tray] Failed to reveal
// recorder before starting: {}"), waits 75 ms and emits
// "tray-start-recording" (null) all the same, once the main window's page
// listens to it (an event reaches only a page that listens: a choice made
// while the page loads would be lost). After kTrayPageListenLimit, or
// without a main window, it is emitted without waiting further.
Task<void> tray_start_recording(WindowServices window);
// Emits "tray-stop-recording" (null), once the main window's page listens
// as above: the page stops the recording in progress, as its own stop
// button does.
Task<void> tray_stop_recording(WindowServices window);
// Leaves {"tab": "recordings"} / {"tab": "home"} in the record's
// PendingDashboardNavigation (when it has one), replacing whatever was
// pending, shows the dashboard (created when missing) and emits
// "navigate-dashboard" with the same navigation. A dashboard that starts
// only now takes it from the slot; an open one gets the event.
Task<void> tray_open_recordings(WindowServices window);
Task<void> tray_show_dashboard(WindowServices window);
// Leaves an empty settings target in the pending settings slot, shows the
// dashboard and emits "open-settings-modal" with null (the settings at
// their default tab).
Task<void> tray_open_settings(WindowServices window);
// Leaves the About tab in the pending settings slot, shows the dashboard,
// waits 100 ms and emits "open-settings-modal" with
// {"tab": "about", "checkUpdates": true}.
Task<void> tray_check_updates(WindowServices window);
// Toggles the dictation bar; its answer is not needed.
Task<void> tray_toggle_dictation(WindowServices window);
// The set-up step's: shows the dashboard.
Task<void> open_dashboard_on_launch(WindowServices window);

}  // namespace ql::window
