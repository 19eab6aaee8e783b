#pragma once
// Menu-bar mode (the recorder lives in the tray and its bar "main" stays
// hidden), the hidden-dock-icon preference and the manual-show flag: three
// run-time flags of AppState. The first two are kept in "settings.json"
// ("menu_bar_mode", "hide_dock_icon") and survive a restart; the third is
// set by the front end when the user brought the bar up himself, so that
// meeting detection does not hide it again, and is false at every start.
// On this platform no window or icon depends on the dock-icon preference:
// it is held, stored and reported.
//
// Each operation takes the AppState mutex first and the flag's lock second;
// the setters keep the mutex until they are done (store and window
// included), so two calls run one after the other and the flag, the file
// and the window end as the last call left them.

#include <memory>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/shell.hpp"

namespace ql::app {

// Stores `enabled` in `settings` and only then sets the flag, so that a
// failure leaves the flag, the stored value and the window as they were:
// "Failed to get settings store: {}" or the store's own error when saving
// fails (the store's in-memory value is put back). Then hides `shell`'s
// "main" (on) or shows it without the focus (off), dropping an error of
// that; no "main": nothing. Logs "[MenuBarMode] Setting menu bar mode to:
// {}" and "[MenuBarMode] Hiding recorder bar" / "[MenuBarMode] Showing
// window (menu bar mode disabled)". `shell` and `settings` outlive the call.
Task<Result<void>> set_menu_bar_mode(platform::Shell& shell, SettingsStores& settings,
                                     std::shared_ptr<SharedAppState> shared, bool enabled);
// Stores and sets the preference likewise; logs "[DockIcon] Setting hide
// dock icon to: {}". No window is touched.
Task<Result<void>> set_hide_dock_icon(SettingsStores& settings, std::shared_ptr<SharedAppState> shared, bool enabled);
// Sets the flag; nothing is stored or logged.
Task<void> set_window_manually_shown(std::shared_ptr<SharedAppState> shared, bool manually_shown);

Task<bool> get_menu_bar_mode(std::shared_ptr<SharedAppState> shared);
Task<bool> get_hide_dock_icon(std::shared_ptr<SharedAppState> shared);
Task<bool> get_window_manually_shown(std::shared_ptr<SharedAppState> shared);

}  // namespace ql::app
