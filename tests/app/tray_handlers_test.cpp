// The tray's items and icon on the simulated shell: quit and restart with
// and without a recording, the busy guard, the window toggles, the dock
// icon switch and the stand-in tasks.

#include "app/tray_handlers.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/managed_states.hpp"
#include "app/settings_loader.hpp"
#include "app/startup_health.hpp"
#include "app/startup_neighbours.hpp"
#include "app_test_support.hpp"
#include "platform/sim/sim_tray.hpp"
#include "recording_neighbours.hpp"
#include "support/app_services.hpp"
#include "support/real_app.hpp"
#include "support/window_services.hpp"
#include "window/dashboard_navigation.hpp"
#include "window/settings_navigation.hpp"

namespace ql::app::test {
namespace {

using nlohmann::json;

// `fx` is declared first because `events` is built on its event bus. `neighbours` only records the
// calls it gets, so the handlers can be checked without running real tasks; tests of the tasks
// themselves use StandInNeighbours.
struct TrayTest : ::testing::Test {
  ql::test::AppFixture fx;
  ql::test::RecordingNeighbours neighbours;
  EventRecorder events{fx.events};
  std::shared_ptr<StartupHealth> health = std::make_shared<StartupHealth>(StartupHealthOptions{"0.4.1", {}});

  // Begins tracking as a real start does, which sets the sentinel that the quit and restart tests
  // expect to see cleared or kept. The health object and the app state go into the registry, since
  // choose() hands the handlers only the services built from it.
  TrayTest() {
    fx.shell->add_window("main", {.visible = true});
    fx.shell->add_window("dashboard");
    fx.state->manage(health);
    health->begin_startup_tracking(*fx.settings, fx.clock());
    manage_app_state(*fx.state, load_app_state(*fx.app));
  }
  // Runs before the members are destroyed, so the runtime stops while the recorder and neighbours
  // still exist.
  ~TrayTest() override { fx.runtime->stop(); }

  // Passing nullopt clears the recording. The state's lock is held by a temporary and released at
  // the end of the statement, so a handler called next can take it.
  void set_recording(std::optional<std::string> id) {
    auto state = fx.state->try_get<SharedAppState>();
    state->lock_blocking()->current_recording_id->set_blocking(std::move(id));
  }
  // Runs the handler on the calling thread. What the handler itself does can be checked at once;
  // work it spawns needs the manual runtime to run first.
  void choose(const std::string& item) { handle_tray_menu_event(fx.services(), neighbours, {item}); }
  json stored_health() { return fx.read_file_json(fx.health_file())["state"]; }
};

TEST_F(TrayTest, QuitWithoutARecordingExitsAndClearsTheSentinel) {
  ASSERT_EQ(stored_health()["startupInProgress"], true);
  choose("quit");
  EXPECT_EQ(fx.shell->exit_code(), 0);
  EXPECT_EQ(stored_health()["startupInProgress"], false);
  // The next start is not counted as failed.
  StartupHealth next({"0.4.1", {}});
  // Uses the same stores without a restart: the cleared sentinel alone makes this start normal.
  EXPECT_EQ(next.begin_startup_tracking(*fx.settings, fx.clock()), StartupMode::normal());
}

TEST_F(TrayTest, QuitOrRestartDuringARecordingIsRefusedWithAToast) {
  set_recording("rec-42");
  for (auto [item, word] : {std::pair{"quit", "quitting"}, std::pair{"restart", "restarting"}}) {
    // Drops the previous item's toast, so each pass expects exactly one event.
    events.clear();
    choose(item);
    EXPECT_FALSE(fx.shell->exit_code());
    EXPECT_EQ(fx.shell->restart_count(), 0);
    ASSERT_EQ(events.names(), std::vector<std::string>{"recorder-toast"}) << item;
    EXPECT_EQ(events.payloads_of("recorder-toast")[0],
              json({{"level", "warning"},
                    {"title", std::string("Stop recording before ") + word},
                    {"description", "Recording rec-42 is still active. Stop it first so Quillory can finish saving "
                                    "the audio and transcript."}}));
  }
  // The log covers both passes. Each operation has to appear at least once; order and repetition
  // are not checked.
  auto ops = fx.shell->operations();
  for (auto op : {"show main", "unminimize main", "focus main", "show dashboard", "unminimize dashboard",
                  "focus dashboard"})
    EXPECT_NE(std::find(ops.begin(), ops.end(), op), ops.end()) << op;
  // The app goes on running after a refusal, so the sentinel must stay set; clearing it would hide
  // a later crash from the next start.
  EXPECT_EQ(stored_health()["startupInProgress"], true);
}

TEST_F(TrayTest, RestartWithoutARecordingAnnouncesItAndRestarts) {
  choose("restart");
  EXPECT_EQ(events.names(), std::vector<std::string>{"app-restart"});
  EXPECT_EQ(fx.shell->restart_count(), 1);
  // A restart counts as a graceful exit, so the new process will not take it for a failed start.
  EXPECT_EQ(stored_health()["startupInProgress"], false);
}

TEST_F(TrayTest, ToggleWindowShowsAndFocusesOrHides) {
  // The fixture starts with the main window visible; hiding it makes the first toggle take the
  // showing path. The second toggle then finds it shown and focused and hides it, without an
  // event.
  fx.shell->hide("main");
  choose("toggle_window");
  EXPECT_TRUE(fx.shell->window("main")->visible);
  EXPECT_TRUE(fx.shell->window("main")->focused);
  EXPECT_EQ(events.names(), std::vector<std::string>{"window-manually-shown"});
  EXPECT_TRUE(neighbours.called("relabel_tray_menu"));
  events.clear();
  choose("toggle_window");
  EXPECT_FALSE(fx.shell->window("main")->visible);
  EXPECT_TRUE(events.names().empty());
}

TEST_F(TrayTest, CloseWindowHidesMainAndDashboard) {
  // Shown first, so that the check below proves the item hid it.
  fx.shell->show("dashboard");
  choose("close_window");
  EXPECT_FALSE(fx.shell->window("main")->visible);
  EXPECT_FALSE(fx.shell->window("dashboard")->visible);
}

TEST_F(TrayTest, TaskItemsAndTheIconStartTheirTasks) {
  const std::pair<const char*, TrayTask> items[] = {
      {"settings", TrayTask::Settings},     {"check_updates", TrayTask::CheckUpdates},
      {"show_dashboard", TrayTask::Home},   {"dictation", TrayTask::Dictation},
      {"recordings", TrayTask::Recordings}, {"start_recording", TrayTask::StartRecording},
      {"stop_recording", TrayTask::StopRecording}};
  // Each task is logged under its enum value as a number, and the last entry is compared, so an
  // item that started nothing would leave the previous task's number there and fail.
  for (auto [item, task] : items) {
    choose(item);
    EXPECT_EQ(neighbours.log().back(), fmt::format("tray_task {}", static_cast<int>(task))) << item;
  }
  // An unknown item, a single left click and a double right click must all leave the log as it is;
  // only a double left click opens the home task.
  const auto before = neighbours.log().size();
  choose("no_such_item");
  handle_tray_icon_event(neighbours, {platform::TrayIconEventKind::Click, platform::MouseButton::Left});
  handle_tray_icon_event(neighbours, {platform::TrayIconEventKind::DoubleClick, platform::MouseButton::Right});
  EXPECT_EQ(neighbours.log().size(), before);
  handle_tray_icon_event(neighbours, {platform::TrayIconEventKind::DoubleClick, platform::MouseButton::Left});
  EXPECT_EQ(neighbours.log().back(), fmt::format("tray_task {}", static_cast<int>(TrayTask::Home)));
}

// The stop item asks the main window's page to stop, as its own stop
// button does.
TEST_F(TrayTest, StopAsksTheMainPage) {
  StandInNeighbours stand_in{ql::test::window_services(*fx.app), fx.services()};
  stand_in.spawn_tray_task(TrayTask::StopRecording);
  // The task is only queued until the manual runtime runs it, so the event cannot be checked
  // earlier.
  fx.runtime->run_until_idle();
  EXPECT_EQ(events.count("tray-stop-recording"), 1u);
}

TEST_F(TrayTest, ToggleDockIconTwiceReturnsToTheFirstValue) {
  choose("toggle_dock_icon");
  // Lets the first toggle finish storing its value before the second one inverts it: the first
  // stores true, the second false.
  fx.runtime->run_until_idle();
  EXPECT_EQ(fx.stored()["hide_dock_icon"], true);
  choose("toggle_dock_icon");
  fx.runtime->run_until_idle();
  EXPECT_EQ(fx.stored()["hide_dock_icon"], false);
  const std::vector<json> expected = {{{"hidden", true}}, {{"hidden", false}}};
  EXPECT_EQ(events.payloads_of("dock-icon-changed"), expected);
}

TEST_F(TrayTest, StandInHomeTaskStoresTheNavigationAndOpensTheDashboard) {
  const auto window = ql::test::window_services(*fx.app);
  StandInNeighbours stand_in{window, fx.services()};
  handle_tray_icon_event(stand_in, {platform::TrayIconEventKind::DoubleClick, platform::MouseButton::Left});
  fx.runtime->run_until_idle();
  EXPECT_TRUE(fx.shell->window("dashboard")->visible);
  const std::vector<json> home_tab = {{{"tab", "home"}}};
  EXPECT_EQ(events.payloads_of("navigate-dashboard"), home_tab);
  // The target stays in the slot even though the event was sent, so a dashboard that was not
  // listening yet can still pick it up. `window` is kept in a local so that the test looks at the
  // slot the tasks were given.
  auto pending = window.pending_navigation;
  EXPECT_EQ(*pending->slot.lock_blocking(), json({{"tab", "home"}}));
}

// The settings items open the dashboard and ask it by event; a dashboard
// only now being created would miss the event, so the target also waits
// in the pending slot for it.
TEST_F(TrayTest, StandInSettingsTasksLeaveTheirTargetForADashboardStillLoading) {
  StandInNeighbours stand_in{ql::test::window_services(*fx.app), fx.services()};
  const std::pair<const char*, window::SettingsNavigation> cases[] = {
      {"settings", window::SettingsNavigation{}},
      {"check_updates", window::SettingsNavigation{.tab = "about", .setting_id = std::nullopt}},
  };
  // The pending settings slot is reached through a free function, not through `fx`, so it may hold
  // a target from an earlier case or test; taking it first empties it. Hiding the dashboard makes
  // each case prove that it opens the window.
  for (const auto& [item, target] : cases) {
    (void)window::pending_settings_navigation().take();
    fx.shell->hide("dashboard");
    events.clear();
    handle_tray_menu_event(fx.services(), stand_in, {item});
    // The update check waits a moment for the dashboard to show.
    fx.runtime->advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(fx.shell->window("dashboard")->visible) << item;
    EXPECT_EQ(events.names(), std::vector<std::string>{"open-settings-modal"}) << item;
    EXPECT_EQ(window::pending_settings_navigation().take(), target) << item;
  }
}

TEST_F(TrayTest, StandInTrayIsCreatedWithItsHandlersBound) {
  StandInNeighbours stand_in{ql::test::window_services(*fx.app), fx.services()};
  auto tray = std::make_shared<platform::SimTray>();
  // Without a tray in the registry, creation reports false instead of failing hard; the same call
  // succeeds once one is registered.
  EXPECT_FALSE(stand_in.create_system_tray(*fx.app, true));  // no tray facility registered
  fx.state->manage<platform::Tray>(tray);
  ASSERT_TRUE(stand_in.create_system_tray(*fx.app, true));
  EXPECT_EQ(tray->options()->id, "main_tray");
  EXPECT_EQ(tray->options()->tooltip, "Quillory Dozovoza");
  // Goes through the handler bound at creation, so the exit code shows that the tray's items reach
  // the real quit path.
  ASSERT_TRUE(tray->choose("quit"));
  EXPECT_EQ(fx.shell->exit_code(), 0);
}

// The guard waits at most 750 ms for the settings record; when it stays
// locked (a recording being set up), quitting is refused rather than
// risking that recording.
TEST(TrayQuitGuard, BusyRecordFailsClosedWithAToast) {
  // Needs real threads and real time: the handler blocks this thread while it waits for the lock,
  // so nobody could advance a manual clock to end the wait.
  ql::test::RealApp real{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  Runtime& runtime = *real.runtime;
  platform::SimShell& shell = real.shell;
  StateRegistry& registry = real.state;
  platform::AppHandle& app = real.app;
  EventRecorder events(real.events);
  manage_app_state(registry, load_app_state(app));
  const AppServices services = ql::test::app_services(app);
  ql::test::RecordingNeighbours neighbours;

  // Kept in an optional so the lock can be released in the middle of the test with reset().
  std::optional held(registry.try_get<SharedAppState>()->lock_blocking());
  const auto started = std::chrono::steady_clock::now();
  handle_tray_menu_event(services, neighbours, {"quit"});
  const auto waited = std::chrono::steady_clock::now() - started;
  // Only a lower bound is checked, since a loaded machine may take longer. A shorter wait would
  // mean the guard gave up early or never tried the lock.
  EXPECT_GE(waited, kQuitGuardLockTimeout);
  EXPECT_FALSE(shell.exit_code());
  const std::vector<json> busy = {{{"level", "warning"}, {"title", "Quillory is busy, try again in a moment"}}};
  EXPECT_EQ(events.payloads_of("recorder-toast"), busy);

  // Free again, the same item quits.
  held.reset();
  // The refusal must leave nothing behind: with the lock free and no recording active, the same
  // item quits at once.
  handle_tray_menu_event(services, neighbours, {"quit"});
  EXPECT_EQ(shell.exit_code(), 0);
  runtime.stop();
}

}  // namespace
}  // namespace ql::app::test
