#include "app/startup_neighbours.hpp"

#include <utility>

#include "app/managed_states.hpp"
#include "app/process_signals.hpp"
#include "app/settings_values.hpp"
#include "app/tray_handlers.hpp"
#include "cloud/environment_settings.hpp"
#include "core/logger.hpp"
#include "platform/tray.hpp"
#include "window/main_bar.hpp"
#include "window/recovery_window.hpp"
#include "window/screen_observer.hpp"
#include "window/tray_actions.hpp"

namespace ql::app {
namespace {

// The tray menu until the windows subsystem labels it from the current state.
std::vector<platform::TrayMenuItem> stand_in_tray_menu() {
  return {{"show_dashboard", "Open Dashboard"},  {"start_recording", "Start Recording"},
          {"recordings", "Recordings"},          {"dictation", "Dictation Bar"},
          {"toggle_window", "Show/Hide Window"}, {"close_window", "Close Window"},
          {"settings", "Settings"},              {"check_updates", "Check for Updates"},
          {"restart", "Restart"},                {"quit", "Quit Completely"}};
}

// The task a tray item starts.
Task<void> tray_task_body(const window::WindowServices& window, TrayTask task) {
  switch (task) {
    case TrayTask::Home:
      return window::tray_show_dashboard(window);
    case TrayTask::Recordings:
      return window::tray_open_recordings(window);
    case TrayTask::Settings:
      return window::tray_open_settings(window);
    case TrayTask::CheckUpdates:
      return window::tray_check_updates(window);
    case TrayTask::Dictation:
      return window::tray_toggle_dictation(window);
    case TrayTask::StartRecording:
      return window::tray_start_recording(window);
    case TrayTask::StopRecording:
      return window::tray_stop_recording(window);
  }
  std::unreachable();
}

// The outside SDK bridge's state until the bridge exists.
struct SdkBridgeStandIn {};

}  // namespace

void StandInNeighbours::load_calendar_disconnected_flag(platform::AppHandle& app) {
  auto stored = read_settings_value(app, "calendar_disconnected");
  if (!stored) QL_WARN("[Calendar]", "Failed to load settings store for disconnect flag: {}", stored.error().message);
  calendar_disconnected().store(stored && *stored && (*stored)->is_boolean() && (*stored)->get<bool>());
}

Result<void> StandInNeighbours::create_system_tray(platform::AppHandle& app, bool) {
  auto tray = app.state.try_get<platform::Tray>();
  if (!tray) return fail("no tray facility");
  platform::TrayOptions options;
  options.id = "main_tray";
  options.tooltip = "Quillory Dozovoza";
  options.menu = stand_in_tray_menu();
  options.on_menu = [this, app](const platform::TrayMenuEvent& e) mutable { handle_tray_menu_event(app, *this, e); };
  options.on_icon = [this, app](const platform::TrayIconEvent& e) mutable { handle_tray_icon_event(app, *this, e); };
  QL_TRY(tray->create(std::move(options)));
  QL_INFO("[Tray]", "System tray created successfully");
  return {};
}

void StandInNeighbours::start_tray_agenda(platform::AppHandle&) {}

void StandInNeighbours::set_local_api_base_override(std::optional<std::string> base) {
  cloud::apply_stored_local_api_base(base);
}

Result<void> StandInNeighbours::setup_window_positioning(platform::AppHandle&) {
  return window::setup_window_positioning(window_);
}

void StandInNeighbours::spawn_open_dashboard_on_launch(platform::AppHandle&) {
  spawn_detached(window_.runtime.executor(), window::open_dashboard_on_launch(window_), "open_dashboard_on_launch");
}

Result<void> StandInNeighbours::present_recovery_window(platform::AppHandle&) {
  return window::present_recovery_window(window_.shell);
}

Result<void> StandInNeighbours::restore_main_window_after_safe_mode(platform::AppHandle&) {
  return window::restore_main_window_after_safe_mode(window_);
}

void StandInNeighbours::init_screen_observer(platform::AppHandle& app) {
  // Kept by the registry until shut-down; a second observer is dropped at
  // once, which stops its polling.
  app.state.manage(window::init_screen_observer(window_));
}

Result<void> StandInNeighbours::relabel_tray_menu(platform::AppHandle& app) {
  auto tray = app.state.try_get<platform::Tray>();
  if (!tray) return fail("no tray facility");
  return tray->set_menu(stand_in_tray_menu());
}

void StandInNeighbours::spawn_tray_task(platform::AppHandle&, TrayTask task) {
  spawn_detached(window_.runtime.executor(), tray_task_body(window_, task), "tray_task");
}

void StandInNeighbours::init_engine_upgrade(platform::AppHandle&) {}
void StandInNeighbours::spawn_periodic_audio_cleanup(platform::AppHandle&) {}

void StandInNeighbours::build_sdk_bridge(platform::AppHandle& app) {
  app.state.manage(std::make_shared<SdkBridgeStandIn>());
}

void StandInNeighbours::start_hotkey_listener(platform::AppHandle&) {}
void StandInNeighbours::start_frontmost_app_tracker(platform::AppHandle&) {}

}  // namespace ql::app
