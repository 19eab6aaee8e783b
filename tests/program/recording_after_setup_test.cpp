// The recording commands in the program as the setup step builds it: the
// state machine comes from the program's factory, and without a capture
// run a start is refused cleanly and leaves nothing behind.

#include <gtest/gtest.h>

#include "app/managed_states.hpp"
#include "app/setup_app.hpp"
#include "audio/session_setup.hpp"
#include "commands/dispatch.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "platform/sim/sim_launch_at_login.hpp"
#include "platform/sim/sim_shell.hpp"
#include "platform/sim/sim_tray.hpp"
#include "recording_session/auto_stops.hpp"
#include "recordings/storage_preferences.hpp"
#include "support/temp_dir.hpp"

namespace ql::program {
namespace {

using nlohmann::json;

// Drives commands through the simulated shell against a hand-built program. Members are
// initialised in declaration order, so the runtime, shell, state, events and settings must stay
// above the app handle built from them.
struct RecordingAfterSetup : ::testing::Test {
  test::TestHome home;
  std::unique_ptr<Runtime> runtime = Runtime::manual();
  platform::SimShell shell;
  StateRegistry state;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app{*runtime, shell, state, events, settings};
  app::StandInNeighbours neighbours;

  // The window label has to match the one call() invokes from. The simulated tray and
  // launch-at-login are in the registry before the test body runs setup_app.
  RecordingAfterSetup() {
    shell.add_window("main", {.visible = true});
    state.manage<platform::Tray>(std::make_shared<platform::SimTray>());
    state.manage<platform::LaunchAtLogin>(std::make_shared<platform::SimLaunchAtLogin>());
    commands::install_command_surface(app);
  }
  // Background tasks are cancelled while the runtime still runs. The lookup may find nothing, for
  // example when setup failed before registering them.
  ~RecordingAfterSetup() override {
    if (auto tasks = state.try_get<app::BackgroundTasks>()) tasks->cancel_all();
    runtime->stop();
  }

  // Blocks for at most 20 seconds. If no reply comes, the result is a failed Reply, so the
  // comparison in the test fails instead of hanging.
  platform::Reply call(const std::string& command, json payload = json::object()) {
    auto rx = shell.invoke(command, std::move(payload), "main");
    auto reply = runtime->block_on(rx.recv(), std::chrono::seconds(20));
    return reply ? *reply : platform::Reply{false, "no reply"};
  }
};

TEST_F(RecordingAfterSetup, StartWithoutCaptureIsRefusedAndUndone) {
  app::SetupOptions options;
  options.args = {"quillory-recorder"};
  options.neighbours = &neighbours;
  options.running_version = "0.4.1";
  options.app_state.make_recording_fsm =
      recording_session::recording_fsm_factory(audio::unavailable_session_lifecycle_factory());
  ASSERT_TRUE(app::setup_app(app, options));

  // The error payload is JSON text, so dump() adds the quotes that the expected string needs.
  EXPECT_EQ(call("start_recording"),
            (platform::Reply{false, json("Recording could not start: Audio capture is not available in this build")
                                        .dump()}));
  EXPECT_EQ(call("get_current_recording_id"), (platform::Reply{true, "null"}));
  EXPECT_EQ(call("stop_recording", {{"origin", "manual"}}), (platform::Reply{true, "null"}));
  // The exists check comes first because is_empty throws on a missing path.
  auto root = recordings::load_storage_preferences(settings).value().storage_root;
  EXPECT_TRUE(!std::filesystem::exists(root) || std::filesystem::is_empty(root));
  auto database = state.try_get<db::Database>();
  ASSERT_TRUE(database);
  // A count that cannot be read as an integer becomes -1, which cannot pass for an empty table.
  auto count_rows = [](db::Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare("SELECT COUNT(*) AS n FROM recordings"));
    QL_TRY(st.step());
    return st.row().integer("n").value_or(-1);
  };
  EXPECT_EQ(runtime->block_on(database->run(std::move(count_rows))), 0);
}

}  // namespace
}  // namespace ql::program
