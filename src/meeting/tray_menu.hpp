#pragma once
// The tray icon "main_tray" and its menu: thirteen fixed entries, the
// second labelled after the main window's visibility and the eighth naming
// the program's version, greyed. The menu is built again on request (after
// an agenda refresh, every minute, after a window change from the tray).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/app_handle.hpp"
#include "platform/tray.hpp"

namespace ql::meeting {

inline constexpr const char* kMainTrayId = "main_tray";
inline constexpr const char* kTrayTooltip = "Quillory Dozovoza";

// The tray icon once created, under management: the facility it lives on
// and the version its menu names.
struct MainTrayIcon {
  std::shared_ptr<platform::Tray> tray;
  std::string version;
};

// What clicks on the icon and the menu do (the program's tray handlers).
struct TrayEventHandlers {
  std::function<void(const platform::TrayMenuEvent&)> on_menu;
  std::function<void(const platform::TrayIconEvent&)> on_icon;
};

// Whether a recording (not a dictation snippet) is in progress, as the
// recording events tell the tray; under management once the tray exists.
struct TrayRecordingState {
  std::atomic<bool> recording{false};
};

// The thirteen entries, top to bottom. "Hide Dozovoza" while the window
// "main" is visible, "Show Dozovoza" otherwise (no window, or its
// visibility unreadable). The fourth is "Start Recording", or "Stop
// Recording" (item "stop_recording") while a recording is in progress.
std::vector<platform::TrayMenuItem> build_tray_menu(platform::AppHandle& app, std::string_view version);

// At set-up, once: puts the TrayAgendaState (enabled = `agenda_enabled`,
// false in safe mode), the agenda's hooks and the TrayRecordingState under
// management (the menu is built again as a recording starts and stops),
// then creates the icon with its tooltip, menu and handlers. The tray
// facility's error when the icon cannot be made (start-up then ends).
Result<void> create_system_tray(platform::AppHandle& app, bool agenda_enabled, std::string version,
                                TrayEventHandlers handlers);

// Builds the menu again and sets it on the icon. Errors: "Tray menu state
// is unavailable" (no TrayAgendaState), "Main tray icon is unavailable",
// or the tray facility's text.
Result<void> rebuild_tray_menu(platform::AppHandle& app);

// rebuild_tray_menu, its failure logged as "[Tray] Failed to refresh menu
// labels: {}".
void relabel_tray_menu(platform::AppHandle& app);

}  // namespace ql::meeting
