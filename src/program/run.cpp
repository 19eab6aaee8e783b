#include "program/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <expected>
#include <optional>
#include <thread>

#include "app/app_state.hpp"
#include "app/background_tasks.hpp"
#include "app/loopback_bridge.hpp"
#include "app/managed_states.hpp"
#include "app/media_playback_scope.hpp"
#include "app/media_server.hpp"
#include "app/setup_app.hpp"
#include "app/startup_health.hpp"
#include "audio/audio_devices.hpp"
#include "audio/mic_reinit.hpp"
#include "audio/warm_mic.hpp"
#include "capture_coordination/claim_token_store.hpp"
#include "commands/dispatch.hpp"
#include "commands/reply_limits.hpp"
#include "config/application_context.hpp"
#include "config/assets.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "db/database.hpp"
#include "models/model_sources.hpp"
#include "models/test_session.hpp"
#include "notion/notion_config.hpp"
#include "platform/linux/gtk_desktop_services.hpp"
#include "platform/linux/libsecret_credential_store.hpp"
#include "platform/linux/unix_single_instance.hpp"
#include "platform/linux/webkit_shell.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "platform/os_information.hpp"
#include "platform/page_window.hpp"
#include "platform/sim/sim_clipboard.hpp"
#include "platform/sim/sim_desktop_windows.hpp"
#include "platform/sim/sim_global_key_hook.hpp"
#include "platform/sim/sim_shell.hpp"
#include "platform/sim/sim_tray.hpp"
#include "platform/updater.hpp"
#include "program/build_info.hpp"
#include "program/configuration_thread.hpp"
#include "program/front_end_sink.hpp"
#include "program/host_shell.hpp"
#include "program/information_arguments.hpp"
#include "program/local_transcription.hpp"
#include "program/loop_end.hpp"
#include "program/program_neighbours.hpp"
#include "program/private_files.hpp"
#include "program/program_output.hpp"
#include "program/program_services.hpp"
#include "program/second_starts.hpp"
#include "program/shutdown.hpp"
#include "program/sign_in_services.hpp"
#include "program/terminal_tray.hpp"
#include "program/test_bridge.hpp"
#include "program/test_facilities.hpp"
#include "program/tray_icon.hpp"
#include "providers/api_keys.hpp"
#include "recording_core/capture_lifecycle.hpp"
#include "recordings/storage_preferences.hpp"
#include "screen_recording/screen_recorder.hpp"
#include "updater/embedded_changelog.hpp"
#include "updater/update_service.hpp"
#include "upload/upload_recovery_store.hpp"
#include "window/window_specs.hpp"

namespace ql::program {
namespace {

constexpr int kFatalExitCode = 101;
// Starts the loopback test bridge. A test facility: never on by default.
// It runs on the simulated shell (virtual windows, no display needed).
constexpr std::string_view kTestBridgeArg = "--test-bridge";
// Runs on the simulated shell instead of real windows: window operations
// and events are printed, tray items typed on standard input.
constexpr std::string_view kHeadlessArg = "--headless";
// Records from the simulated sound machine (a silent microphone, speakers
// that play nothing) instead of the sound server: for tests and
// demonstrations. Without it and without a sound server there is no
// microphone.
constexpr std::string_view kSimulatedAudioArg = "--simulated-audio";
constexpr int kNoDisplayExitCode = 2;

// Once the program has said it exits, what is left of its teardown (the
// runtime's threads, the objects of the run) has this long; a thread still
// stuck in a blocking call past it (a write to a disk that stays full, say)
// must not keep the process alive after the user was told it ended.
constexpr std::chrono::seconds kTeardownAfterExitLimit{5};

void end_after_teardown_limit(int code) {
  std::thread([code] {
    std::this_thread::sleep_for(kTeardownAfterExitLimit);
    if (auto* logger = log::logger()) logger->flush();
    std::fflush(nullptr);
    ::_exit(code);
  }).detach();
}

struct RunOutcome {
  int code = 0;
  bool restart = false;
};

bool has_arg(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), flag) != args.end();
}

// Lets the "asset" scheme serve the media below the recordings roots.
void allow_recordings_roots(config::AssetScope& scope, SettingsStores& stores) {
  if (auto prefs = recordings::load_storage_preferences(stores)) {
    scope.set_roots(recordings::media_roots(*prefs));
  } else if (auto root = recordings::default_recordings_root()) {
    scope.allow_root(*root);
  }
}

// Opens the simulated shell, or the pages' media route (before the windows
// that are told its address) and the real windows. Returns the exit code
// when the windows cannot be had.
std::optional<int> open_host_shell(bool headless, Runtime& runtime, EventBus& events,
                                   const std::shared_ptr<config::AssetScope>& asset_scope,
                                   const std::shared_ptr<platform::XdgOpener>& opener,
                                   const std::shared_ptr<platform::LibnotifyNotifications>& notifications,
                                   std::unique_ptr<app::MediaServer>& media_server, HostShell& host) {
  if (headless) {
    host.sim = std::make_unique<platform::SimShell>();
    return std::nullopt;
  }
  media_server = std::make_unique<app::MediaServer>(
      runtime, app::MediaServerOptions{.scope = asset_scope, .page_origin = std::string(platform::kWebKitPageOrigin)});
  if (auto port = media_server->start(); !port) {
    std::fprintf(stderr, "The media route cannot listen: %s\n", port.error().message.c_str());
    return kFatalExitCode;
  }
  auto started = start_web_shell(runtime, events, {*media_server, asset_scope, opener, notifications});
  if (!started) {
    std::fprintf(stderr, "The windows cannot be opened: %s\n", started.error().message.c_str());
    return kNoDisplayExitCode;
  }
  host.web = std::move(*started);
  return std::nullopt;
}

// The desktop's facilities: links, and on the desktop host dialogs and
// notifications (the simulated shell has neither), updates, the system's
// description, launch at login.
void manage_desktop_facilities(StateRegistry& registry, HostShell& host,
                               const std::shared_ptr<platform::XdgOpener>& opener,
                               const std::shared_ptr<platform::LibnotifyNotifications>& notifications) {
  registry.manage<platform::Opener>(opener);
  if (host.web) {
    registry.manage<platform::Notifications>(notifications);
    registry.manage<platform::Dialogs>(std::make_shared<platform::GtkDialogs>(host.web->ui_runner(), host.web->ui_window_finder()));
  }
  registry.manage<platform::UpdateInstaller>(std::make_shared<platform::PackageManagedInstaller>());
  registry.manage<platform::OsInformationSource>(std::make_shared<platform::LinuxOsInformation>());
  registry.manage<platform::LaunchAtLogin>(std::make_shared<platform::XdgAutostart>(platform::XdgAutostartOptions{
      .name = kAppIdentifier,
      .display_name = "Quillory Dozovoza",
      .installed_name = kInstalledProgramName,
      .arguments = {app::kMinimizedArg}}));
}

// The stores whose secrets live in the desktop's credential store.
struct SecretStores {
  std::shared_ptr<platform::LibsecretCredentialStore> credentials;
  std::shared_ptr<upload::UploadRecoveryStore> upload_recovery;
};

SecretStores manage_secret_stores(StateRegistry& registry, Runtime& runtime) {
  // The user's own API keys live in the desktop's Secret Service (never in a
  // file); without one running, saving a key says so. The sign-in tokens
  // are mirrored there, their file sealed with a key kept there.
  auto credentials = std::make_shared<platform::LibsecretCredentialStore>();
  registry.manage(
      std::make_shared<providers::ApiKeyStore>(providers::ApiKeyStoreOptions{credentials, runtime.clock_ptr(), {}}));
  manage_sign_in(registry, runtime, credentials);
  // The Notion export defaults: a file in the data folder, mirrored there.
  registry.manage(std::make_shared<notion::NotionConfigStore>(
      notion::NotionConfigStoreOptions{credentials, [] { return app_data_dir(); }}));
  // What an unfinished upload needs to resume its server session: one store
  // for the process, as its back-off and its one-at-a-time rule are the
  // process's. The periodic audio clean-up discards through it too.
  auto upload_recovery = std::make_shared<upload::UploadRecoveryStore>(
      upload::UploadRecoveryStoreOptions{credentials, runtime.clock_ptr(), [] { return data_home(); }});
  registry.manage(upload_recovery);
  registry.manage<recording_core::UploadRecoveryStore>(upload_recovery);
  // Capture claim tokens prove a lease like a bearer credential: kept there
  // too, never in the database.
  registry.manage(std::make_shared<capture_coordination::ClaimTokenStore>(credentials));
  return {std::move(credentials), std::move(upload_recovery)};
}

// The tray: the desktop's, or headless the simulated one, whose items are
// typed on standard input (returned for that).
std::shared_ptr<platform::SimTray> manage_tray(StateRegistry& registry, HostShell& host, Runtime& runtime) {
  if (host.sim) {
    auto sim_tray = std::make_shared<platform::SimTray>();
    registry.manage<platform::Tray>(sim_tray);
    return sim_tray;
  }
  const TrayIcon icon = tray_icon();
  registry.manage<platform::Tray>(
      std::make_shared<platform::AppIndicatorTray>(host.web->ui_runner(), runtime, icon.name, icon.folder));
  return nullptr;
}

// Dictation's hold on the desktop: the global hot-key, the front
// application, typing and the clipboard (X11; in a Wayland session what
// cannot work says so), or with the test bridge its simulated desktop, kept
// in `bridge_desktop`. They go into the services records.
platform::DesktopInput open_desktop_input(const HostShell& host, const std::vector<std::string>& args,
                                          std::unique_ptr<BridgeDesktop>& bridge_desktop) {
  if (host.web) return platform::open_desktop_input(platform::detect_display_session());
  if (!has_arg(args, kTestBridgeArg)) return {};
  bridge_desktop = std::make_unique<BridgeDesktop>();
  return bridge_desktop->input();
}

// The sound the program records from and what keeps it ready.
struct AudioParts {
  std::shared_ptr<std::weak_ptr<audio::AudioDevices>> warm_mic_devices;
  std::shared_ptr<audio::WarmMic> warm_mic;
  std::shared_ptr<audio::AudioDevices> devices;
};

// Audio from the user's sound server (or, when asked for, the simulated
// machine); the screen recorder's sound track comes from the same place,
// and the local transcription server goes beside them.
AudioParts manage_audio(platform::AppHandle& app, const std::vector<std::string>& args) {
  Runtime& runtime = app.runtime;
  StateRegistry& registry = app.state;
  AudioParts audio;
  // The dictation's warm microphone opens its device on the same host and
  // follows the microphone the user picks (the devices are set below,
  // before any command can start its owner).
  audio.warm_mic_devices = std::make_shared<std::weak_ptr<audio::AudioDevices>>();
  audio.warm_mic = std::make_shared<audio::WarmMic>(
      [warm_mic_devices = audio.warm_mic_devices]() -> Result<std::shared_ptr<platform::AudioHost>> {
        auto devices = warm_mic_devices->lock();
        if (!devices) return fail("The audio devices are not available");
        return devices->host();
      },
      runtime.clock_ptr());
  audio::MicrophoneSelectionHooks microphone_hooks;
  microphone_hooks.request_mic_reinit_for_selection = [&runtime] {
    audio::request_mic_reinit_for_selection(runtime.clock());
  };
  microphone_hooks.warm_mic_set_preferred_device = [weak = std::weak_ptr<audio::WarmMic>(audio.warm_mic)](
                                                       EventBus& events, const std::optional<std::string>& device) {
    if (auto mic = weak.lock()) mic->warm_mic_set_preferred_device(events, device);
  };
  if (has_arg(args, kSimulatedAudioArg)) {
    QL_WARN("[AUDIO]", "Recording from the simulated sound machine ({}): a silent microphone and speakers that "
            "play nothing", kSimulatedAudioArg);
    audio.devices = audio::make_audio_devices(audio::make_simulated_machine_audio(runtime), std::move(microphone_hooks));
  } else {
    audio.devices = audio::make_pulse_audio_devices(std::move(microphone_hooks));
  }
  registry.manage(audio.devices);
  *audio.warm_mic_devices = audio.devices;
  registry.manage(audio.warm_mic);
  registry.manage(std::make_shared<transcription::LocalTranscriptionService>(local_transcription_options(args, app)));
  registry.manage(screen_recording::make_linux_screen_recorder(runtime.clock(), [devices = audio.devices] {
    return devices->host();
  }));
  return audio;
}

// The loopback test bridge, only with its test flag: the front end in a
// browser page reaches this core through it. Not listening yet.
std::unique_ptr<app::LoopbackBridge> make_test_bridge(Runtime& runtime, const std::vector<std::string>& args,
                                                      const std::shared_ptr<config::AssetScope>& asset_scope) {
  if (!has_arg(args, kTestBridgeArg)) return nullptr;
  return std::make_unique<app::LoopbackBridge>(
      runtime, app::LoopbackBridgeOptions{
                   .assets = &config::embedded_assets(), .scope = asset_scope, .reply_limit = commands::reply_limit});
}

// 4. The services records and the command handler, before a command can
// ask for them; the setup step runs in 6.
ProgramServices manage_services_and_commands(platform::AppHandle& app, platform::DesktopInput desktop_input) {
  // The tasks and threads shut-down joins, made here rather than by the
  // setup step (which keeps the first one managed) so that dictation's
  // record can hold them.
  app.state.manage(std::make_shared<app::BackgroundTasks>());
  // The window layer's, meeting detection's and dictation's services.
  ProgramServices services = manage_program_services(app, std::move(desktop_input));
  app.state.manage(std::make_shared<commands::TestSessionStopper>(
      commands::TestSessionStopper{[record = services.models] { models::stop_test_session(*record); }}));
  commands::install_command_surface(app);
  return services;
}

// 5. The configuration, on its own thread; the exit code when it cannot be
// built.
std::expected<config::ApplicationContext, int> build_configuration() {
  auto context = build_context_on_own_thread();
  if (!context) {
    log::log_panic("unable to create thread with 8MiB stack");
    return std::unexpected(kFatalExitCode);
  }
  if (!*context) {
    std::fprintf(stderr, "The generated application context failed during creation: %s\n",
                 context->error().message.c_str());
    return std::unexpected(kFatalExitCode);
  }
  return std::move(**context);
}

// What the configuration gives the core: the program's own updater (the
// maker's download host, and the package signing key from the application
// configuration) and the media the pages may load.
void manage_configured_services(StateRegistry& registry, const config::ApplicationContext& context,
                                const std::shared_ptr<config::AssetScope>& asset_scope, SettingsStores& stores) {
  {
    updater::UpdateOptions update;
    update.public_key = context.config.updater.pubkey;
    update.current_version = kProgramVersion;
    update.download_folder = app_data_dir().value_or(std::filesystem::temp_directory_path()) / "updates";
    update.embedded_changelog = std::string(updater::kEmbeddedChangelog);
    registry.manage(std::make_shared<updater::UpdateService>(std::move(update)));
  }
  allow_recordings_roots(*asset_scope, stores);
  registry.manage(asset_scope);
  // The media commands grant what they hand to the front end through it.
  registry.manage<recordings::MediaPlaybackScope>(std::make_shared<app::AssetScopePlayback>(asset_scope));
}

// 6. The windows the configuration creates at start.
bool create_start_windows(HostShell& host, const config::ApplicationContext& context) {
  for (const auto& window : context.config.windows) {
    if (!window.create_at_start) continue;
    if (host.sim) {
      platform::SimWindow w;
      w.visible = window.visible;
      w.size = {static_cast<int>(window.inner_width), static_cast<int>(window.inner_height)};
      host.sim->add_window(window.label, w);
    } else if (auto created = host.web->create_window(window::configured_window_spec(window)); !created) {
      log::log_panic(fmt::format("creating the window {} failed: {}", window.label, created.error().message));
      return false;
    }
  }
  return true;
}

// 6. The setup step, then what fills the services records once it ran.
bool set_up_application(platform::AppHandle& app, app::SetupOptions& setup, const std::vector<std::string>& args,
                        const config::ApplicationContext& context, const ProgramServices& services,
                        ProgramNeighbours& neighbours, const std::shared_ptr<audio::AudioDevices>& audio_devices) {
  setup.args = args;
  setup.neighbours = &neighbours;
  setup.services = services.app;
  setup.running_version = context.config.version;
  // The session set-up the state machine drives: the capture run.
  add_recording_path_to_setup(setup, services.recording_path,
                              recording_core::capture_session_lifecycle_factory(
                                  services.recording_path.recording->core, audio_devices));
  // The folder back-fill loader joins setup.database once the storage
  // layout offers one.
  if (auto built = app::setup_app(app, setup); !built) {
    log::log_panic(fmt::format("building the application failed: {}", built.error().message));
    // What the setup step started before it failed ends as at any exit.
    shut_down_app(app, {});
    return false;
  }
  fill_feedback_services(app, *services.feedback);
  fill_capture_stream_services(app, *services.capture_streams);
  return true;
}

// The test bridge's hands into the simulated program: commands, page
// events, window operations and the harness's controls; then it listens,
// and the harness reads its address and per-run token from standard output.
bool start_test_bridge(app::LoopbackBridge& bridge, platform::AppHandle& app, HostShell& host,
                       const std::shared_ptr<platform::SimTray>& sim_tray, BridgeDesktop* desktop,
                       const ProgramServices& services, const config::ApplicationContext& context) {
  bridge.set_invoker([sim = host.sim.get()](std::string cmd, nlohmann::json a, std::string label) {
    return sim->invoke(cmd, platform::Payload(std::move(a)), label);
  });
  bridge.set_page_emit_handler([&events = app.events](const std::string& name, const EventBus::Payload& payload) {
    if (auto sent = events.emit(name, payload); !sent)
      QL_WARN("[TestBridge]", "A page's event was refused: {}", sent.error().message);
  });
  bridge.set_window_operation_handler(
      [sim = host.sim.get(), access = page_access()](const std::string& label, const nlohmann::ordered_json& m) {
        auto op = m.find("op");
        return platform::page_window_operation(*sim, label, op->get<std::string>(), m, access);
      });
  bridge.set_control_handler(
      [&app, sim = host.sim.get(), &sim_tray, desktop, models = services.models,
       policy = context.config.security.content_security_policy](const nlohmann::json& m) -> Result<nlohmann::json> {
        // The policy the app scheme serves every page with, for the harness
        // to compare with what the bridge serves.
        if (auto a = m.find("action"); a != m.end() && *a == "content_security_policy") return nlohmann::json(policy);
        return test_bridge_control(app, *sim, *sim_tray, *desktop, *models, m);
      });
  auto port = bridge.start();
  if (!port) {
    std::fprintf(stderr, "The test bridge cannot listen: %s\n", port.error().message.c_str());
    shut_down_app(app, {});
    return false;
  }
  print_line(fmt::format("[bridge] {} token {}", bridge.origin(), bridge.token()));
  return true;
}

// 7. The event loop, until a quit or a restart; headless, the tray is worked
// from the terminal meanwhile.
RunOutcome run_event_loop(LoopEnd& loop_end, const std::shared_ptr<platform::SimTray>& sim_tray) {
  RunOutcome outcome;
  std::optional<TerminalTray> terminal;
  if (sim_tray) terminal.emplace(sim_tray);
  std::tie(outcome.code, outcome.restart) = loop_end.wait();
  return outcome;
}

RunOutcome run_program(const std::vector<std::string>& args) {
  // 3.1 Single instance, before any toolkit: a later start hands over at
  // once, and never runs beside the first.
  SecondStarts second_starts;
  std::unique_ptr<platform::UnixSocketSingleInstance> single_instance;
  if (auto ended = claim_single_instance(args, second_starts, single_instance)) return {*ended, false};
  // Tests that start the program keep it from reaching past this machine,
  // not even a name lookup for the update check (test builds only).
  take_test_facilities_from_environment();

  const bool headless = has_arg(args, kHeadlessArg) || has_arg(args, kTestBridgeArg);
  if (!headless && !display_present()) {
    std::fprintf(stderr,
                 "Quillory Dozovoza needs a graphical display to open its windows, and none is set "
                 "(DISPLAY and WAYLAND_DISPLAY are empty). Start it from a desktop session, or pass %s "
                 "to run it on the simulated shell in this terminal.\n",
                 std::string(kHeadlessArg).c_str());
    return {kNoDisplayExitCode, false};
  }
  // 3. The shell's facilities, in their order. The event bus comes before
  // the runtime so that it outlives it: a task still suspended at exit is
  // destroyed with the runtime, and its listeners leave the bus then. The
  // listeners themselves are dropped here, before the state they capture.
  EventBus events;
  Runtime runtime;
  StateRegistry registry;
  struct ListenersEnd {
    EventBus& bus;
    ~ListenersEnd() { bus.clear(); }
  } listeners_end{events};
  SettingsStores stores;
  // What an earlier run left readable by others is the user's alone again.
  make_program_files_private(stores);
  auto asset_scope = std::make_shared<config::AssetScope>();
  auto opener = std::make_shared<platform::XdgOpener>();
  HostShell host;
  // One notification service for the core and the pages (through the shell).
  auto notifications = std::make_shared<platform::LibnotifyNotifications>("Quillory Dozovoza");
  std::unique_ptr<app::MediaServer> media_server;
  if (auto failed = open_host_shell(headless, runtime, events, asset_scope, opener, notifications, media_server, host))
    return {*failed, false};
  platform::Shell& shell = host.get();
  platform::AppHandle app{runtime, shell, registry, events, stores};
  // No later start reaches the program once its parts are going.
  struct DetachSecondStarts {
    SecondStarts& starts;
    ~DetachSecondStarts() { starts.detach(); }
  } detach_second_starts{second_starts};

  manage_desktop_facilities(registry, host, opener, notifications);
  const SecretStores secret_stores = manage_secret_stores(registry, runtime);
  const std::shared_ptr<platform::SimTray> sim_tray = manage_tray(registry, host, runtime);
  std::unique_ptr<BridgeDesktop> bridge_desktop;
  platform::DesktopInput desktop_input = open_desktop_input(host, args, bridge_desktop);
  const AudioParts audio = manage_audio(app, args);
  std::unique_ptr<app::LoopbackBridge> bridge = make_test_bridge(runtime, args, asset_scope);
  const ProgramServices services = manage_services_and_commands(app, std::move(desktop_input));
  const FrontEndSink front_end_sink(events, shell, bridge.get(), headless);
  if (host.sim) host.sim->set_operation_observer([](const std::string& op) { print_line("[shell] " + op); });

  const auto context = build_configuration();
  if (!context) return {context.error(), false};
  manage_configured_services(registry, *context, asset_scope, stores);
  if (!create_start_windows(host, *context)) return {kFatalExitCode, false};

  LoopEnd loop_end;
  host.set_exit_hooks(loop_end);
  ProgramNeighbours neighbours(context->config.version, services);
  app::SetupOptions setup;
  if (!set_up_application(app, setup, args, *context, services, neighbours, audio.devices))
    return {kFatalExitCode, false};
  second_starts.attach([&app](const std::vector<std::string>& a, const std::string& c) {
    focus_main_window_on_second_instance(app, a, c);
  });
  // 7. The event loop: until a quit, a restart or Ctrl+C. The handler is in
  // place before "ready" is announced, so a Ctrl+C right after it is a
  // graceful exit and not the default termination.
  boost::asio::signal_set signals(runtime.executor(), SIGINT, SIGTERM);
  signals.async_wait([&shell](const boost::system::error_code& ec, int) {
    if (!ec) shell.exit(0);
  });
  if (bridge && !start_test_bridge(*bridge, app, host, sim_tray, bridge_desktop.get(), services, *context))
    return {kFatalExitCode, false};
  const auto data_dir = app_data_dir();
  print_line(fmt::format("[host] ready: data in {}", data_dir ? data_dir->string() : std::string("(none)")));
  const RunOutcome outcome = run_event_loop(loop_end, sim_tray);
  signals.cancel();
  second_starts.detach();
  // Run-event callback: every way out records a graceful exit.
  if (auto health = registry.try_get<app::StartupHealth>()) health->record_graceful_exit(stores);
  // Nothing may outlive the shell, the state it reaches or the runtime.
  ShutdownOptions shutdown;
  shutdown.stop_servers.push_back([&bridge] {
    if (bridge) bridge->stop();
  });
  shutdown.stop_servers.push_back([&media_server] {
    if (media_server) media_server->stop();
  });
  shut_down_app(app, shutdown);
  // The windows close once no task is left to reach them.
  host.web.reset();
  if (!outcome.restart) end_after_teardown_limit(outcome.code);
  print_line(outcome.restart ? "[host] restarting" : fmt::format("[host] exit {}", outcome.code));
  return outcome;
}

}  // namespace

void focus_main_window_on_second_instance(platform::AppHandle& app, const std::vector<std::string>&,
                                          const std::string&) {
  if (app.shell.has_window("main")) {
    (void)app.shell.show("main");
    (void)app.shell.set_focus("main");
  }
  // A dashboard the user minimised comes back too, in front: the second
  // start is the user asking for the program's window.
  if (app.shell.has_window("dashboard") && app.shell.is_minimized("dashboard").value_or(false)) {
    (void)app.shell.unminimize("dashboard");
    (void)app.shell.set_focus("dashboard");
  }
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (auto answered = answer_information_arguments(args)) return *answered;
  // 1. Nothing is logged before the logger.
  log::install_logger();
  // 2. The build line, the first record of every run.
  QL_WARN("", "[BUILD] compiled at unix {} (v{})", kBuildUnixTime, kProgramVersion);

  const RunOutcome outcome = run_program(args);
  if (auto* logger = log::logger()) logger->flush();
  if (outcome.restart) {
    // The new process takes the single-instance lock once this one is gone
    // (every descriptor is close-on-exec).
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
    return 1;
  }
  return outcome.code;
}

}  // namespace ql::program
