#include "app/setup_app.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "app/conversion_leftovers.hpp"
#include "app/write_leftovers.hpp"
#include "app/library_upkeep.hpp"
#include "app/hotkey_callback.hpp"
#include "app/interrupted_recordings.hpp"
#include "app/launch_at_login.hpp"
#include "app/managed_states.hpp"
#include "app/settings_values.hpp"
#include "app/startup_health.hpp"
#include "core/logger.hpp"
#include "core/unavailable_state.hpp"
#include "db/fts_rebuild.hpp"
#include "db/maintenance_tasks.hpp"
#include "db/unopened_library.hpp"
#include "platform/tray.hpp"
#include "recordings/recording_activity.hpp"

namespace ql::app {
namespace {

constexpr const char* kSetupSettingsFile = "settings.json";

bool has_argument(const std::vector<std::string>& args, std::string_view wanted) {
  return std::find(args.begin(), args.end(), wanted) != args.end();
}

// The health record a test (or an earlier part of the program) put under
// management or in the slot, else a new one; it ends in both.
std::shared_ptr<StartupHealth> startup_health_for(StateRegistry& registry, const SetupOptions& options) {
  ServiceSlot<StartupHealth>& slot = *options.services->startup_health;
  auto health = registry.try_get<StartupHealth>();
  if (!health) health = slot.get();
  if (!health) {
    StartupNeighbours* neighbours = options.neighbours;
    health = std::make_shared<StartupHealth>(StartupHealthOptions{
        options.running_version, [neighbours] { return neighbours->restore_main_window_after_safe_mode(); }});
  }
  registry.manage(health);
  slot.fill(health);
  return health;
}

// Step 8: the dashboard opens at launch once onboarding is complete (the
// JSON value true, nothing else), unless started "--minimized".
bool onboarding_completed(SettingsStores& settings) {
  auto store = open_app_settings_file(settings, kSetupSettingsFile);
  if (!store) return false;
  auto onboarding = (*store)->get("onboarding");
  if (!onboarding || !onboarding->is_object()) return false;
  auto completed = onboarding->find("completed");
  return completed != onboarding->end() && completed->is_boolean() && completed->get<bool>();
}

// Besides a completed onboarding without "--minimized": a start before
// onboarding is completed opens the dashboard too, for the onboarding
// window and the bar's controls do not exist yet and the bar alone shows
// nothing; and where the desktop shows no tray icons the tray is no way in,
// so the dashboard opens even when "--minimized" asked for the tray.
bool dashboard_wanted_at_launch(platform::AppHandle& app, const std::vector<std::string>& args) {
  if (!onboarding_completed(app.settings)) return true;
  if (!has_argument(args, kMinimizedArg)) return true;
  auto tray = app.state.try_get<platform::Tray>();
  if (tray && tray->host_available()) return false;
  QL_WARN("[Tray]", "The desktop shows no tray icons: opening the dashboard instead of starting in the tray");
  return true;
}

}  // namespace

Result<void> setup_app(platform::AppHandle& app, const SetupOptions& options) {
  StartupNeighbours& neighbours = *options.neighbours;
  const AppServices& services = *options.services;
  const auto step = [&](int n) {
    if (options.on_step) options.on_step(n);
  };
  auto health = startup_health_for(app.state, options);
  // Under management for the program's shut-down, which stops them.
  const std::shared_ptr<BackgroundTasks>& tasks = services.background_tasks;
  app.state.manage(tasks);

  step(1);
  const StartupMode mode = health->begin_startup_tracking(app.settings, app.runtime.clock());
  const bool normal = mode.is_normal();
  bool skip_dashboard = !normal;
  // Safe mode leaves the library and the services closed on purpose: a
  // command that needs them says why it cannot run.
  if (!normal) app.state.answer_unmanaged_with(std::string(kSafeModeUnavailableText));

  step(2);
  log::configure_logging_from_settings(app.settings);

  step(3);
  if (smoke_check_requested(options.args)) {
    QL_TRY(start_smoke_check_thread(services, health, options.smoke_exits));
    skip_dashboard = true;
  }

  step(4);
  neighbours.load_calendar_disconnected_flag();

  if (normal) {
    step(5);
    if (auto applied = apply_launch_at_login_default(services); !applied)
      QL_WARN("", "[AutoLaunch] Failed to initialize launch-at-login default: {}", applied.error().message);
  }

  step(6);
  if (auto store = open_app_settings_file(app.settings, kSetupSettingsFile)) {
    auto base = (*store)->get("local_api_base");
    neighbours.set_local_api_base_override(base && base->is_string() ? std::optional(base->get<std::string>())
                                                                     : std::nullopt);
  }

  step(7);
  if (auto positioned = neighbours.setup_window_positioning(); !positioned)
    QL_ERROR("", "Failed to setup window positioning: {}", positioned.error().message);

  if (!skip_dashboard) {
    step(8);
    if (dashboard_wanted_at_launch(app, options.args)) neighbours.spawn_open_dashboard_on_launch();
  }

  step(9);
  AppState state = load_app_state(app, options.app_state);

  if (normal) {
    step(10);
    if (auto database = db::init_database(app.runtime, app.settings, options.database)) {
      app.state.manage(database);
      if (options.database_slot) options.database_slot->fill(app.state.try_get<db::Database>());
      tasks->add(spawn(app.runtime.executor(), db::run_wal_checkpoint_task(*database)));
      tasks->add(spawn(app.runtime.executor(), db::run_auto_delete_cleanup(app.settings, *database)));
      tasks->add(spawn(app.runtime.executor(), db::run_fts_prefix_rebuild(*database)));
    } else {
      // The file stays as it is; every command that needs the library,
      // and so every library page, says what happened and what to do.
      app.state.manage(std::make_shared<UnavailableState<db::Database>>(
          UnavailableState<db::Database>{db::unopened_library_text(db::database_path() / db::kDatabaseFileName)}));
    }
  }

  step(11);
  if (state.menu_bar_mode->get_blocking() && app.shell.has_window("main")) {
    (void)app.shell.hide("main");
    QL_INFO("", "[Tray] Menu bar mode enabled, hiding main window on startup");
  }

  step(12);
  if (state.hide_dock_icon->get_blocking())
    QL_INFO("", "[DockIcon] Dock icon hidden on startup (menu bar only mode)");

  step(13);
  manage_app_state(app.state, std::move(state));
  services.app_state->fill(app.state.try_get<SharedAppState>());
  if (options.app_state_slot) options.app_state_slot->fill(app.state.try_get<SharedAppState>());

  if (normal) {
    step(14);
    neighbours.init_engine_upgrade(app);
  }

  step(15);
  app.state.manage(new_dedup_set());
  // Claimed by the work that runs on a recording (post-processing,
  // re-transcription, uploads); the library will not archive or delete a
  // claimed recording.
  app.state.manage(std::make_shared<recordings::RecordingActivity>());

  if (normal) {
    step(16);
    neighbours.spawn_periodic_audio_cleanup(app);
    // What conversions killed in an earlier run left in the recordings'
    // folders; anything this run converts is newer than this moment.
    tasks->add(
        spawn(app.runtime.executor(),
              remove_conversion_leftovers(app.runtime, app.settings, std::filesystem::file_time_type::clock::now())));
    // The same for atomic writes a kill cut between writing and renaming.
    tasks->add(spawn(app.runtime.executor(), remove_write_leftovers_at_start(
                                                 app.runtime, app.settings, std::filesystem::file_time_type::clock::now())));
    // What an earlier run was killed in (folder moves, recordings, merges
    // and splits) is settled, and rows whose folders were moved by hand
    // name them again. A recording or an edit of this run starts later
    // than this moment.
    tasks->add(spawn(app.runtime.executor(), library_upkeep_at_start(services, app.state.try_get<db::Database>(),
                                                                     app.runtime.clock().system_now(),
                                                                     std::filesystem::file_time_type::clock::now())));
  }

  step(17);
  app.state.manage(std::make_shared<recording_core::PendingFailureToasts>());
  app.state.manage(std::make_shared<SignInState>());

  step(18);
  neighbours.build_sdk_bridge();

  step(19);
  QL_TRY(neighbours.create_system_tray(app, normal));

  if (!normal) {
    step(20);
    if (auto presented = neighbours.present_recovery_window(); !presented)
      QL_ERROR("", "[SafeMode] Failed to present recovery window: {}", presented.error().message);
    health->mark_safe_mode_presented(app.settings);
    return {};
  }

  step(21);
  neighbours.start_tray_agenda();

  step(22);
  neighbours.init_screen_observer(app);
  QL_INFO("", "[ScreenObserver] Display change monitoring initialized");

  step(23);
  if (auto store = open_app_settings_file(app.settings, kSetupSettingsFile)) {
    if (auto key = (*store)->get("dictation_hotkey"); key && key->is_string())
      (void)set_hotkey_from_name(key->get<std::string>());
    auto enabled = (*store)->get("dictation_hotkey_enabled");
    set_hotkey_enabled_flag(enabled && enabled->is_boolean() ? enabled->get<bool>() : true);
  }

  step(24);
  neighbours.start_hotkey_listener(app);

  step(25);
  neighbours.start_frontmost_app_tracker(app);

  step(26);
  tasks->add(spawn(app.runtime.executor(), mark_healthy_after_delay(app.runtime.clock(), app.settings, health)));

  step(27);
  return {};
}

}  // namespace ql::app
