/*
 * Runs the smoke check on a manual clock and compares its exit code and its way out: an orderly
 * exit goes through the simulated shell, an immediate one is recorded by the fixture.
 * start_process() begins health tracking and then spawns the check on the same StartupHealth,
 * through which the tests report the front end healthy. Time moves only when a test advances it.
 * The last test covers what triggers the check.
 */
#include <future>

#include <gtest/gtest.h>

#include "app/smoke_check.hpp"
#include "startup_fixture.hpp"

namespace ql::app::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct SmokeCheckTest : ::testing::Test {
  ql::test::StartupFixture fx;
  std::shared_ptr<StartupHealth> health;
  std::vector<int> immediate_exits;
  JoinHandle<int> check;

  // The unfinished start comes from a StartupHealth that begins tracking and is dropped without
  // being declared healthy. Its version is 0.9.0, yet it still puts the 1.0.0 start into safe
  // mode.
  void start_process(bool after_unfinished_start, bool run_check = true) {
    if (after_unfinished_start) {
      StartupHealth({"0.9.0", {}}).begin_startup_tracking(*fx.settings, fx.clock());
      fx.restart();
    }
    health = std::make_shared<StartupHealth>(StartupHealthOptions{"1.0.0", {}});
    health->begin_startup_tracking(*fx.settings, fx.clock());
    if (!run_check) return;
    // The orderly exit is the simulated shell's; the immediate one is recorded.
    SmokeCheckExits exits{{}, [this](int code) { immediate_exits.push_back(code); }};
    check = spawn(fx.runtime->executor(), run_smoke_check(fx.services(), health, exits));
    fx.runtime->run_until_idle();
  }

  void expect_health_record_cleared() {
    auto state = fx.read_file_json(fx.health_file())["state"];
    EXPECT_EQ(state["consecutiveFailedStartups"], 0);
    EXPECT_EQ(state["startupInProgress"], false);
    EXPECT_EQ(state["safeModeShown"], false);
  }

  int exit_code() {
    return fx.runtime->block_on([this]() -> Task<int> { co_return co_await check.join(); });
  }
};

// The report at 200 ms does not wake the check, which first looks at 500 ms; at 200 + 299 = 499 ms
// it is still running.
TEST_F(SmokeCheckTest, HealthyFrontEndExitsZeroThroughTheOrderlyPathAtTheFirstCheck) {
  start_process(false);
  fx.runtime->advance(200ms);
  health->notify_startup_healthy(*fx.settings);
  fx.runtime->advance(299ms);
  EXPECT_FALSE(check.is_finished());
  fx.runtime->advance(1ms);
  ASSERT_TRUE(check.is_finished());
  EXPECT_EQ(exit_code(), kSmokeExitHealthy);
  EXPECT_EQ(fx.shell->exit_code(), 0);
  EXPECT_TRUE(immediate_exits.empty());
  expect_health_record_cleared();
}

// Safe mode leaves through the immediate exit, so the shell has no exit code. The cleared record
// keeps this run from counting against the next start.
TEST_F(SmokeCheckTest, SafeModeExitsThreeAtOnceAndTheNextStartIsNormal) {
  start_process(true);
  ASSERT_FALSE(health->get_startup_mode().is_normal());
  fx.runtime->advance(500ms);
  ASSERT_TRUE(check.is_finished());
  EXPECT_EQ(exit_code(), kSmokeExitSafeMode);
  EXPECT_EQ(immediate_exits, std::vector<int>{3});
  EXPECT_EQ(fx.shell->exit_code(), std::nullopt);
  expect_health_record_cleared();

  fx.restart();
  EXPECT_TRUE(StartupHealth({"1.0.0", {}}).begin_startup_tracking(*fx.settings, fx.clock()).is_normal());
}

TEST_F(SmokeCheckTest, SafeModeWithTheFrontEndAlreadyHealthyExitsZero) {
  start_process(true);
  health->notify_startup_healthy(*fx.settings);
  fx.runtime->advance(500ms);
  EXPECT_EQ(exit_code(), kSmokeExitHealthy);
  EXPECT_TRUE(immediate_exits.empty());
  expect_health_record_cleared();
}

TEST_F(SmokeCheckTest, SilentFrontEndGivesUpWithTwoAfterSixtyOneWholeSeconds) {
  start_process(false);
  // The core's own declaration at 10 s does not end a smoke run.
  spawn_detached(fx.runtime->executor(), mark_healthy_after_delay(fx.clock(), *fx.settings, health), "healthy");
  // The core's declaration has settled the health record by now, so the check must tell it apart
  // from a front-end report. At 60.5 s it still waits; at 61 s it ends.
  fx.runtime->advance(60'500ms);
  EXPECT_TRUE(health->settled());
  EXPECT_FALSE(check.is_finished());
  EXPECT_TRUE(immediate_exits.empty());
  fx.runtime->advance(500ms);
  ASSERT_TRUE(check.is_finished());
  EXPECT_EQ(exit_code(), kSmokeExitTimedOut);
  EXPECT_EQ(immediate_exits, std::vector<int>{2});
  EXPECT_EQ(fx.shell->exit_code(), std::nullopt);
  expect_health_record_cleared();
}

TEST_F(SmokeCheckTest, RunsOnAThreadOfItsOwn) {
  start_process(false, false);
  std::promise<int> exited;
  ASSERT_TRUE(start_smoke_check_thread(fx.services(), health, {[&](int code) { exited.set_value(code); }, {}}));
  // Wait (bounded) until the thread's first timer is on the manual clock.
  auto* clock = fx.runtime->manual_clock();
  for (int i = 0; i < 100'000 && clock->pending() == 0; ++i) std::this_thread::yield();
  // Advancing before the timer is set could leave the thread waiting for a time the manual clock
  // never reaches.
  ASSERT_EQ(clock->pending(), 1u);
  health->notify_startup_healthy(*fx.settings);
  fx.runtime->advance(500ms);
  auto result = exited.get_future();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
}

TEST(SmokeCheckTrigger, OnlyTheExactArgumentOrTheVariableStartsIt) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> env;
    bool expected;
  };
  // The argument must match exactly, so neither "=1" nor capitals count. The variable counts by
  // being set, even to "0", but not when its bytes are invalid UTF-8; the argument still works
  // beside such a value.
  const std::vector<Case> cases = {
      {{"/usr/bin/quillory"}, std::nullopt, false},
      {{"/usr/bin/quillory", "--smoke-check"}, std::nullopt, true},
      {{"/usr/bin/quillory", "--smoke-check=1"}, std::nullopt, false},
      {{"/usr/bin/quillory", "--SMOKE-CHECK"}, std::nullopt, false},
      {{"/usr/bin/quillory"}, "0", true},
      {{"/usr/bin/quillory"}, "", true},
      {{"/usr/bin/quillory"}, "\xff\xfe", false},
      {{"/usr/bin/quillory", "--smoke-check"}, "\xff", true},
  };
  for (const auto& c : cases) {
    auto env = c.env ? std::optional<std::string_view>(*c.env) : std::nullopt;
    EXPECT_EQ(smoke_check_requested(c.args, env), c.expected) << ::testing::PrintToString(c.args);
  }
  // Called without a second argument, the function reads the process's own environment.
  ql::test::ScopedEnv env;
  env.set(kSmokeCheckEnv, "");
  EXPECT_TRUE(smoke_check_requested({"prog"}));
  env.unset(kSmokeCheckEnv);
  EXPECT_FALSE(smoke_check_requested({"prog"}));
}

}  // namespace
}  // namespace ql::app::test
