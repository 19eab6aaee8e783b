#define QL_LOG_TARGET "quillory_recorder_lib::tray"
#include "meeting/tray_menu.hpp"

#include <fmt/format.h>

#include "app/tray_agenda.hpp"
#include "core/event_bus.hpp"
#include "core/logger.hpp"
#include "core/runtime.hpp"
#include "meeting/tray_agenda.hpp"

namespace ql::meeting {

namespace {

// A recording's start and end rebuild the menu, whose recording entry says
// what choosing it does. A dictation snippet is no recording the tray
// offers to stop.
void follow_recordings(platform::AppHandle& app, const std::shared_ptr<TrayRecordingState>& state) {
  const auto relabel_later = [](platform::AppHandle app) {
    // Off the emitting task: building the menu waits for the tray's thread.
    spawn_detached(
        app.runtime.executor(),
        [app]() mutable -> Task<void> {
          relabel_tray_menu(app);
          co_return;
        },
        "tray_recording_relabel");
  };
  app.events.listen("recording-started", [app, state, relabel_later](const std::string&, const EventBus::Payload& p) {
    if (!p.is_string() || p.get<std::string>().starts_with("snippet_")) return;
    if (!state->recording.exchange(true)) relabel_later(app);
  });
  app.events.listen("recording-stopped", [app, state, relabel_later](const std::string&, const EventBus::Payload&) {
    if (state->recording.exchange(false)) relabel_later(app);
  });
}

}  // namespace

std::vector<platform::TrayMenuItem> build_tray_menu(platform::AppHandle& app, std::string_view version) {
  const bool main_visible = app.shell.has_window("main") && app.shell.is_visible("main").value_or(false);
  const auto recording_state = app.state.try_get<TrayRecordingState>();
  const bool recording = recording_state && recording_state->recording.load();
  using Item = platform::TrayMenuItem;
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

Result<void> create_system_tray(platform::AppHandle& app, bool agenda_enabled, std::string version,
                                TrayEventHandlers handlers) {
  app.state.manage(std::make_shared<TrayAgendaState>(agenda_enabled));
  auto recording = std::make_shared<TrayRecordingState>();
  app.state.manage(recording);
  follow_recordings(app, recording);
  app.state.manage(std::make_shared<app::TrayAgendaHooks>(app::TrayAgendaHooks{
      [](platform::AppHandle& a) { request_tray_agenda_refresh(a); },
      [](platform::AppHandle& a) { refresh_tray_menu_after_auth_change(a); }}));
  auto tray = app.state.try_get<platform::Tray>();
  if (!tray) return fail("no tray facility");
  platform::TrayOptions options;
  options.id = kMainTrayId;
  options.tooltip = kTrayTooltip;
  options.menu = build_tray_menu(app, version);
  options.on_menu = std::move(handlers.on_menu);
  options.on_icon = std::move(handlers.on_icon);
  QL_TRY(tray->create(std::move(options)));
  app.state.manage(std::make_shared<MainTrayIcon>(MainTrayIcon{tray, std::move(version)}));
  QL_INFO("[Tray]", "System tray created successfully");
  return {};
}

Result<void> rebuild_tray_menu(platform::AppHandle& app) {
  if (!app.state.try_get<TrayAgendaState>()) return fail("Tray menu state is unavailable");
  // Building cannot fail here, so looking the icon up first changes no
  // answer.
  auto icon = app.state.try_get<MainTrayIcon>();
  if (!icon) return fail("Main tray icon is unavailable");
  return icon->tray->set_menu(build_tray_menu(app, icon->version));
}

void relabel_tray_menu(platform::AppHandle& app) {
  if (auto rebuilt = rebuild_tray_menu(app); !rebuilt)
    QL_WARN("[Tray]", "Failed to refresh menu labels: {}", rebuilt.error().message);
}

}  // namespace ql::meeting
