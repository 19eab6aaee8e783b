// The setup step on the simulated shell: its 27 steps in order, safe mode
// against normal start, and the settings it reads directly.

#include "app/setup_app.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/hotkey_callback.hpp"
#include "app/managed_states.hpp"
#include "app/startup_health.hpp"
#include "app_test_support.hpp"
#include "db/database.hpp"
#include "platform/sim/sim_launch_at_login.hpp"
#include "platform/sim/sim_tray.hpp"
#include "recording_neighbours.hpp"
#include "support/process_state.hpp"

namespace ql::app::test {
namespace {

using nlohmann::json;

// start() runs one whole set-up against the simulated shell; new_process() then swaps the runtime,
// handle and recorder while the files on disk stay. A test can thus see what one start leaves
// behind for the next.
struct SetupAppTest : ::testing::Test {
  // Start-up points the process logger at the fixture's data folder; the
  // next case must find it where it was.
  ql::test::LoggerStateScope logger_scope;
  ql::test::AppFixture fx;
  std::unique_ptr<ql::test::RecordingNeighbours> neighbours = std::make_unique<ql::test::RecordingNeighbours>();
  std::shared_ptr<platform::SimLaunchAtLogin> autostart = std::make_shared<platform::SimLaunchAtLogin>();

  // The tasks are cancelled in this body because the members they may still use are destroyed only
  // after it.
  ~SetupAppTest() override {
    stop_runtime();
    // The hot-key configuration is process-wide.
    hotkey_listener_state().set_enabled(true);
    hotkey_listener_state().set_key(HotkeyKey::Alt);
  }

  Result<void> start(std::vector<std::string> extra_args = {}) {
    fx.state->manage<platform::LaunchAtLogin>(autostart);
    // Visible from the outset, so a test that finds it hidden knows that set-up hid it.
    fx.shell->add_window("main", {.visible = true});
    SetupOptions options;
    options.args = {"/usr/bin/quillory-recorder"};
    options.args.insert(options.args.end(), extra_args.begin(), extra_args.end());
    options.neighbours = neighbours.get();
    options.services = std::make_shared<AppServices>(fx.services());
    options.running_version = "0.4.1";
    options.on_step = [this](int n) { neighbours->note(fmt::format("step {}", n)); };
    return setup_app(*fx.app, options);
  }

  // Runs from new_process() as well as the destructor, and in some tests before any start(), when
  // there may be no BackgroundTasks to cancel; hence the null check.
  void stop_runtime() {
    if (auto tasks = fx.state->try_get<BackgroundTasks>()) tasks->cancel_all();
    fx.runtime->stop();
  }

  // A new process of the program on the same files.
  void new_process() {
    stop_runtime();
    // The old process's state (its database pool) goes before its runtime.
    fx.restart();
    fx.runtime = Runtime::manual();
    fx.app = fx.make_handle();
    // Begins with an empty log and no tray failure, so fail_tray() has to be called again after
    // new_process().
    neighbours = std::make_unique<ql::test::RecordingNeighbours>();
  }

  // Keeps only the numbered entries: substr(5) drops "step ", so "step 12" gives 12, and neighbour
  // calls are passed over.
  std::vector<int> steps() const {
    std::vector<int> out;
    for (const auto& entry : neighbours->log())
      if (entry.starts_with("step ")) out.push_back(std::stoi(entry.substr(5)));
    return out;
  }
};

// Step 20 does not appear: it runs in safe mode, so a normal start reports 26 of the 27 numbers.
TEST_F(SetupAppTest, NormalStartRunsItsStepsInOrder) {
  ASSERT_TRUE(start());
  const std::vector<std::string> expected = {
      "step 1", "step 2", "step 3", "step 4", "load_calendar_disconnected_flag", "step 5", "step 6",
      "set_local_api_base_override (none)", "step 7", "setup_window_positioning", "step 8",
      // A first start: onboarding is not completed.
      "open_dashboard_on_launch", "step 9", "step 10",
      "step 11", "step 12", "step 13", "step 14", "init_engine_upgrade", "step 15", "step 16",
      "periodic_audio_cleanup", "step 17", "step 18", "build_sdk_bridge", "step 19", "create_system_tray normal",
      "step 21", "start_tray_agenda", "step 22", "init_screen_observer", "step 23", "step 24",
      "start_hotkey_listener", "step 25", "start_frontmost_app_tracker", "step 26", "step 27"};
  EXPECT_EQ(neighbours->log(), expected);

  auto& s = *fx.state;
  EXPECT_NE(s.try_get<db::Database>(), nullptr);
  EXPECT_NE(s.try_get<SharedAppState>(), nullptr);
  EXPECT_NE(s.try_get<DedupSet>(), nullptr);
  EXPECT_NE(s.try_get<recording_core::PendingFailureToasts>(), nullptr);
  EXPECT_NE(s.try_get<SignInState>(), nullptr);
  auto health = s.try_get<StartupHealth>();
  ASSERT_NE(health, nullptr);
  EXPECT_EQ(health->get_startup_mode(), StartupMode::normal());

  // Declared healthy 10 seconds later: the next start is normal again.
  fx.runtime->run_until_idle();
  // The clock has not moved yet, so the delayed declaration is still waiting; only advance() lets
  // its 10 seconds pass.
  EXPECT_FALSE(health->settled());
  fx.runtime->advance(std::chrono::seconds(10));
  fx.runtime->run_until_idle();
  EXPECT_TRUE(health->settled());
  new_process();
  ASSERT_TRUE(start());
  EXPECT_EQ(fx.state->try_get<StartupHealth>()->get_startup_mode(), StartupMode::normal());
}

// The first start never gets its 10 seconds, so the health file still marks it as in progress when
// the second one reads it, and that one comes up in safe mode.
TEST_F(SetupAppTest, SafeModeKeepsTheDatabaseClosedAndPresentsTheRecoveryWindow) {
  ASSERT_TRUE(start());  // never declared healthy: counts as a failed start
  new_process();
  ASSERT_TRUE(start());
  // Against a normal start, steps 5, 8, 10, 14, 16 and 21 to 27 drop out and 20 is added.
  EXPECT_EQ(steps(), (std::vector<int>{1, 2, 3, 4, 6, 7, 9, 11, 12, 13, 15, 17, 18, 19, 20}));
  EXPECT_TRUE(neighbours->called("create_system_tray safe"));
  EXPECT_TRUE(neighbours->called("present_recovery_window"));
  // steps() leaves out neighbour calls, so these, which a normal start makes, are ruled out by
  // name.
  for (auto absent : {"start_hotkey_listener", "start_tray_agenda", "init_screen_observer", "init_engine_upgrade",
                      "periodic_audio_cleanup", "start_frontmost_app_tracker"})
    EXPECT_FALSE(neighbours->called(absent)) << absent;
  auto& s = *fx.state;
  EXPECT_EQ(s.try_get<db::Database>(), nullptr);
  EXPECT_NE(s.try_get<SharedAppState>(), nullptr);
  EXPECT_NE(s.try_get<SignInState>(), nullptr);
  EXPECT_TRUE(s.try_get<StartupHealth>()->get_startup_mode().safe_mode);
  // The episode is remembered and the sentinel cleared.
  auto stored = fx.read_file_json(fx.health_file())["state"];
  EXPECT_EQ(stored["safeModeShown"], true);
  EXPECT_EQ(stored["startupInProgress"], false);
}

// The tray comes at step 19, ahead of the hot-key listener and the recovery window, so neither may
// appear once it fails. The failed first start was never declared healthy, which is what puts the
// second into safe mode.
TEST_F(SetupAppTest, FailingTrayEndsStartUpInEitherMode) {
  neighbours->fail_tray("no notification area");
  auto normal = start();
  ASSERT_FALSE(normal);
  EXPECT_EQ(normal.error().message, "no notification area");
  EXPECT_FALSE(neighbours->called("start_hotkey_listener"));
  new_process();
  neighbours->fail_tray("no notification area");
  auto safe = start();
  ASSERT_FALSE(safe);
  EXPECT_FALSE(neighbours->called("present_recovery_window"));
}

// A database that fails to open does not lead to safe mode: the tray is still the normal one and
// the hot-key listener starts, with no Database in the state. Code that asks for it must expect
// null.
TEST_F(SetupAppTest, FailingDatabaseOpenStillStartsTheProgram) {
  // A folder where the database file should be cannot be opened as one.
  std::filesystem::create_directories(db::database_path() / "recordings.db");
  ASSERT_TRUE(start());
  EXPECT_EQ(fx.state->try_get<db::Database>(), nullptr);
  EXPECT_TRUE(neighbours->called("create_system_tray normal"));
  EXPECT_TRUE(neighbours->called("start_hotkey_listener"));
  EXPECT_TRUE(neighbours->called("start_frontmost_app_tracker"));
}

struct DashboardCase {
  json onboarding;
  std::vector<std::string> args;
  bool tray_host;
  bool opens;
};

// The dashboard opens at launch after onboarding unless "--minimized" asks
// for the tray; before onboarding is completed (its window does not exist
// yet) it opens too, and so it does where the desktop shows no tray icons.
TEST_F(SetupAppTest, DashboardAtLaunchUnlessMinimizedIntoAVisibleTray) {
  // Only the second row stays closed, as it alone has a completed onboarding, the exact argument
  // and a tray that can show icons. "--Minimized" is not recognised, and the text "true" is not
  // the boolean, so that row counts as not completed.
  const DashboardCase cases[] = {
      {{{"completed", true}}, {}, true, true},
      {{{"completed", true}}, {"--minimized"}, true, false},
      {{{"completed", true}}, {"--minimized"}, false, true},
      {{{"completed", true}}, {"--Minimized"}, true, true},
      {{{"completed", "true"}}, {"--minimized"}, true, true},
      {{{"completed", false}}, {}, true, true},
      {{{"completed", false}}, {"--minimized"}, true, true},
      {json::object(), {}, false, true},
      {"completed", {}, true, true},
  };
  for (const auto& c : cases) {
    new_process();
    auto tray = std::make_shared<platform::SimTray>();
    tray->set_host_available(c.tray_host);
    fx.state->manage<platform::Tray>(tray);
    fx.write_settings({{"onboarding", c.onboarding}, {"auto_launch_default_applied_v1", true}});
    // No row lets the 10 seconds pass, so a health file kept from the last row would put this
    // start into safe mode, where step 8 is skipped.
    std::filesystem::remove(fx.health_file());
    ASSERT_TRUE(start(c.args));
    EXPECT_EQ(neighbours->called("open_dashboard_on_launch"), c.opens)
        << c.onboarding.dump() << " " << fmt::format("{}", fmt::join(c.args, " ")) << " host " << c.tray_host;
    // "--minimized" does not hide "main" by itself.
    EXPECT_TRUE(fx.shell->window("main")->visible);
  }
}

TEST_F(SetupAppTest, HotKeyHonoursOnlyBooleansAndApiBaseOnlyText) {
  struct Case {
    json stored;
    bool enabled;
    HotkeyKey key;
    std::string api_base;
  };
  // A stored value of the wrong kind is ignored, not converted: the text "false" leaves the hot
  // key on, an unknown key name leaves Alt, and the number 8080 gives no address.
  const Case cases[] = {
      {{{"dictation_hotkey_enabled", "false"}}, true, HotkeyKey::Alt, "(none)"},
      {{{"dictation_hotkey_enabled", false}, {"dictation_hotkey", "ctrl"}}, false, HotkeyKey::Ctrl, "(none)"},
      {{{"dictation_hotkey", "no such key"}, {"local_api_base", 8080}}, true, HotkeyKey::Alt, "(none)"},
      {{{"local_api_base", "http://127.0.0.1:4000"}}, true, HotkeyKey::Alt, "http://127.0.0.1:4000"},
  };
  for (const auto& c : cases) {
    new_process();
    // new_process() does not reset this process-wide state. Without these two lines the second
    // row's disabled Ctrl would carry over into the third, which expects an enabled Alt.
    hotkey_listener_state().set_enabled(true);
    hotkey_listener_state().set_key(HotkeyKey::Alt);
    fx.write_settings(c.stored);
    std::filesystem::remove(fx.health_file());
    ASSERT_TRUE(start());
    EXPECT_EQ(hotkey_listener_state().snapshot().enabled, c.enabled) << c.stored.dump();
    EXPECT_EQ(hotkey_listener_state().snapshot().key, c.key) << c.stored.dump();
    EXPECT_TRUE(neighbours->called("set_local_api_base_override " + c.api_base)) << c.stored.dump();
  }
}

// start() adds the window as visible, so the hidden state shows that the stored setting was
// applied.
TEST_F(SetupAppTest, MenuBarModeHidesMainAtStart) {
  fx.write_settings({{"menu_bar_mode", true}});
  ASSERT_TRUE(start());
  EXPECT_FALSE(fx.shell->window("main")->visible);
}

}  // namespace
}  // namespace ql::app::test
