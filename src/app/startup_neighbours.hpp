#pragma once
// The services of other subsystems that start-up and the tray call: the
// tray and its agenda, window placement and the dashboard, the recovery
// window, the display observer, the speech-engine upgrade, the audio
// clean-up, the outside SDK bridge, the hot-key listener and the
// front-most-application tracker. Start-up reaches them through this one
// interface; StandInNeighbours does what can be done before those
// subsystems exist, and each subsystem replaces its own part.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_services.hpp"
#include "core/error.hpp"
#include "platform/app_handle.hpp"
#include "platform/tray.hpp"
#include "window/window_services.hpp"

namespace ql::app {

// The small tasks the tray's items start.
enum class TrayTask {
  Home,            // dashboard on its home tab
  Recordings,      // dashboard on its recordings tab
  Settings,        // dashboard, then the settings dialog
  CheckUpdates,    // dashboard, then the about tab checking for updates
  Dictation,       // the dictation bar
  StartRecording,  // reveal the recorder, then start recording
  StopRecording,   // stop the recording in progress
};

class StartupNeighbours {
 public:
  virtual ~StartupNeighbours() = default;

  // The methods that take the handle are the wiring: they put what they
  // make under management in the state registry, or hand the handle on to
  // subsystems that take it. The others use the services the neighbours
  // were built with.

  // Meeting detection: the stored calendar connection flag; the tray icon
  // with its menu, bound to the tray handlers (an error ends start-up); the
  // tray agenda of upcoming meetings.
  virtual void load_calendar_disconnected_flag() = 0;
  virtual Result<void> create_system_tray(platform::AppHandle& app, bool normal) = 0;
  virtual void start_tray_agenda() = 0;

  // Cloud transport: the local API base override from the stored
  // "local_api_base" (nullopt clears it).
  virtual void set_local_api_base_override(std::optional<std::string> base) = 0;

  // Windows: the stored window style applied to "main"; the dashboard
  // opened at launch (a task; returns at once); the safe-mode recovery
  // card and the bar's shape given back after it; display-change observation (puts its state under management);
  // the tray's labels; showing or creating the dashboard; the tray tasks.
  virtual Result<void> setup_window_positioning() = 0;
  virtual void spawn_open_dashboard_on_launch() = 0;
  virtual Result<void> present_recovery_window() = 0;
  virtual Result<void> restore_main_window_after_safe_mode() = 0;
  virtual void init_screen_observer(platform::AppHandle& app) = 0;
  virtual Result<void> relabel_tray_menu() = 0;
  virtual void spawn_tray_task(TrayTask task) = 0;

  // Speech models: resumes a pending background engine upgrade.
  virtual void init_engine_upgrade(platform::AppHandle& app) = 0;
  // Summaries: the periodic audio clean-up task (returns at once).
  virtual void spawn_periodic_audio_cleanup(platform::AppHandle& app) = 0;
  // The outside SDK bridge, built (not started) for meeting detection.
  virtual void build_sdk_bridge() = 0;

  // Dictation: the hot-key listener thread and the front-most tracker.
  virtual void start_hotkey_listener(platform::AppHandle& app) = 0;
  virtual void start_frontmost_app_tracker(platform::AppHandle& app) = 0;
};

// What can be done before the owning subsystems land: the tray is created
// on the registered platform::Tray with its menu and handlers; the windows,
// the tray's tasks and the display observer are the window layer's
// (placement, presenters, recovery card, tray_actions.hpp,
// screen_observer.hpp); the local API base override is the cloud
// transport's own; the rest does nothing. The window layer's parts come
// from its services record, the tray's handlers get the start-up record.
// Safe for concurrent use.
class StandInNeighbours : public StartupNeighbours {
 public:
  StandInNeighbours(window::WindowServices window, AppServices app)
      : window_(std::move(window)), app_(std::move(app)) {}

  void load_calendar_disconnected_flag() override;
  Result<void> create_system_tray(platform::AppHandle& app, bool normal) override;
  void start_tray_agenda() override;
  void set_local_api_base_override(std::optional<std::string> base) override;
  Result<void> setup_window_positioning() override;
  void spawn_open_dashboard_on_launch() override;
  Result<void> present_recovery_window() override;
  Result<void> restore_main_window_after_safe_mode() override;
  void init_screen_observer(platform::AppHandle& app) override;
  Result<void> relabel_tray_menu() override;
  void spawn_tray_task(TrayTask task) override;
  void init_engine_upgrade(platform::AppHandle& app) override;
  void spawn_periodic_audio_cleanup(platform::AppHandle& app) override;
  void build_sdk_bridge() override;
  void start_hotkey_listener(platform::AppHandle& app) override;
  void start_frontmost_app_tracker(platform::AppHandle& app) override;

 protected:
  const window::WindowServices& window_services() const { return window_; }
  const AppServices& app_services() const { return app_; }

 private:
  window::WindowServices window_;
  AppServices app_;
  // The tray created here (not kept alive by it), for its relabelling.
  mutable std::mutex tray_mutex_;
  std::weak_ptr<platform::Tray> tray_;
};

}  // namespace ql::app
