#pragma once
// A command surface on a manual runtime and the simulated shell: calls go
// through the shell exactly as the front end's would.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "commands/dispatch.hpp"
#include "core/logger.hpp"
#include "support/process_state.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"

namespace ql::commands::test {

// Commands that store settings write under the temporary home; the
// subsystems' services records are wired as the program wires them.
class SurfaceTest : public ::testing::Test, public ::ql::test::RealApp {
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

  SurfaceTest() : SurfaceTest([](platform::AppHandle&) {}) {}
  // `before_services` manages a test's own stand-ins first: the first
  // service of a type managed stays.
  explicit SurfaceTest(const std::function<void(platform::AppHandle&)>& before_services) {
    for (const char* label : {"main", "dashboard", "dictation", "setup", "transcript", "meeting-debug"})
      shell.add_window(label);
    before_services(app);
    program_services = ql::test::manage_program_services(app);
    install_command_surface(app);
  }

  // Calls `command` from `window` and runs the runtime until the reply is
  // settled (a body may finish on the blocking pool). nullopt when none was
  // settled within `bound` of real time.
  std::optional<platform::Reply> call(const std::string& command, platform::Payload payload = nlohmann::json::object(),
                                      const std::string& window = "main",
                                      std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    auto rx = shell.invoke(command, std::move(payload), window);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      runtime->run_until_idle();
      if (auto reply = rx.try_recv()) return *reply;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The reply of a call that must succeed, parsed.
  nlohmann::json answer(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    auto reply = call(command, std::move(payload));
    EXPECT_TRUE(reply && reply->success) << command << ": " << (reply ? reply->body : "no reply");
    return reply && reply->success ? nlohmann::json::parse(reply->body) : nlohmann::json();
  }
  // The error text of a call that must fail.
  std::string refusal(const std::string& command, nlohmann::json payload = nlohmann::json::object(),
                      std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    auto reply = call(command, std::move(payload), "main", bound);
    EXPECT_TRUE(reply && !reply->success) << command << ": " << (reply ? reply->body : "no reply");
    return reply && !reply->success ? nlohmann::json::parse(reply->body).get<std::string>() : "";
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

  // The records the command bodies reach; a test that puts a database
  // under management hands it to them (program_services.recording_path.database).
  ql::test::ProgramServices program_services;
};

}  // namespace ql::commands::test
