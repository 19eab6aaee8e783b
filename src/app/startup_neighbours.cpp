#include "app/startup_neighbours.hpp"

#include "app/managed_states.hpp"
#include "app/process_signals.hpp"
#include "app/settings_values.hpp"
#include "app/tray_handlers.hpp"
#include "cloud/environment_settings.hpp"
#include "core/logger.hpp"
#include "platform/tray.hpp"
#include "window/dashboard_navigation.hpp"
#include "window/main_bar.hpp"
#include "window/presenters.hpp"
#include "window/recovery_window.hpp"
#include "window/settings_navigation.hpp"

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

void emit_or_log(platform::AppHandle& app, std::string_view name, const nlohmann::json& payload) {
  if (auto sent = app.events.emit(name, payload); !sent)
    QL_WARN("[Tray]", "Failed to emit {}: {}", name, sent.error().message);
}

// Stores the navigation for a dashboard that is not open yet, shows the
// dashboard and tells it where to go.
Task<void> open_dashboard_on_tab(platform::AppHandle app, nlohmann::json navigation) {
  if (auto pending = app.state.try_get<window::PendingDashboardNavigation>()) {
    auto slot = co_await pending->slot.lock();
    *slot = navigation;
  }
  (void)window::show_dashboard_window(app);
  emit_or_log(app, "navigate-dashboard", navigation);
}

// Built outside the coroutines: a braced JSON literal kept across a
// suspension point trips GCC 12.
nlohmann::json dashboard_tab(std::string_view tab) { return {{"tab", tab}}; }
nlohmann::json about_tab_checking_updates() { return {{"tab", "about"}, {"checkUpdates", true}}; }

void reveal_recorder(platform::AppHandle& app) {
  if (auto shown = app.shell.show("main"); !shown)
    QL_WARN("[Tray]", "Failed to reveal recorder before starting: {}", shown.error().message);
}

void dispatch_tray_start_recording(platform::AppHandle& app) {
  if (auto sent = app.events.emit("tray-start-recording", nullptr); !sent)
    QL_WARN("[Tray]", "Failed to dispatch start recording: {}", sent.error().message);
}

Task<void> run_tray_task(platform::AppHandle app, TrayTask task) {
  switch (task) {
    case TrayTask::Home:
      co_await open_dashboard_on_tab(app, dashboard_tab("home"));
      break;
    case TrayTask::Recordings:
      co_await open_dashboard_on_tab(app, dashboard_tab("recordings"));
      break;
    // The target is also left in the pending slot: a dashboard that this
    // opens is still loading when the event goes out and takes it at mount;
    // one already open handles the event and clears the slot.
    case TrayTask::Settings:
      window::pending_settings_navigation().put({});
      (void)window::show_dashboard_window(app);
      emit_or_log(app, "open-settings-modal", nullptr);
      break;
    case TrayTask::CheckUpdates:
      window::pending_settings_navigation().put({.tab = "about", .setting_id = std::nullopt});
      (void)window::show_dashboard_window(app);
      co_await sleep_for(app.runtime.clock(), std::chrono::milliseconds(100));
      emit_or_log(app, "open-settings-modal", about_tab_checking_updates());
      break;
    case TrayTask::Dictation:
      if (auto shown = window::ensure_dictation_window(app); !shown)
        QL_WARN("[Tray]", "Failed to show the dictation window: {}", shown.error().message);
      break;
    case TrayTask::StartRecording:
      reveal_recorder(app);
      co_await sleep_for(app.runtime.clock(), std::chrono::milliseconds(75));
      dispatch_tray_start_recording(app);
      break;
  }
}

// A state for the display observer until it exists.
struct ScreenObserverStandIn {};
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

Result<void> StandInNeighbours::setup_window_positioning(platform::AppHandle& app) {
  return window::setup_window_positioning(app);
}

void StandInNeighbours::spawn_open_dashboard_on_launch(platform::AppHandle& app) {
  spawn_detached(
      app.runtime.executor(),
      [app]() mutable -> Task<void> {
        (void)window::show_dashboard_window(app);
        co_return;
      },
      "open_dashboard_on_launch");
}

Result<void> StandInNeighbours::present_recovery_window(platform::AppHandle& app) {
  return window::present_recovery_window(app);
}

Result<void> StandInNeighbours::restore_main_window_after_safe_mode(platform::AppHandle& app) {
  return window::restore_main_window_after_safe_mode(app);
}

void StandInNeighbours::init_screen_observer(platform::AppHandle& app) {
  app.state.manage(std::make_shared<ScreenObserverStandIn>());
}

Result<void> StandInNeighbours::relabel_tray_menu(platform::AppHandle& app) {
  auto tray = app.state.try_get<platform::Tray>();
  if (!tray) return fail("no tray facility");
  return tray->set_menu(stand_in_tray_menu());
}

void StandInNeighbours::spawn_tray_task(platform::AppHandle& app, TrayTask task) {
  spawn_detached(app.runtime.executor(), run_tray_task(app, task), "tray_task");
}

void StandInNeighbours::init_engine_upgrade(platform::AppHandle&) {}
void StandInNeighbours::spawn_periodic_audio_cleanup(platform::AppHandle&) {}

void StandInNeighbours::build_sdk_bridge(platform::AppHandle& app) {
  app.state.manage(std::make_shared<SdkBridgeStandIn>());
}

void StandInNeighbours::start_hotkey_listener(platform::AppHandle&) {}
void StandInNeighbours::start_frontmost_app_tracker(platform::AppHandle&) {}

}  // namespace ql::app
