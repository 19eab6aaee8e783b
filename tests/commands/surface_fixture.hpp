#pragma once
// A command surface on a manual runtime and the simulated shell: calls go
// through the shell exactly as the front end's would.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/dispatch.hpp"
#include "core/event_bus.hpp"
#include "core/logger.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"

namespace ql::commands::test {

class SurfaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_logger().emplace();
    log::set_debug_logging(true);  // info lines reach the recent-lines buffer
  }
  static void TearDownTestSuite() { suite_logger().reset(); }
  // The logger as the suite found it, put back after its last test.
  static std::optional<ql::test::LoggerStateScope>& suite_logger() {
    static std::optional<ql::test::LoggerStateScope> scope;
    return scope;
  }

  SurfaceTest() {
    for (const char* label : {"main", "dashboard", "dictation", "setup", "transcript", "meeting-debug"})
      shell.add_window(label);
    install_command_surface(app);
  }

  // Calls `command` from `window` and runs the runtime until it is idle.
  // nullopt when no reply was settled.
  std::optional<platform::Reply> call(const std::string& command, platform::Payload payload = nlohmann::json::object(),
                                      const std::string& window = "main") {
    auto rx = shell.invoke(command, std::move(payload), window);
    runtime->run_until_idle();
    auto reply = rx.try_recv();
    if (!reply) return std::nullopt;
    return *reply;
  }

  static platform::Reply ok(std::string text) { return {true, std::move(text)}; }
  static platform::Reply failure(const std::string& text) { return {false, nlohmann::json(text).dump()}; }

  // How many recent log lines contain `needle`.
  static int count_logged(const std::string& needle) {
    log::logger()->flush();
    int n = 0;
    for (const auto& line : log::recent_log_lines(log::kRecentLines))
      if (line.find(needle) != std::string::npos) ++n;
    return n;
  }

  // Commands that store settings write under this temporary home.
  ::ql::test::TestHome home;
  std::unique_ptr<Runtime> runtime = Runtime::manual();
  platform::SimShell shell;
  StateRegistry state;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app{*runtime, shell, state, events, settings};
};

}  // namespace ql::commands::test
