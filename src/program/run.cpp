#include "program/run.hpp"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <thread>

#include "app/app_state.hpp"
#include "app/background_tasks.hpp"
#include "app/loopback_bridge.hpp"
#include "app/managed_states.hpp"
#include "app/media_asset.hpp"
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
#include "config/app_icon.hpp"
#include "config/application_context.hpp"
#include "config/assets.hpp"
#include "config/capabilities.hpp"
#include "core/fs_util.hpp"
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
#include "program/information_arguments.hpp"
#include "program/local_transcription.hpp"
#include "program/program_neighbours.hpp"
#include "program/private_files.hpp"
#include "program/program_services.hpp"
#include "program/shutdown.hpp"
#include "program/sign_in_services.hpp"
#include "program/test_bridge.hpp"
#include "program/test_facilities.hpp"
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

namespace fs = std::filesystem;

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;  // 8,388,608 bytes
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
// Another copy holds the single instance and does not take the hand-over.
constexpr int kUnansweredExitCode = 4;

// Lines on standard output from several threads, one at a time.
void print_line(const std::string& line) {
  static std::mutex print_mutex;
  std::lock_guard lock(print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct ContextJob {
  std::optional<Result<config::ApplicationContext>> result;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result = config::build_application_context();
  } catch (const std::exception& e) {
    job->result = fail(e.what());
  }
  return nullptr;
}

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
// nullopt: the thread could not be created.
std::optional<Result<config::ApplicationContext>> build_context_on_own_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  ContextJob job;
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, &build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (created != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

// The event loop's ending: an exit code, or a restart.
class LoopEnd {
 public:
  void exit(int code) { finish(code, false); }
  void restart() { finish(0, true); }
  // Waits for the end; returns {code, restart}.
  std::pair<int, bool> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return code_.has_value(); });
    return {*code_, restart_};
  }

 private:
  void finish(int code, bool restart) {
    std::lock_guard lock(mutex_);
    if (code_) return;
    code_ = code;
    restart_ = restart;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<int> code_;
  bool restart_ = false;
};

// Delivers tray items typed on standard input ("quit", "toggle_window",
// "icon:double-click") until stopped or the input ends.
class TerminalTray {
 public:
  explicit TerminalTray(std::shared_ptr<platform::SimTray> tray)
      : tray_(std::move(tray)), thread_([this] { read_loop(); }) {}
  ~TerminalTray() {
    stop_ = true;
    thread_.join();
  }

 private:
  void read_loop() {
    std::string pending;
    while (!stop_) {
      pollfd fd{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&fd, 1, 100);
      if (ready <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) return;  // input closed: the tray stays, the terminal is gone
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        if (line == "icon:double-click") {
          tray_->send_icon_event({platform::TrayIconEventKind::DoubleClick, platform::MouseButton::Left});
        } else {
          tray_->choose(line);
        }
      }
    }
  }

  std::shared_ptr<platform::SimTray> tray_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string current_folder() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// Lets the "asset" scheme serve the media below the recordings roots.
void allow_recordings_roots(config::AssetScope& scope, SettingsStores& stores) {
  if (auto prefs = recordings::load_storage_preferences(stores)) {
    scope.set_roots(recordings::media_roots(*prefs));
  } else if (auto root = recordings::default_recordings_root()) {
    scope.allow_root(*root);
  }
}

struct RunOutcome {
  int code = 0;
  bool restart = false;
};

// Later starts of the program, as the running copy hears them. The instance
// is claimed before anything else starts, so a later start can arrive
// before there is a window to show: the newest one waits here and is
// delivered once the handler is attached.
class SecondStarts {
 public:
  using Handler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

  // Runs on the single-instance listener's thread.
  void deliver(std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(mutex_);
    if (handler_) {
      handler_(args, cwd);
    } else {
      pending_ = std::pair{std::move(args), std::move(cwd)};
    }
  }
  void attach(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    if (pending_) handler_(pending_->first, pending_->second);
    pending_.reset();
  }
  // Waits for a delivery in progress; none reaches the handler afterwards.
  void detach() {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Handler handler_;
  std::optional<std::pair<std::vector<std::string>, std::string>> pending_;
};

// Claims the per-user instance before any toolkit starts. Returns how the
// process ends when another copy runs: handed over (0), or that copy does
// not answer (kUnansweredExitCode: two copies on one database would spoil
// it). nullopt: this process is the program.
std::optional<RunOutcome> claim_single_instance(const std::vector<std::string>& args, SecondStarts& second_starts,
                                                std::unique_ptr<platform::UnixSocketSingleInstance>& claimed) {
  auto folder = platform::UnixSocketSingleInstance::default_folder();
  if (!folder) {
    QL_ERROR("[SingleInstance]", "{}", folder.error().message);
    return std::nullopt;
  }
  auto instance = std::make_unique<platform::UnixSocketSingleInstance>(*folder);
  auto role = instance->acquire(args, current_folder(), [&second_starts](std::vector<std::string> a, std::string c) {
    second_starts.deliver(std::move(a), std::move(c));
  });
  if (!role) {
    QL_ERROR("[SingleInstance]", "Single-instance check failed, running anyway: {}", role.error().message);
    return std::nullopt;
  }
  switch (*role) {
    case platform::InstanceRole::Primary:
      claimed = std::move(instance);
      return std::nullopt;
    case platform::InstanceRole::Secondary:
      QL_INFO("[SingleInstance]", "Another instance is running; it was asked to show its window");
      print_line("Quillory Dozovoza is already running: it was asked to show its window.");
      return RunOutcome{0, false};
    case platform::InstanceRole::Unanswered:
      break;
  }
  QL_ERROR("[SingleInstance]", "Another instance holds the lock and does not answer; not starting");
  std::fprintf(stderr,
               "Quillory Dozovoza is already running, but the running copy does not answer. This start ends "
               "so that two copies do not share one library; end the other copy (or wait until it answers) "
               "and start again.\n");
  return RunOutcome{kUnansweredExitCode, false};
}

bool has_arg(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), flag) != args.end();
}

// Writes `png` to `file` unless it already holds it.
Result<void> write_icon(const fs::path& file, std::string_view png) {
  if (auto present = read_file(file); present && *present == png) return {};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  return write_file_atomically(file, png);
}

// The program's icon for the tray. A tray host looks the icon's name up in
// its own icon theme, which holds neither a build folder's program nor, for
// a host started with another XDG data home, the user's own icons; so the
// icon is a file "<name>.png" in a folder of the data folder, which the item
// names as its icon theme path. It also goes into the user's icon theme
// (the XDG data home's hicolor icons), where the desktop finds it for the
// windows by name. An empty name (the theme's generic icon) when it cannot
// be written; no folder when only the theme's copy could be.
struct TrayIcon {
  std::string name;
  fs::path folder;
};

TrayIcon tray_icon() {
  TrayIcon icon;
  const std::string name(kAppIdentifier);
  const std::string_view png = config::app_icon_png();
  if (auto data = data_home()) {
    const fs::path file = *data / "icons" / "hicolor" / "256x256" / "apps" / (name + ".png");
    if (auto written = write_icon(file, png); written) icon.name = name;
    else QL_WARN("[Tray]", "Cannot write the tray icon: {}", written.error().message);
  }
  if (auto app = app_data_dir()) {
    const fs::path folder = *app / "tray-icon";
    if (auto written = write_icon(folder / (name + ".png"), png); !written) {
      QL_WARN("[Tray]", "Cannot write the tray icon: {}", written.error().message);
      return icon;
    }
    // The path as the tray library makes it absolute, so that its own
    // look-up finds it (see AppIndicatorTray).
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    icon.name = name;
    icon.folder = ec ? folder : canonical;
  }
  return icon;
}

bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// What a page may ask of windows and of the program (drag, move, show,
// hide, destroy its window, end or restart the program): the
// configuration's access table, the same for every run and both hosts.
platform::PageAccess page_access() {
  return [access = std::make_shared<config::AccessControl>(config::AccessControl::built_in())](
             std::string_view label, std::string_view function) { return access->check(label, function); };
}

// The window shell: real windows on the display, or the simulated shell
// with the test bridge or --headless.
struct HostShell {
  std::unique_ptr<platform::SimShell> sim;
  std::unique_ptr<platform::WebKitShell> web;
  platform::Shell& get() { return sim ? static_cast<platform::Shell&>(*sim) : *web; }
  void set_exit_hooks(LoopEnd& end) {
    auto on_exit = [&end](int code) { end.exit(code); };
    auto on_restart = [&end] { end.restart(); };
    if (sim) {
      sim->set_exit_hook(on_exit);
      sim->set_restart_hook(on_restart);
    } else {
      web->set_exit_hook(on_exit);
      web->set_restart_hook(on_restart);
    }
  }
};

RunOutcome run_program(const std::vector<std::string>& args) {
  // 3.1 Single instance, before any toolkit: a later start hands over at
  // once, and never runs beside the first.
  SecondStarts second_starts;
  std::unique_ptr<platform::UnixSocketSingleInstance> single_instance;
  if (auto ended = claim_single_instance(args, second_starts, single_instance)) return *ended;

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
  // The pages' media route, before the windows that are told its address.
  std::unique_ptr<app::MediaServer> media_server;
  if (headless) {
    host.sim = std::make_unique<platform::SimShell>();
  } else {
    media_server = std::make_unique<app::MediaServer>(
        runtime, app::MediaServerOptions{.scope = asset_scope, .page_origin = std::string(platform::kWebKitPageOrigin)});
    if (auto port = media_server->start(); !port) {
      std::fprintf(stderr, "The media route cannot listen: %s\n", port.error().message.c_str());
      return {kFatalExitCode, false};
    }
    platform::WebKitShellOptions options;
    options.media_origin = media_server->origin();
    options.media_token = media_server->token();
    options.settings_pages = opener->has_settings_panels();
    options.reply_limit = commands::reply_limit;
    options.version = kProgramVersion;
    options.identifier = std::string(kAppIdentifier);
    for (auto png : config::app_icon_pngs()) options.icon_pngs.emplace_back(png);
    if (auto data = app_data_dir()) options.data_dir = *data / "webview";
    if (const auto program = running_program_path())
      options.pages_extension_dir = platform::pages_extension_dir_for(*program);
    options.app_scheme = [media_origin = media_server->origin()](const platform::SchemeRequest& r) {
      return app::answer_app_request(config::embedded_assets(), r, media_origin);
    };
    options.asset_scheme = [asset_scope](const platform::SchemeRequest& r) {
      return app::answer_media_request(asset_scope.get(), r);
    };
    options.open_external = [opener](const std::string& url) {
      if (auto opened = opener->open_url(url); !opened)
        QL_WARN("[Window]", "Cannot open {}: {}", url, opened.error().message);
    };
    options.page_emit = [&events](const std::string& name, const EventBus::Payload& payload) {
      if (auto sent = events.emit(name, payload); !sent)
        QL_WARN("[Window]", "A page's event was refused: {}", sent.error().message);
    };
    options.window_access = page_access();
    options.show_notification = [notifications, &runtime](const std::string& title, const std::string& body) {
      boost::asio::post(runtime.blocking_pool(), [notifications, notification = platform::Notification{title, body}] {
        if (auto shown = notifications->show(notification); !shown)
          QL_WARN("[Window]", "A page's notification was not shown: {}", shown.error().message);
      });
    };
    auto started = platform::WebKitShell::start(runtime, std::move(options));
    if (!started) {
      std::fprintf(stderr, "The windows cannot be opened: %s\n", started.error().message.c_str());
      return {kNoDisplayExitCode, false};
    }
    host.web = std::move(*started);
  }
  platform::Shell& shell = host.get();
  platform::AppHandle app{runtime, shell, registry, events, stores};
  // No later start reaches the program once its parts are going.
  struct DetachSecondStarts {
    SecondStarts& starts;
    ~DetachSecondStarts() { starts.detach(); }
  } detach_second_starts{second_starts};

  registry.manage<platform::Opener>(opener);
  // Dialogs and notifications are the desktop host's; the simulated shell
  // has neither.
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
  // Headless, tray items are typed on standard input.
  std::shared_ptr<platform::SimTray> sim_tray;
  if (host.sim) {
    sim_tray = std::make_shared<platform::SimTray>();
    registry.manage<platform::Tray>(sim_tray);
  } else {
    const TrayIcon icon = tray_icon();
    registry.manage<platform::Tray>(
        std::make_shared<platform::AppIndicatorTray>(host.web->ui_runner(), runtime, icon.name, icon.folder));
  }
  // Dictation's hold on the desktop: the global hot-key, the front
  // application, typing and the clipboard (X11; in a Wayland session what
  // cannot work says so). They go into the services records below.
  std::unique_ptr<BridgeDesktop> bridge_desktop;
  platform::DesktopInput desktop_input;
  if (host.web) {
    desktop_input = platform::open_desktop_input(platform::detect_display_session());
  } else if (has_arg(args, kTestBridgeArg)) {
    bridge_desktop = std::make_unique<BridgeDesktop>();
    desktop_input = bridge_desktop->input();
  }
  // Audio from the user's sound server (or, when asked for, the simulated
  // machine); the screen recorder's sound track comes from the same place.
  // The dictation's warm microphone opens its device on the same host and
  // follows the microphone the user picks (the devices are set below,
  // before any command can start its owner).
  auto warm_mic_devices = std::make_shared<std::weak_ptr<audio::AudioDevices>>();
  auto warm_mic = std::make_shared<audio::WarmMic>(
      [warm_mic_devices]() -> Result<std::shared_ptr<platform::AudioHost>> {
        auto devices = warm_mic_devices->lock();
        if (!devices) return fail("The audio devices are not available");
        return devices->host();
      },
      runtime.clock_ptr());
  audio::MicrophoneSelectionHooks microphone_hooks;
  microphone_hooks.request_mic_reinit_for_selection = [&runtime] {
    audio::request_mic_reinit_for_selection(runtime.clock());
  };
  microphone_hooks.warm_mic_set_preferred_device = [weak = std::weak_ptr<audio::WarmMic>(warm_mic)](
                                                       EventBus& events, const std::optional<std::string>& device) {
    if (auto mic = weak.lock()) mic->warm_mic_set_preferred_device(events, device);
  };
  std::shared_ptr<audio::AudioDevices> audio_devices;
  if (has_arg(args, kSimulatedAudioArg)) {
    QL_WARN("[AUDIO]", "Recording from the simulated sound machine ({}): a silent microphone and speakers that "
            "play nothing", kSimulatedAudioArg);
    audio_devices = audio::make_audio_devices(audio::make_simulated_machine_audio(runtime), std::move(microphone_hooks));
  } else {
    audio_devices = audio::make_pulse_audio_devices(std::move(microphone_hooks));
  }
  registry.manage(audio_devices);
  *warm_mic_devices = audio_devices;
  registry.manage(warm_mic);
  registry.manage(std::make_shared<transcription::LocalTranscriptionService>(local_transcription_options(args, app)));
  registry.manage(screen_recording::make_linux_screen_recorder(runtime.clock(), [audio_devices] {
    return audio_devices->host();
  }));

  // The loopback test bridge, only with its test flag: the front end in a
  // browser page reaches this core through it.
  std::unique_ptr<app::LoopbackBridge> bridge;
  if (has_arg(args, kTestBridgeArg))
    bridge = std::make_unique<app::LoopbackBridge>(
        runtime, app::LoopbackBridgeOptions{
                     .assets = &config::embedded_assets(), .scope = asset_scope, .reply_limit = commands::reply_limit});

  // The tasks and threads shut-down joins, made here rather than by the
  // setup step (which keeps the first one managed) so that dictation's
  // record can hold them.
  registry.manage(std::make_shared<app::BackgroundTasks>());
  // The window layer's, meeting detection's and dictation's services,
  // before a command can ask for them.
  const ProgramServices services = manage_program_services(app, std::move(desktop_input));
  // 4. The command handler and the window-event listener; the setup step
  // runs in 6.
  registry.manage(std::make_shared<commands::TestSessionStopper>(
      commands::TestSessionStopper{[record = services.models] { models::stop_test_session(*record); }}));
  commands::install_command_surface(app);
  // The payload reaches the pages with its members in the order its emitter
  // built them. Events are printed only on the simulated shell, where the
  // terminal is the window; with real windows their payloads (transcript
  // text among them) would end in the session's journal.
  //
  // The sink reaches the shell and the bridge, which go before the
  // runtime's tasks have all ended: an event a task emits while the program
  // ends (a dictation that finishes after the quit) would call into a shell
  // already destroyed. The gate closes, after any delivery under way, before
  // either of them goes; an event after that reaches no page.
  struct FrontEndGate {
    std::shared_mutex mutex;
    bool open = true;
  };
  auto front_end_gate = std::make_shared<FrontEndGate>();
  struct FrontEndGateClose {
    std::shared_ptr<FrontEndGate> gate;
    ~FrontEndGateClose() {
      std::unique_lock lock(gate->mutex);
      gate->open = false;
    }
  } front_end_gate_close{front_end_gate};
  events.set_front_end_sink([&shell, bridge = bridge.get(), print = headless, gate = front_end_gate](
                                const std::string& name, const EventBus::Payload& payload) {
    std::shared_lock lock(gate->mutex);
    if (!gate->open) return;
    shell.emit_to_front_end(name, payload);
    if (bridge) bridge->broadcast(name, payload);
    if (print) print_line(fmt::format("[event] {} {}", name, payload.dump()));
  });
  if (host.sim) host.sim->set_operation_observer([](const std::string& op) { print_line("[shell] " + op); });

  // 5. The configuration, on its own thread.
  auto context = build_context_on_own_thread();
  if (!context) {
    log::log_panic("unable to create thread with 8MiB stack");
    return {kFatalExitCode, false};
  }
  if (!*context) {
    std::fprintf(stderr, "The generated application context failed during creation: %s\n",
                 context->error().message.c_str());
    return {kFatalExitCode, false};
  }
  // The program's own updater: the maker's download host, and the package
  // signing key from the application configuration.
  {
    updater::UpdateOptions update;
    update.public_key = (**context).config.updater.pubkey;
    update.current_version = kProgramVersion;
    update.download_folder = app_data_dir().value_or(std::filesystem::temp_directory_path()) / "updates";
    update.embedded_changelog = std::string(updater::kEmbeddedChangelog);
    registry.manage(std::make_shared<updater::UpdateService>(std::move(update)));
  }
  allow_recordings_roots(*asset_scope, stores);
  registry.manage(asset_scope);
  // The media commands grant what they hand to the front end through it.
  registry.manage<recordings::MediaPlaybackScope>(std::make_shared<app::AssetScopePlayback>(asset_scope));

  // 6. The application: the windows the configuration creates at start,
  // then the setup step.
  for (const auto& window : (*context)->config.windows) {
    if (!window.create_at_start) continue;
    if (host.sim) {
      platform::SimWindow w;
      w.visible = window.visible;
      w.size = {static_cast<int>(window.inner_width), static_cast<int>(window.inner_height)};
      host.sim->add_window(window.label, w);
    } else if (auto created = host.web->create_window(window::configured_window_spec(window)); !created) {
      log::log_panic(fmt::format("creating the window {} failed: {}", window.label, created.error().message));
      return {kFatalExitCode, false};
    }
  }

  LoopEnd loop_end;
  host.set_exit_hooks(loop_end);

  ProgramNeighbours neighbours((*context)->config.version, services);
  app::SetupOptions setup;
  setup.args = args;
  setup.neighbours = &neighbours;
  setup.services = services.app;
  setup.running_version = (*context)->config.version;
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
    return {kFatalExitCode, false};
  }
  fill_feedback_services(app, *services.feedback);
  fill_capture_stream_services(app, *services.capture_streams);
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
  if (bridge) {
    bridge->set_invoker([sim = host.sim.get()](std::string cmd, nlohmann::json a, std::string label) {
      return sim->invoke(cmd, platform::Payload(std::move(a)), label);
    });
    bridge->set_page_emit_handler([&events](const std::string& name, const EventBus::Payload& payload) {
      if (auto sent = events.emit(name, payload); !sent)
        QL_WARN("[TestBridge]", "A page's event was refused: {}", sent.error().message);
    });
    bridge->set_window_operation_handler(
        [sim = host.sim.get(), access = page_access()](const std::string& label, const nlohmann::ordered_json& m) {
          auto op = m.find("op");
          return platform::page_window_operation(*sim, label, op->get<std::string>(), m, access);
        });
    bridge->set_control_handler(
        [&app, sim = host.sim.get(), &sim_tray, desktop = bridge_desktop.get(), models = services.models,
         policy =
             (*context)->config.security.content_security_policy](const nlohmann::json& m) -> Result<nlohmann::json> {
          // The policy the app scheme serves every page with, for the harness
          // to compare with what the bridge serves.
          if (auto a = m.find("action"); a != m.end() && *a == "content_security_policy") return nlohmann::json(policy);
          return test_bridge_control(app, *sim, *sim_tray, *desktop, *models, m);
        });
    auto port = bridge->start();
    if (!port) {
      std::fprintf(stderr, "The test bridge cannot listen: %s\n", port.error().message.c_str());
      shut_down_app(app, {});
      return {kFatalExitCode, false};
    }
    // The harness reads the address and the per-run token from this line.
    print_line(fmt::format("[bridge] {} token {}", bridge->origin(), bridge->token()));
  }
  const auto data_dir = app_data_dir();
  print_line(fmt::format("[host] ready: data in {}", data_dir ? data_dir->string() : std::string("(none)")));
  RunOutcome outcome;
  {
    std::optional<TerminalTray> terminal;
    if (sim_tray) terminal.emplace(sim_tray);
    std::tie(outcome.code, outcome.restart) = loop_end.wait();
  }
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
