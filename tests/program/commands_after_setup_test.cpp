// After a normal start the front end's commands reach their bodies through
// the states the setup step put in place.

#include <gtest/gtest.h>

#include "app/managed_states.hpp"
#include "app/setup_app.hpp"
#include "commands/dispatch.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "platform/sim/sim_launch_at_login.hpp"
#include "platform/sim/sim_shell.hpp"
#include "platform/sim/sim_tray.hpp"
#include "post_processing/post_processing.hpp"
#include "program/program_services.hpp"
#include "recording_core/session_setup.hpp"
#include "recording_flows/auto_stops.hpp"
#include "recordings/storage_preferences.hpp"
#include "support/temp_dir.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;

// Members are declared in the order they depend on each other: `app` is built from the five
// members between `home` and itself, so they must come first, and they outlive it because
// destruction runs in reverse. `neighbours` is optional because it needs services that exist only
// once the constructor's body has made them. The runtime is a manual one, so each test drives the
// queued work itself.
struct CommandsAfterSetup : ::testing::Test {
  ql::test::TestHome home;
  std::unique_ptr<Runtime> runtime = Runtime::manual();
  platform::SimShell shell;
  StateRegistry state;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app{*runtime, shell, state, events, settings};
  ProgramServices services;
  std::optional<app::StandInNeighbours> neighbours;

  CommandsAfterSetup() {
    shell.add_window("main", {.visible = true});
    state.manage<platform::Tray>(std::make_shared<platform::SimTray>());
    state.manage<platform::LaunchAtLogin>(std::make_shared<platform::SimLaunchAtLogin>());
    services = manage_program_services(app);
    neighbours.emplace(*services.window, *services.app);
    commands::install_command_surface(app);
  }
  // Background tasks are cancelled while the runtime still exists, and only then is it stopped.
  // The lookup may find nothing, as when a test failed before setup put the tasks in place.
  ~CommandsAfterSetup() override {
    if (auto tasks = state.try_get<app::BackgroundTasks>()) tasks->cancel_all();
    runtime->stop();
  }

  // Sends the command as the dashboard window would and runs the queued work on this thread.
  // `try_recv` does not wait, so a command that is still pending when the runtime goes idle comes
  // back as a failed "no reply" instead of hanging the test.
  platform::Reply call(const std::string& command, json payload = json::object()) {
    auto rx = shell.invoke(command, std::move(payload), "dashboard");
    runtime->run_until_idle();
    auto reply = rx.try_recv();
    return reply ? *reply : platform::Reply{false, "no reply"};
  }

  // Opens the file afresh instead of asking `settings`, so a value seen here was really written
  // out. If the store cannot be opened the result is a null json, and looking up a key in it gives
  // null, which fails the comparison without ending the test.
  json settings_on_disk() {
    auto store = SettingsStore::open(home.app_data() / "settings.json");
    return store ? (*store)->entries() : json();
  }
};

TEST_F(CommandsAfterSetup, CommandsAnswerThroughTheTable) {
  // Before the setup step has decided, the mode is normal too.
  EXPECT_EQ(json::parse(call("get_startup_mode").body), json({{"mode", "normal"}}));
  // The options hold pointers to the fixture's own members, so they must not be used after the
  // fixture is gone.
  app::SetupOptions options;
  options.args = {"quillory-recorder"};
  options.neighbours = &*neighbours;
  options.services = services.app;
  options.running_version = "0.4.1";
  ASSERT_TRUE(app::setup_app(app, options));

  auto mode = call("get_startup_mode");
  ASSERT_TRUE(mode.success) << mode.body;
  EXPECT_EQ(json::parse(mode.body), json({{"mode", "normal"}}));

  // The patch names two fields, and both are looked for under the one "onboarding" key on disk.
  auto onboarding = call("set_onboarding_state", {{"patch", {{"completed", true}, {"step", "done"}}}});
  ASSERT_TRUE(onboarding.success) << onboarding.body;
  EXPECT_EQ(settings_on_disk()["onboarding"]["completed"], true);
  EXPECT_EQ(settings_on_disk()["onboarding"]["step"], "done");

  ASSERT_TRUE(call("set_debug_logging_enabled", {{"enabled", false}}).success);
  EXPECT_EQ(settings_on_disk()["debug_logging_enabled"], false);

  auto ask = call("record_contextual_ask", {{"key", "rate_app"}, {"dismissed", true}});
  ASSERT_TRUE(ask.success) << ask.body;
  EXPECT_EQ(settings_on_disk()["contextual_asks"]["rate_app"]["dismissed"], true);

  auto prefs = call("get_storage_preferences");
  ASSERT_TRUE(prefs.success) << prefs.body;
  EXPECT_TRUE(json::parse(prefs.body).contains("storageRoot"));

  EXPECT_TRUE(call("notify_startup_healthy").success);
  EXPECT_EQ(json::parse(call("get_auth_status").body), json({{"authenticated", false}, {"environment", nullptr}}));

  // The language-model commands reach the record the wiring built, and a
  // finished recording gets the summaries' title and summary steps over it.
  auto llm_status = call("get_llm_status");
  ASSERT_TRUE(llm_status.success) << llm_status.body;
  EXPECT_EQ(json::parse(llm_status.body)["summarization_backend"], "llama_run");
  const auto processing = state.try_get<post_processing::PostProcessingServices>();
  // `steps` points into the record that `processing` holds, so `processing` has to stay in scope
  // for as long as `steps` is used.
  const post_processing::RecordingTextSteps* steps = processing ? &processing->text_steps : nullptr;
  // An assertion and not an expectation, because the next check calls through `steps` and would
  // crash on a null pointer.
  ASSERT_TRUE(steps && steps->generate_title && steps->summarize);
  EXPECT_EQ(runtime->block_on(steps->read_default_summary_type()), "quick");
}

// Without a capture run a start is refused cleanly and leaves nothing
// behind; the state machine comes from the program's own factory.
TEST_F(CommandsAfterSetup, RecordingStartWithoutCaptureIsRefusedAndUndone) {
  // The start and stop wait for work on the blocking pool.
  auto call = [this](const std::string& command, json payload = json::object()) {
    // Hides the fixture's `call` inside this test. Running until idle would return before the
    // blocking pool has finished, so this one blocks on the reply for up to 20 seconds.
    auto rx = shell.invoke(command, std::move(payload), "dashboard");
    auto reply = runtime->block_on(rx.recv(), std::chrono::seconds(20));
    return reply ? *reply : platform::Reply{false, "no reply"};
  };
  app::SetupOptions options;
  options.args = {"quillory-recorder"};
  options.neighbours = &*neighbours;
  options.services = services.app;
  options.running_version = "0.4.1";
  // Has to be added before `setup_app`, which takes the options. The factory given here stands for
  // a build without audio capture, which is what makes the start below fail.
  add_recording_path_to_setup(options, services.recording_path,
                              recording_core::unavailable_session_lifecycle_factory());
  ASSERT_TRUE(app::setup_app(app, options));

  // An error's body is itself JSON text, so the expected message goes through `dump()` to gain its
  // quotes.
  EXPECT_EQ(call("start_recording"),
            (platform::Reply{false, json("Recording could not start: Audio capture is not available in this build")
                                        .dump()}));
  // After the refusal no recording is current, and a stop with nothing to stop succeeds with null
  // instead of failing.
  EXPECT_EQ(call("get_current_recording_id"), (platform::Reply{true, "null"}));
  EXPECT_EQ(call("stop_recording", {{"origin", "manual"}}), (platform::Reply{true, "null"}));
  // The refused start may have created the storage root itself, but no recording folder may be
  // left in it.
  auto root = recordings::load_storage_preferences(settings).value().storage_root;
  EXPECT_TRUE(!std::filesystem::exists(root) || std::filesystem::is_empty(root));
  auto database = state.try_get<db::Database>();
  ASSERT_TRUE(database);
  // A count that cannot be read becomes -1, so it cannot pass for the expected 0.
  auto count_rows = [](db::Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare("SELECT COUNT(*) AS n FROM recordings"));
    QL_TRY(st.step());
    return st.row().integer("n").value_or(-1);
  };
  EXPECT_EQ(runtime->block_on(database->run(std::move(count_rows))), 0);
}

// The window layer's and meeting detection's commands reach the records the
// wiring made, and the tray's actions and the commands share its one
// dashboard navigation: what the tray leaves for a dashboard still loading
// is what the dashboard's view takes.
TEST_F(CommandsAfterSetup, WindowAndMeetingCommandsReachTheWiredServices) {
  app::SetupOptions options;
  options.args = {"quillory-recorder"};
  options.neighbours = &*neighbours;
  options.services = services.app;
  options.running_version = "0.4.1";
  ASSERT_TRUE(app::setup_app(app, options));

  // The tray action is only queued here; the dashboard is shown once the runtime has run.
  neighbours->spawn_tray_task(app::TrayTask::Recordings);
  runtime->run_until_idle();
  EXPECT_TRUE(shell.window("dashboard")->visible);
  // Taking the navigation also clears it: the first take gives the tab the tray left, the second
  // gives null.
  EXPECT_EQ(call("take_pending_dashboard_navigation"), (platform::Reply{true, R"({"tab":"recordings"})"}));
  EXPECT_EQ(call("take_pending_dashboard_navigation"), (platform::Reply{true, "null"}));
  EXPECT_TRUE(call("set_pending_dashboard_navigation", {{"payload", {{"tab", "home"}}}}).success);
  EXPECT_EQ(call("take_pending_dashboard_navigation"), (platform::Reply{true, R"({"tab":"home"})"}));
  EXPECT_EQ(call("get_window_style"), (platform::Reply{true, R"("floating")"}));

  // Checked twice, on disk and through the getter, so that the stored value and the one the
  // program answers with agree.
  EXPECT_EQ(call("set_auto_stop_enabled", {{"enabled", false}}), (platform::Reply{true, "null"}));
  EXPECT_EQ(settings_on_disk()["auto_stop_enabled"], false);
  EXPECT_EQ(call("get_auto_stop_enabled"), (platform::Reply{true, "false"}));
  EXPECT_EQ(call("dismiss_meeting_note_prompt"), (platform::Reply{true, "null"}));
}

}  // namespace
}  // namespace ql::program::test
