/*
 * Connects start-up and the tray to the window layer, the cloud transport and the platform's tray,
 * mostly by forwarding each call. Tray creation fetches the registered tray, gives it a fixed menu
 * and routes its events to the shared handlers with this object as their target. Relabelling
 * depends on that creation having succeeded, since it uses the weak reference stored then. Longer
 * window jobs are spawned on the window runtime's executor and not awaited, and several hooks are
 * empty.
 */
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
  // Used at creation and again by relabel_tray_menu(), so relabelling here restores these same
  // fixed labels whatever the current state.
  return {{"show_dashboard", "Open Dashboard"},  {"start_recording", "Start Recording"},
          {"recordings", "Recordings"},          {"dictation", "Dictation Bar"},
          {"toggle_window", "Show/Hide Window"}, {"close_window", "Close Window"},
          {"settings", "Settings"},              {"check_updates", "Check for Updates"},
          {"restart", "Restart"},                {"quit", "Quit Completely"}};
}

// The task a tray item starts.
Task<void> tray_task_body(const window::WindowServices& window, TrayTask task) {
  // A plain function, not a coroutine: it picks the window layer's task and returns it for the
  // caller to spawn. There is no default case, and reaching std::unreachable() is undefined
  // behaviour, so a new TrayTask value needs its own case here.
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

}  // namespace

void StandInNeighbours::load_calendar_disconnected_flag() {
  auto stored = read_settings_value(app_.settings, "calendar_disconnected");
  if (!stored) QL_WARN("[Calendar]", "Failed to load settings store for disconnect flag: {}", stored.error().message);
  // The checks run left to right, so each guards the next. A read error, a missing value or a
  // non-boolean such as the text "true" all store false, meaning not disconnected.
  calendar_disconnected().store(stored && *stored && (*stored)->is_boolean() && (*stored)->get<bool>());
}

Result<void> StandInNeighbours::create_system_tray(platform::AppHandle& app, bool) {
  auto tray = app.state.try_get<platform::Tray>();
  if (!tray) return fail("no tray facility");
  platform::TrayOptions options;
  options.id = "main_tray";
  options.tooltip = "Quillory Dozovoza";
  options.menu = stand_in_tray_menu();
  // Both handlers capture `this`, so this object has to outlive the tray's delivery of events.
  options.on_menu = [this](const platform::TrayMenuEvent& e) { handle_tray_menu_event(app_, *this, e); };
  options.on_icon = [this](const platform::TrayIconEvent& e) { handle_tray_icon_event(*this, e); };
  QL_TRY(tray->create(std::move(options)));
  {
    // Recorded only once create() has succeeded, so relabel_tray_menu() does not reach a tray that
    // was never set up.
    std::lock_guard lock(tray_mutex_);
    tray_ = tray;
  }
  QL_INFO("[Tray]", "System tray created successfully");
  return {};
}

void StandInNeighbours::start_tray_agenda() {}

void StandInNeighbours::set_local_api_base_override(std::optional<std::string> base) {
  cloud::apply_stored_local_api_base(base);
}

Result<void> StandInNeighbours::setup_window_positioning() { return window::setup_window_positioning(window_); }

void StandInNeighbours::spawn_open_dashboard_on_launch() {
  spawn_detached(window_.runtime.executor(), window::open_dashboard_on_launch(window_), "open_dashboard_on_launch");
}

Result<void> StandInNeighbours::present_recovery_window() { return window::present_recovery_window(window_.shell); }

Result<void> StandInNeighbours::restore_main_window_after_safe_mode() {
  return window::restore_main_window_after_safe_mode(window_);
}

void StandInNeighbours::init_screen_observer(platform::AppHandle& app) {
  // Kept by the registry until shut-down; a second observer is dropped at
  // once, which stops its polling.
  app.state.manage(window::init_screen_observer(window_));
}

Result<void> StandInNeighbours::relabel_tray_menu() {
  std::shared_ptr<platform::Tray> tray;
  {
    // The lock covers only the copy. The shared pointer then keeps the tray alive through
    // set_menu(), which runs without the mutex held. It is empty before creation and after the
    // tray has been destroyed, and both cases report the same error.
    std::lock_guard lock(tray_mutex_);
    tray = tray_.lock();
  }
  if (!tray) return fail("no tray facility");
  return tray->set_menu(stand_in_tray_menu());
}

void StandInNeighbours::spawn_tray_task(TrayTask task) {
  // Returns without waiting, so the caller learns nothing of the task's outcome.
  spawn_detached(window_.runtime.executor(), tray_task_body(window_, task), "tray_task");
}

void StandInNeighbours::init_engine_upgrade(platform::AppHandle&) {}
void StandInNeighbours::spawn_periodic_audio_cleanup(platform::AppHandle&) {}
void StandInNeighbours::build_sdk_bridge() {}
void StandInNeighbours::start_hotkey_listener(platform::AppHandle&) {}
void StandInNeighbours::start_frontmost_app_tracker(platform::AppHandle&) {}

}  // namespace ql::app
