// The program as a whole, started as a user would: a second start hands
// over to the first, the tray's quit ends it cleanly, and a crash makes
// the next start a safe-mode one.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>
#include "core/nlohmann.hpp"

#include "core/settings_store.hpp"
#include "app/setup_app.hpp"
#include "bridge_caller.hpp"
#include "program_process.hpp"
#include "support/temp_dir.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;

struct ProgramTest : ::testing::Test, ql::test::ProgramHome {

  json health() {
    auto store = SettingsStore::open(home.app_data() / "startup_health.json");
    return store ? (*store)->entries().value("state", json()) : json();
  }
};

TEST_F(ProgramTest, SecondStartFocusesTheFirstAndExitsZero) {
  ql::test::ProgramProcess first;
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.wait_for_line("[host] ready")) << "the first start did not come up";
  first.mark();

  ql::test::ProgramProcess second({"--minimized", "--smoke-check"});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(second.wait_for_line("is already running: it was asked to show its window", std::chrono::seconds(1)));
  EXPECT_FALSE(second.wait_for_line("[host] ready", std::chrono::milliseconds(100)));

  EXPECT_TRUE(first.wait_for_line("[shell] show main"));
  EXPECT_TRUE(first.wait_for_line("[shell] focus main"));
  EXPECT_FALSE(first.wait_exit(std::chrono::milliseconds(200))) << "the first copy must keep running";

  first.type("quit");
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_EQ(health()["startupInProgress"], false);

  // The next start is not counted as failed: it is a normal one.
  ql::test::ProgramProcess next;
  ASSERT_TRUE(next.wait_for_line("[host] ready"));
  EXPECT_EQ(health()["consecutiveFailedStartups"], 0);
  next.signal(SIGINT);
  EXPECT_EQ(next.wait_exit(), 0);
  EXPECT_EQ(health()["startupInProgress"], false);
}

// A later start hands over before it starts any toolkit: here it would
// fail to open its (non-existent) display if it got that far.
TEST_F(ProgramTest, ASecondStartHandsOverBeforeOpeningAnyDisplay) {
  ql::test::ProgramProcess first;
  ASSERT_TRUE(first.wait_for_line("[host] ready")) << "the first start did not come up";
  first.mark();
  {
    ql::test::ScopedEnv display;
    display.set("DISPLAY", ":32767");
    display.unset("WAYLAND_DISPLAY");
    ql::test::ProgramProcess second({}, /*headless=*/false);
    ASSERT_TRUE(second.started());
    EXPECT_TRUE(second.wait_for_line("is already running: it was asked to show its window"));
    EXPECT_EQ(second.wait_exit(), 0);
    for (const auto& line : second.lines()) EXPECT_EQ(line.find("cannot be opened"), std::string::npos) << line;
  }
  EXPECT_TRUE(first.wait_for_line("[shell] focus main"));
  first.type("quit");
  EXPECT_EQ(first.wait_exit(), 0);
}

// A copy that holds the instance but does not answer is not run beside:
// the start says so and ends with 4, before it opens anything.
TEST_F(ProgramTest, AStartWhoseRunningCopyDoesNotAnswerSaysSoAndEnds) {
  const auto folder = home.root() / "runtime" / "com.quillory.recorder";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  const int holder = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  ql::test::ProgramProcess start({}, /*headless=*/false);
  ASSERT_TRUE(start.started());
  EXPECT_TRUE(start.wait_for_line("the running copy does not answer"));
  EXPECT_EQ(start.wait_exit(), 4);
  ::close(holder);
  for (const auto& line : start.lines()) EXPECT_EQ(line.find("[host] ready"), std::string::npos) << line;
  EXPECT_FALSE(std::filesystem::exists(home.app_data() / "startup_health.json"));
}

TEST_F(ProgramTest, ACrashedStartMakesTheNextOneSafeMode) {
  {
    ql::test::ProgramProcess crashing;
    ASSERT_TRUE(crashing.wait_for_line("[host] ready"));
    crashing.signal(SIGKILL);
    EXPECT_EQ(crashing.wait_exit(), 128 + SIGKILL);
  }
  ql::test::ProgramProcess recovering;
  ASSERT_TRUE(recovering.wait_for_line("[host] ready"));
  EXPECT_EQ(health()["consecutiveFailedStartups"], 1);
  EXPECT_EQ(health()["safeModeShown"], true);
  // The recovery card is "main", shown.
  bool shown = false;
  for (const auto& line : recovering.lines()) shown = shown || line == "[shell] show main";
  EXPECT_TRUE(shown);
  recovering.type("quit");
  EXPECT_EQ(recovering.wait_exit(), 0);
}

TEST_F(ProgramTest, InSafeModeACommandThatNeedsTheLibrarySaysSafeModeKeepsItClosed) {
  {
    // Killed within the ten seconds a start needs to count as healthy.
    ql::test::ProgramProcess crashing;
    ASSERT_TRUE(crashing.wait_for_line("[host] ready"));
    crashing.signal(SIGKILL);
    EXPECT_EQ(crashing.wait_exit(), 128 + SIGKILL);
  }
  std::optional<ql::test::ProgramProcess> recovering;
  ql::test::BridgeAddress bridge;
  ql::test::start_bridged_program(recovering, bridge, {});
  ASSERT_EQ(health()["consecutiveFailedStartups"], 1);
  ql::test::BridgeCaller caller;
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"list_recordings", {{"limit", 10}, {"offset", 0}}},
           {"get_recording", {{"id", "recording_1"}}},
           {"repair_database", json::object()}}) {
    const auto reply = caller.invoke(bridge, command, args);
    EXPECT_EQ(reply.value("ok", true), false) << command;
    EXPECT_EQ(reply.value("error", json()), std::string(app::kSafeModeUnavailableText)) << command << reply.dump();
  }
  // What safe mode serves still answers: the recovery card's own commands.
  EXPECT_EQ(caller.invoke(bridge, "get_startup_mode").value("ok", false), true);
  recovering->type("quit");
  EXPECT_EQ(recovering->wait_exit(), 0);
}

}  // namespace
}  // namespace ql::program::test
