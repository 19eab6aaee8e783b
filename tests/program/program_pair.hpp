#pragma once
// Two installations of the real program on one machine, as two devices of
// one workspace would be: each instance has a home of its own (XDG
// folders, runtime folder for its single-instance socket, settings and
// library), its own session bus with its own Secret Service (so its
// credentials and claim tokens are its own), and its own test bridge. Both
// can be pointed at one fake cloud program.
//
// A started program inherits the test process's environment, so every
// start puts that instance's variables in place first; the pair owns the
// one ScopedEnv behind them, which restores the test process's
// environment when the pair ends (after both programs were stopped).
//
//   ql::test::ProgramPair pair;
//   for (auto* instance : pair.both()) {
//     ASSERT_TRUE(instance->start_keyring());
//     instance->write_settings({{"local_api_base", cloud.address()}, {"use_local_ql", true}});
//     ASSERT_NO_FATAL_FAILURE(instance->start());
//   }
//   pair.first().kill();   // as a crash ends it

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "core/nlohmann.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {

class ProgramInstance {
 public:
  ProgramInstance(ScopedEnv& env, std::string name) : env_(env), name_(std::move(name)) {
    std::filesystem::create_directories(data_home());
    std::filesystem::create_directories(dir_ / "config");
    std::filesystem::create_directories(dir_ / "cache");
    std::filesystem::create_directories(runtime_dir());
    std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
  }
  ProgramInstance(const ProgramInstance&) = delete;
  ProgramInstance& operator=(const ProgramInstance&) = delete;

  const std::string& name() const { return name_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_home() const { return dir_ / "data"; }
  // Where the program keeps its settings and its library.
  std::filesystem::path app_data() const { return data_home() / "com.quillory.recorder"; }

  // Starts this instance's Secret Service on its private bus; the error
  // says why the machine cannot (a test then skips).
  Result<void> start_keyring() { return bus_.start_keyring(); }

  // Replaces the program's settings file (before a start).
  bool write_settings(const nlohmann::json& settings) {
    std::filesystem::create_directories(app_data());
    return write_file_atomically(app_data() / "settings.json", settings.dump()).has_value();
  }

  // Starts the program with its test bridge in this home, waits until its
  // host is ready and declares the start healthy, as the main window's page
  // does once it is up: a later kill is then the crash of a running
  // program, not a failed start (which would put the next start in safe
  // mode). Fails the test otherwise.
  void start(std::vector<std::string> args = {}) {
    enter();
    start_bridged_program(program_, bridge_, std::move(args));
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(invoke("notify_startup_healthy"), ok_reply(nullptr)) << output();
  }
  // SIGKILL, as a crash or a power cut ends it: nothing of its own exit
  // runs. The exit code (137), or nullopt when it did not end in time.
  std::optional<int> kill() { return end(SIGKILL); }
  // SIGTERM, a user's quit.
  std::optional<int> stop() { return end(SIGTERM); }
  bool running() const { return program_.has_value(); }

  ProgramProcess& process() { return *program_; }
  const BridgeAddress& bridge() const { return bridge_; }
  BridgeCaller& caller() { return caller_; }
  nlohmann::json invoke(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return caller_.invoke(bridge_, command, std::move(args));
  }
  // What the program printed, for a failed check's message.
  std::string output() const { return program_ ? name_ + ":\n" + printed_output(*program_) : name_ + ": not running\n"; }

 private:
  std::filesystem::path runtime_dir() const { return dir_ / "runtime"; }
  // The variables that make a started program this installation.
  void enter() {
    env_.set("HOME", root().string());
    env_.set("XDG_DATA_HOME", data_home().string());
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
    env_.set("XDG_RUNTIME_DIR", runtime_dir().string());
    env_.set("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    env_.set("PULSE_SERVER", "unix:" + (dir_ / "no-sound-server").string());
  }
  std::optional<int> end(int signal_number) {
    if (!program_) return std::nullopt;
    program_->signal(signal_number);
    auto code = program_->wait_exit(std::chrono::seconds(30));
    if (code) program_.reset();
    return code;
  }

  ScopedEnv& env_;
  std::string name_;
  TempDir dir_;
  SecretServiceBus bus_;
  BridgeCaller caller_;
  BridgeAddress bridge_;
  // Ends first: the program goes before its bus and its home.
  std::optional<ProgramProcess> program_;
};

// Two instances, "first" and "second", with what every program test sets:
// no smoke check, nothing outside 127.0.0.1, the sanitizers' leak check,
// info-level logs.
class ProgramPair {
 public:
  ProgramPair() {
    env_.unset("QL_SMOKE_CHECK");
    env_.set("QL_REFUSE_OUTSIDE_HOSTS", "1");
    env_.set("QL_RECORDER_LOG_LEVEL", "info");
    env_.add_sanitizer_options("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1");
  }
  ProgramInstance& first() { return first_; }
  ProgramInstance& second() { return second_; }
  std::array<ProgramInstance*, 2> both() { return {&first_, &second_}; }
  // Both programs' output, for a failed check's message.
  std::string output() const { return first_.output() + second_.output(); }

 private:
  // Declared first, so it restores the environment after both instances
  // (and their programs) ended.
  ScopedEnv env_;
  ProgramInstance first_{env_, "first"};
  ProgramInstance second_{env_, "second"};
};

}  // namespace ql::test
