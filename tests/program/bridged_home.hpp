#pragma once
// What the cloud-road checks on the test bridge share: a home of their own
// whose program logs at info level and keeps its secrets in a private
// Secret Service on a bus of its own (a check starts the keyring when it
// needs one), the program started there with its test bridge (signed in to
// the fake cloud program where a check asks), its commands' values, and
// SQL run on its library from the test's process.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/fs_util.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::test {

struct BridgedHomeTest : ::testing::Test, ProgramHome {
  BridgeCaller caller;
  SecretServiceBus bus;
  std::optional<ProgramProcess> program;
  BridgeAddress bridge;

  BridgedHomeTest() {
    env.set("QL_RECORDER_LOG_LEVEL", "info");
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  }

  // Starts the program and declares the start healthy, as the front end
  // does once it runs, then waits until the program says it took that: a
  // kill is then the crash of a running program, not a failed start
  // (which would send the next start into safe mode and leave the library
  // shut). Fails the test otherwise.
  void start_healthy() {
    using namespace std::chrono_literals;
    ASSERT_NO_FATAL_FAILURE(start_bridged_program(program, bridge, {}));
    (void)caller.invoke(bridge, "notify_startup_healthy");
    bool healthy = false;
    for (int i = 0; i < 600 && !healthy; ++i) {
      healthy = any_line_contains(caller.recent_logs(bridge), "Startup marked healthy");
      if (!healthy) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(healthy);
  }

  // Points the program at `cloud`, starts it and signs the seeded person
  // in, choosing no workspace. Fails the test otherwise.
  void start_signed_in(FakeCloudProcess& cloud) {
    std::filesystem::create_directories(home.app_data());
    ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      nlohmann::json{{"local_api_base", cloud.address()}, {"use_local_ql", true}}.dump()));
    start_bridged_program(program, bridge, {});
    ASSERT_TRUE(sign_in_through_fake_only(caller, bridge, *program, cloud)) << printed_output(*program);
  }

  // The value of `command` given `request`; a failure fails the test with the reply.
  nlohmann::json value(std::string_view command, nlohmann::json request) {
    auto reply = caller.invoke(bridge, std::string(command), {{"request", std::move(request)}});
    EXPECT_EQ(reply.value("ok", false), true) << command << ": " << reply.dump();
    return reply.value("value", nlohmann::json());
  }

  // Runs `text` on the home's library from this process (the program may
  // have it open: SQLite's locking keeps both right), after `script` when
  // one is given; the rows it gave, none when it failed (which fails the
  // test).
  std::vector<db::Row> library_rows(const std::string& text, const std::string& script = {}) {
    auto rt = Runtime::manual();
    auto opened = rt->block_on(db::open_database_in(*rt, home.app_data()));
    EXPECT_TRUE(opened) << opened.error().message;
    if (!opened) return {};
    auto rows = rt->block_on(opened->run([text, script](db::Connection& c) -> Result<std::vector<db::Row>> {
      if (!script.empty()) QL_TRY(c.execute_script(script));
      auto st = QL_TRY(c.prepare(text));
      return st.query_all();
    }));
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<db::Row>{};
  }
};

}  // namespace ql::test
