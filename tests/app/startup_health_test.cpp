/*
 * Simulates one process launch after another against a single health file and checks both the mode
 * each launch decides on and the JSON it leaves behind. A launch sets the startupInProgress
 * sentinel; if nothing clears it before the next launch, that next launch counts a failure. The
 * health object takes the settings stores as an argument on each call, so a test can swap the
 * stores while keeping the object. File checks read through a newly opened store, and so see what
 * was saved rather than what the run holds in memory. The same record also carries the crash
 * reports tested at the end.
 */
#include <gtest/gtest.h>

#include "app/startup_health.hpp"
#include "core/fs_util.hpp"
#include "startup_fixture.hpp"

namespace ql::app::test {
namespace {

using nlohmann::json;

// Each start() overwrites `mode`, so an earlier decision has to be checked before the next start.
struct StartupHealthTest : ::testing::Test {
  ql::test::StartupFixture fx;

  // A new process of `version` starting up.
  std::shared_ptr<StartupHealth> start(const std::string& version, bool new_process = true) {
    // Has to come before tracking begins, so that the record is read from the file and not from
    // the previous run's memory. It destroys the old stores and handle, so references taken from
    // `fx` earlier are no longer valid; the runtime and its clock carry on.
    if (new_process) fx.restart();
    auto health = std::make_shared<StartupHealth>(StartupHealthOptions{version, {}});
    mode = health->begin_startup_tracking(*fx.settings, fx.clock());
    return health;
  }

  // An object without the key gives null. value() throws on JSON that is not an object, so a file
  // that could not be opened fails the test instead of passing for an empty record.
  json stored_state() { return fx.read_file_json(fx.health_file()).value("state", json()); }

  // Writes through a store of its own, outside `fx.settings`, so callers follow it with start() or
  // restart() before relying on the new record.
  void store_state(const json& state) {
    auto store = SettingsStore::open(fx.health_file()).value();
    store->set("state", state);
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(store->save());
  }

  StartupMode mode;
};

TEST_F(StartupHealthTest, FirstRunIsNormalAndLeavesTheSentinelSet) {
  start("1.0.0");
  EXPECT_EQ(mode, StartupMode::normal());
  EXPECT_EQ(to_json(mode), json({{"mode", "normal"}}));
  auto state = stored_state();
  EXPECT_EQ(state["startupInProgress"], true);
  EXPECT_EQ(state["version"], "1.0.0");
  EXPECT_EQ(state["consecutiveFailedStartups"], 0);
  EXPECT_EQ(state["safeModeShown"], false);
  // The manual clock's wall time starts at 1'700'000'000 s.
  EXPECT_EQ(state["startupStartedAtMs"], 1'700'000'000'000ull);
}

TEST_F(StartupHealthTest, UnfinishedStartGivesSafeModeWithFailureCountAndLastVersion) {
  start("1.0.0");  // killed before it was declared healthy
  // The sentinel left by 1.0.0 raises the count from 0 to 1. The reported last version is the one
  // found in the record, taken before 1.1.0 is stored over it.
  auto health = start("1.1.0");
  EXPECT_EQ(mode, StartupMode::safe(1, "1.0.0"));
  EXPECT_EQ(to_json(mode), json({{"mode", "safeMode"}, {"failures", 1}, {"lastVersion", "1.0.0"}}));
  EXPECT_EQ(health->get_startup_mode(), mode);
  EXPECT_EQ(stored_state()["version"], "1.1.0");
  EXPECT_EQ(stored_state()["consecutiveFailedStartups"], 1);
}

TEST_F(StartupHealthTest, SafeModeRunEndingWithoutAChoiceKeepsTheCount) {
  start("1.0.0");
  auto health = start("1.0.0");
  ASSERT_EQ(mode, StartupMode::safe(1, "1.0.0"));
  // Presenting the recovery screen settles the run: it clears the sentinel but leaves the count at
  // 1.
  health->mark_safe_mode_presented(*fx.settings);
  EXPECT_TRUE(health->settled());
  EXPECT_EQ(stored_state()["startupInProgress"], false);
  EXPECT_EQ(stored_state()["safeModeShown"], true);
  health->record_graceful_exit(*fx.settings);  // quit from the tray without choosing

  // The sentinel was clear, so no failure is added, yet the count of 1 still leads to safe mode.
  // This start sets the sentinel again and nothing clears it, which takes the next start to 2.
  health = start("1.0.0");
  EXPECT_EQ(mode, StartupMode::safe(1, "1.0.0"));

  // This time the process dies before the recovery window: one more failure.
  health = start("1.0.0");
  EXPECT_EQ(mode, StartupMode::safe(2, "1.0.0"));
}

TEST_F(StartupHealthTest, ContinueAnywayResetsTheCountAndTheModeForTheRestOfTheRun) {
  start("1.0.0");
  auto health = start("1.0.0");
  fx.shell->add_window("main");
  health->mark_safe_mode_presented(*fx.settings);
  // Resets the running object as well as the file: get_startup_mode() turns normal at once, and
  // the next start finds a count of 0 and a clear sentinel.
  health->reset_startup_failures(*fx.settings);
  EXPECT_EQ(health->get_startup_mode(), StartupMode::normal());
  auto state = stored_state();
  EXPECT_EQ(state["consecutiveFailedStartups"], 0);
  EXPECT_EQ(state["startupInProgress"], false);
  EXPECT_EQ(state["safeModeShown"], false);
  start("1.0.0");
  EXPECT_EQ(mode, StartupMode::normal());
}

TEST_F(StartupHealthTest, ContinueAnywayRestoresTheMainWindowThroughTheHook) {
  int restored = 0;
  fx.restart();
  // Built directly because start() passes an empty hook; that is also why the test calls restart()
  // itself.
  StartupHealth health({"1.0.0", [&]() -> Result<void> {
                          ++restored;
                          return fail("no display");
                        }});
  health.begin_startup_tracking(*fx.settings, fx.clock());
  health.reset_startup_failures(*fx.settings);  // the hook's failure is only logged
  EXPECT_EQ(restored, 1);
  EXPECT_TRUE(health.settled());
}

TEST_F(StartupHealthTest, OnlyTheFirstHealthDeclarationOfARunCounts) {
  start("1.0.0");
  auto health = start("1.0.0");
  // Makes sure there is a failure count of 1 for the declaration to clear; from a normal start the
  // zero below would prove nothing.
  ASSERT_FALSE(mode.is_normal());
  health->notify_startup_healthy(*fx.settings);
  EXPECT_TRUE(health->front_end_healthy());
  EXPECT_EQ(stored_state()["consecutiveFailedStartups"], 0);
  EXPECT_EQ(stored_state()["startupInProgress"], false);

  // A second declaration writes nothing, even after the record changed again.
  store_state(json{{"startupInProgress", true}, {"consecutiveFailedStartups", 5}});
  // New stores read the planted count of 5 while the same health object lives on. If the count
  // survives, it is the object's own memory of the first declaration that stops the write, not a
  // stale store.
  fx.restart();
  health->notify_startup_healthy(*fx.settings);
  EXPECT_EQ(stored_state()["consecutiveFailedStartups"], 5);
}

TEST_F(StartupHealthTest, HealthDeclarationAfterTheRecoveryScreenLeavesTheRecordAlone) {
  start("1.0.0");
  auto health = start("1.0.0");
  health->mark_safe_mode_presented(*fx.settings);
  // Comparing the whole record catches a change to any field, including the count, which a
  // declaration would otherwise reset to 0.
  auto before = stored_state();
  health->notify_startup_healthy(*fx.settings);
  EXPECT_TRUE(health->front_end_healthy());
  EXPECT_EQ(stored_state(), before);
  EXPECT_EQ(health->get_startup_mode(), StartupMode::safe(1, "1.0.0"));
}

TEST_F(StartupHealthTest, CoreDeclaresHealthTenSecondsIntoTheRunWithoutTheFrontEndFlag) {
  auto health = start("1.0.0");
  spawn_detached(fx.runtime->executor(), mark_healthy_after_delay(fx.clock(), *fx.settings, health), "healthy");
  // Stops 1 ms short of the delay, where the run must still be unsettled; the next 1 ms lands
  // exactly on the deadline and the task fires.
  fx.runtime->advance(kMarkHealthyDelay - std::chrono::milliseconds(1));
  EXPECT_FALSE(health->settled());
  EXPECT_EQ(stored_state()["startupInProgress"], true);
  fx.runtime->advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(health->settled());
  // Settling the run and hearing from the front end are separate facts: the timed declaration sets
  // the first and leaves the second false.
  EXPECT_FALSE(health->front_end_healthy());
  EXPECT_EQ(stored_state()["startupInProgress"], false);
  start("1.0.0");
  EXPECT_EQ(mode, StartupMode::normal());
}

TEST_F(StartupHealthTest, GracefulExitClearsOnlyTheSentinel) {
  auto health = start("1.0.0");
  health->record_graceful_exit(*fx.settings);
  auto state = stored_state();
  EXPECT_EQ(state["startupInProgress"], false);
  EXPECT_EQ(state["version"], "1.0.0");
  start("1.0.1");
  EXPECT_EQ(mode, StartupMode::normal());
}

TEST_F(StartupHealthTest, FailureCountStopsAtItsMaximum) {
  // 4294967295 is the largest 32-bit unsigned value. The set sentinel asks for one more failure,
  // which would wrap to 0 and hide the trouble, so the count stays where it is.
  store_state(json{{"startupInProgress", true}, {"consecutiveFailedStartups", 4294967295u}, {"version", nullptr}});
  start("1.0.0");
  EXPECT_EQ(mode, StartupMode::safe(4294967295u, std::nullopt));
  EXPECT_EQ(to_json(mode)["lastVersion"], nullptr);
  EXPECT_EQ(stored_state()["consecutiveFailedStartups"], 4294967295u);
}

TEST_F(StartupHealthTest, UnreadableStateCountsAsTheDefaultAndIsReplaced) {
  // One report without a required field makes the whole record unreadable. The valid sentinel and
  // count of 3 are dropped with it, so the start is normal instead of safe mode with 4 failures.
  json report{{"fileName", "a.dmp"}, {"occurredAtMs", 1}};  // no "topFrames"
  store_state(json{{"startupInProgress", true},
                   {"consecutiveFailedStartups", 3},
                   {"pendingCrashReports", json::array({report})}});
  start("1.0.0");
  EXPECT_EQ(mode, StartupMode::normal());
  EXPECT_EQ(stored_state()["pendingCrashReports"], json::array());
  EXPECT_EQ(stored_state()["consecutiveFailedStartups"], 0);
}

// A damaged record file (torn write, disk error) is replaced at the start
// that finds it, so crashed starts are counted again from there on.
TEST_F(StartupHealthTest, DamagedRecordFileIsReplacedAndTrackingResumes) {
  // The text breaks off inside `true`, so it does not parse as JSON.
  ASSERT_TRUE(write_file_atomically(fx.health_file(), "{\"state\": {\"startupInProgress\": tr"));
  start("1.0.0");
  EXPECT_EQ(mode, StartupMode::normal());
  EXPECT_EQ(stored_state()["startupInProgress"], true);
  start("1.0.0");  // the first one crashed
  EXPECT_EQ(mode, StartupMode::safe(1, "1.0.0"));
  start("1.0.0");
  EXPECT_EQ(mode, StartupMode::safe(2, "1.0.0"));
}

TEST_F(StartupHealthTest, UnwritableFileLeavesTheDecisionStanding) {
  fx.restart();
  // Comes after restart(), which would discard the store carrying the failing writer. For the same
  // reason start() cannot be used here.
  fx.fail_saves_of(fx.health_file());
  StartupHealth health({"1.0.0", {}});
  // The in-memory store already holds the sentinel, so within this run the
  // record looks unfinished; the decision taken at start stands.
  EXPECT_EQ(health.begin_startup_tracking(*fx.settings, fx.clock()), StartupMode::normal());
  EXPECT_FALSE(std::filesystem::exists(fx.health_file()));
  health.notify_startup_healthy(*fx.settings);
  EXPECT_EQ(health.get_startup_mode(), StartupMode::normal());
}

TEST(StartupHealthJson, ReaderAcceptsDefaultsAndRefusesWrongTypes) {
  struct Case {
    json value;
    bool readable;
  };
  const json frames = json::array({"main"});
  // Missing and unknown keys are accepted, and null is fine for the version but not for the report
  // list. The failure count has to fit 32 bits: 4294967295 is read, while 4294967296 and -1 are
  // refused rather than wrapped.
  const std::vector<Case> cases = {
      {json::object(), true},
      {json{{"version", nullptr}, {"unknown", 1}}, true},
      {json{{"consecutiveFailedStartups", 4294967295u}}, true},
      {json{{"consecutiveFailedStartups", 4294967296u}}, false},
      {json{{"consecutiveFailedStartups", -1}}, false},
      {json{{"startupStartedAtMs", 1.5}}, false},
      {json{{"startupInProgress", "true"}}, false},
      {json{{"version", 3}}, false},
      {json{{"pendingCrashReports", nullptr}}, false},
      {json{{"pendingCrashReports", json::array({json{{"fileName", "a"}, {"occurredAtMs", 1}, {"topFrames", frames}}})}},
       true},
      {json{{"pendingCrashReports",
             json::array({json{{"fileName", "a"}, {"occurredAtMs", 1}, {"topFrames", frames}, {"osVersion", 2}}})}},
       false},
      {json{{"pendingCrashReports", json::array({json{{"fileName", "a"}, {"topFrames", frames}}})}}, false},
      {json::array(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startup_health_state_from_json(c.value).has_value(), c.readable) << c.value.dump();
  }
}

TEST(StartupHealthJson, RecordRoundTrips) {
  StartupHealthState s;
  s.startup_in_progress = true;
  // The largest 64-bit unsigned value, which survives only if it stays an integer throughout; a
  // double could not hold it exactly.
  s.startup_started_at_ms = 18446744073709551615ull;
  s.version = "2.0";
  s.consecutive_failed_startups = 7;
  s.last_harvested_at_ms = 9;
  s.pending_crash_reports.push_back({"x.dmp", 5, "2.0", std::nullopt, "SIGSEGV", {"f1", "f2"}});
  EXPECT_EQ(startup_health_state_from_json(to_json(s)), s);
}

struct CrashReportsTest : StartupHealthTest {
  // Equals the manual clock's starting wall time, so report ages are exact as long as a test does
  // not advance the clock.
  static constexpr std::uint64_t kNowMs = 1'700'000'000'000ull;
  static json report(const std::string& name, std::uint64_t at) {
    return json{{"fileName", name}, {"occurredAtMs", at}, {"topFrames", json::array()}};
  }
};

TEST_F(CrashReportsTest, ListsReportsOfTheLastFourteenDaysInStoredOrder) {
  // The window includes its far edge. Fourteen days are 1,209,600,000 ms: "a" is exactly that old
  // and is listed, "old" is 1 ms older and is left out.
  store_state(json{{"lastHarvestedAtMs", 42},
                   {"pendingCrashReports", json::array({report("b", kNowMs), report("old", kNowMs - kCrashReportWindowMs - 1),
                                                        report("a", kNowMs - kCrashReportWindowMs)})}});
  auto health = start("1.0.0");
  std::vector<std::string> names;
  for (const auto& r : health->get_startup_crash_reports(*fx.settings, fx.clock())) names.push_back(r.file_name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(stored_state()["pendingCrashReports"].size(), 3u);  // listing changes nothing
  EXPECT_EQ(stored_state()["lastHarvestedAtMs"], 42);

  auto feedback = health->crash_reports_for_feedback(*fx.settings, fx.clock());
  EXPECT_EQ(feedback.file_names, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(feedback.payload["mode"], json({{"mode", "normal"}}));
  EXPECT_EQ(feedback.payload["crashReports"][0]["fileName"], "b");
  EXPECT_EQ(feedback.payload["crashReports"][0]["appVersion"], nullptr);
}

TEST_F(CrashReportsTest, ClearingDeliveredReportsKeepsTheOthersAndWritesOnlyOnChange) {
  store_state(json{{"pendingCrashReports", json::array({report("a", kNowMs), report("B", kNowMs), report("c", kNowMs)})}});
  auto health = start("1.0.0");
  int saves = 0;
  auto store = fx.settings->open(fx.health_file()).value();
  // Installed after start(), whose restart would drop it and whose own save would be counted. It
  // still writes the file, so stored_state() can check the result.
  store->set_writer_for_testing([&](const std::filesystem::path& path, std::string_view text) -> Result<void> {
    ++saves;
    return write_file_atomically(path, text);
  });
  health->clear_delivered_crash_reports(*fx.settings, {"b", "zzz"});  // names are case-sensitive
  health->clear_delivered_crash_reports(*fx.settings, {});
  EXPECT_EQ(saves, 0);
  // Two reports go in a single save, and "B" stays.
  health->clear_delivered_crash_reports(*fx.settings, {"a", "c"});
  EXPECT_EQ(saves, 1);
  auto remaining = stored_state()["pendingCrashReports"];
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(remaining[0]["fileName"], "B");
}

}  // namespace
}  // namespace ql::app::test
