#pragma once
// The tray icon "main_tray" and its menu: thirteen fixed entries, the
// second labelled after the main window's visibility and the eighth naming
// the program's version, greyed. The menu is built again on request (after
// an agenda refresh, every minute, after a window change from the tray).
// The tray facility and what creating the icon makes are the meeting
// services record's (`tray`, `tray_parts`).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/tray_agenda.hpp"
#include "core/error.hpp"
#include "core/service_slot.hpp"
#include "meeting/meeting_services.hpp"
#include "platform/tray.hpp"

namespace ql::meeting {

inline constexpr const char* kMainTrayId = "main_tray";
inline constexpr const char* kTrayTooltip = "Quillory Dozovoza";

struct TrayAgendaState;  // tray_agenda.hpp

// The tray icon once created: the facility it lives on and the version its
// menu names.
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
// recording events tell the tray; made with the tray.
struct TrayRecordingState {
  std::atomic<bool> recording{false};
};

// What create_system_tray makes, each slot filled once: the agenda's state
// and the recording flag (also when the icon then cannot be made), and the
// icon. Empty before the tray is created, and in a program without one.
struct TrayParts {
  ServiceSlot<TrayAgendaState> agenda;
  ServiceSlot<TrayRecordingState> recording;
  ServiceSlot<MainTrayIcon> icon;
};

// The thirteen entries, top to bottom. "Hide Dozovoza" while the window
// "main" is visible, "Show Dozovoza" otherwise (no window, or its
// visibility unreadable). The fourth is "Start Recording", or "Stop
// Recording" (item "stop_recording") while a recording is in progress.
std::vector<platform::TrayMenuItem> build_tray_menu(const MeetingServices& meeting, std::string_view version);

// At set-up, once: fills the record's tray parts with the TrayAgendaState
// (enabled = `agenda_enabled`, false in safe mode) and the
// TrayRecordingState (the menu is built again as a recording starts and
// stops), then creates the icon on the record's tray facility with its
// tooltip, menu and handlers. Errors: "no tray facility", or the facility's
// when the icon cannot be made (start-up then ends).
Result<void> create_system_tray(const MeetingServices& meeting, bool agenda_enabled, std::string version,
                                TrayEventHandlers handlers);

// The hooks through which the code below meeting detection reaches the
// agenda (app/tray_agenda.hpp), bound to `meeting`: request_tray_agenda_refresh
// and refresh_tray_menu_after_auth_change. The wiring puts them under
// management when it creates the tray.
app::TrayAgendaHooks tray_agenda_hooks(MeetingServices meeting);

// Builds the menu again and sets it on the icon. Errors: "Tray menu state
// is unavailable" (no TrayAgendaState), "Main tray icon is unavailable",
// or the tray facility's text.
Result<void> rebuild_tray_menu(const MeetingServices& meeting);

// rebuild_tray_menu, its failure logged as "[Tray] Failed to refresh menu
// labels: {}".
void relabel_tray_menu(const MeetingServices& meeting);

}  // namespace ql::meeting
