// Builds the tray menu from the main window's visibility and the recording flag, creates the icon
// with it and later replaces it whole. build_tray_menu and rebuild_menu share menu_items, so the
// first menu and later ones have the same entries. create_system_tray has to come first: it fills
// the slots that rebuilding checks. Recording events flip an atomic flag and leave the rebuild to
// a detached task, which reads the flag when it runs.
#define QL_LOG_TARGET "quillory_recorder_lib::meeting::tray"
#include "meeting/tray_menu.hpp"

#include <fmt/format.h>

#include "core/event_bus.hpp"
#include "core/logger.hpp"
#include "core/runtime.hpp"
#include "meeting/tray_agenda.hpp"

namespace ql::meeting {
namespace {

// The result is a snapshot: a window or recording change shows only once the menu is built and set
// again.
std::vector<platform::TrayMenuItem> menu_items(platform::Shell& shell, const TrayParts& parts,
                                               std::string_view version) {
  const bool main_visible = shell.has_window("main") && shell.is_visible("main").value_or(false);
  // The slot may still be empty; that counts as not recording.
  const auto recording_state = parts.recording.get();
  const bool recording = recording_state && recording_state->recording.load();
  using Item = platform::TrayMenuItem;
  // The window entry keeps its id under both labels, while the recording entry changes its id too,
  // so the menu handler can tell start from stop without reading the flag.
  return {
      Item{"show_dashboard", "Show dashboard"},
      Item{"toggle_window", main_visible ? "Hide Dozovoza" : "Show Dozovoza"},
      Item::line(),
      recording ? Item{"stop_recording", "Stop Recording"} : Item{"start_recording", "Start Recording"},
      Item{"dictation", "Dictation Bar"},
      Item{"recordings", "Recent Recordings"},
      Item{"settings", "Settings"},
      Item{"tray_app_version", fmt::format("Quillory Dozovoza v{}", version), false},
      Item{"check_updates", "Check for Updates..."},
      Item::line(),
      Item{"close_window", "Close Window"},
      Item{"restart", "Restart"},
      Item{"quit", "Quit Completely"},
  };
}

Result<void> rebuild_menu(platform::Shell& shell, const TrayParts& parts) {
  // Only the slot's presence matters; nothing of the agenda goes into the menu.
  if (!parts.agenda.get()) return fail("Tray menu state is unavailable");
  // Building cannot fail here, so looking the icon up first changes no
  // answer.
  auto icon = parts.icon.get();
  if (!icon) return fail("Main tray icon is unavailable");
  return icon->tray->set_menu(menu_items(shell, parts, icon->version));
}

void relabel_menu(platform::Shell& shell, const TrayParts& parts) {
  if (auto rebuilt = rebuild_menu(shell, parts); !rebuilt)
    QL_WARN("[Tray]", "Failed to refresh menu labels: {}", rebuilt.error().message);
}

// A recording's start and end rebuild the menu, whose recording entry says
// what choosing it does. A dictation snippet is no recording the tray
// offers to stop. The listeners stay with the event bus for the program's
// life; they hold the tray's parts weakly, so that the tray icon goes at
// shut-down with the rest of the program's state.
void follow_recordings(const MeetingServices& meeting, const std::shared_ptr<TrayRecordingState>& state) {
  // The runtime and the shell are captured by reference, so both must outlive the listeners.
  const auto relabel_later = [&runtime = meeting.runtime, &shell = meeting.window.shell,
                              parts = std::weak_ptr<TrayParts>(meeting.tray_parts)] {
    // Off the emitting task: building the menu waits for the tray's thread.
    spawn_detached(
        runtime.executor(),
        [&shell, parts]() -> Task<void> {
          // Holding the parts for the whole rebuild keeps the icon alive until set_menu returns;
          // once they are gone the task does nothing.
          if (auto held = parts.lock()) relabel_menu(shell, *held);
          co_return;
        },
        "tray_recording_relabel");
  };
  meeting.events.listen("recording-started", [state, relabel_later](const std::string&, const EventBus::Payload& p) {
    if (!p.is_string() || p.get<std::string>().starts_with("snippet_")) return;
    // exchange gives the earlier value: of two starts in a row, only the first finds false and
    // queues a rebuild.
    if (!state->recording.exchange(true)) relabel_later();
  });
  meeting.events.listen("recording-stopped", [state, relabel_later](const std::string&, const EventBus::Payload&) {
    if (state->recording.exchange(false)) relabel_later();
  });
}

}  // namespace

std::vector<platform::TrayMenuItem> build_tray_menu(const MeetingServices& meeting, std::string_view version) {
  return menu_items(meeting.window.shell, *meeting.tray_parts, version);
}

Result<void> create_system_tray(const MeetingServices& meeting, bool agenda_enabled, std::string version,
                                TrayEventHandlers handlers) {
  auto& parts = *meeting.tray_parts;
  parts.agenda.fill(std::make_shared<TrayAgendaState>(agenda_enabled));
  auto recording = std::make_shared<TrayRecordingState>();
  parts.recording.fill(recording);
  // Listening begins before the menu is built below, so a recording that starts in between is
  // already in the flag the menu reads.
  follow_recordings(meeting, recording);
  auto tray = meeting.tray;
  if (!tray) return fail("no tray facility");
  platform::TrayOptions options;
  options.id = kMainTrayId;
  options.tooltip = kTrayTooltip;
  // The icon slot is still empty here, so the version is passed directly; it may be moved away
  // only after this call.
  options.menu = build_tray_menu(meeting, version);
  options.on_menu = std::move(handlers.on_menu);
  options.on_icon = std::move(handlers.on_icon);
  QL_TRY(tray->create(std::move(options)));
  // Reached only when the facility made the icon; after a failure the slot stays empty and
  // rebuild_menu reports the icon as unavailable.
  parts.icon.fill(std::make_shared<MainTrayIcon>(MainTrayIcon{tray, std::move(version)}));
  QL_INFO("[Tray]", "System tray created successfully");
  return {};
}

app::TrayAgendaHooks tray_agenda_hooks(MeetingServices meeting) {
  // Each hook holds its own copy of the record, so the hooks may outlast the caller's.
  return app::TrayAgendaHooks{[meeting](platform::AppHandle&) { request_tray_agenda_refresh(meeting); },
                              [meeting](platform::AppHandle&) { refresh_tray_menu_after_auth_change(meeting); }};
}

Result<void> rebuild_tray_menu(const MeetingServices& meeting) {
  return rebuild_menu(meeting.window.shell, *meeting.tray_parts);
}

void relabel_tray_menu(const MeetingServices& meeting) { relabel_menu(meeting.window.shell, *meeting.tray_parts); }

}  // namespace ql::meeting
