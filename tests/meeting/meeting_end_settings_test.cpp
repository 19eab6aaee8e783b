// The meeting-end behaviour and delays, and the first-run meeting defaults.

#include <gtest/gtest.h>

#include <limits>

#include "meeting/meeting_end_settings.hpp"
#include "meeting_fixture.hpp"

namespace ql::meeting::test {
namespace {

using ::ql::test::LogCapture;
using nlohmann::json;

// Runs the meeting-end commands and the first-run initializer on the manual runtime and compares
// three places after a call: the cells of the shared state, the settings file opened afresh, and
// the captured log. The getters read shared state while stored() reads the disk, so a command that
// updates just one of them is caught. write_settings touches the file and not the cells, which is
// why tests that need both to agree set both. Failures are armed with fail_saves or fail_opens
// before the command runs.
class MeetingEndSettingsTest : public MeetingTest {
 protected:
  // An absent delay and a delay of 0 are different inputs, hence the optional. Capturing the
  // parameters by reference holds because run() blocks until the task has finished.
  Result<void> set_option(std::string behavior, std::optional<std::uint64_t> seconds) {
    return run([&] { return set_meeting_end_option(settings, shared, behavior, seconds); });
  }
  std::string behavior() { return run([&] { return get_meeting_end_behavior(shared); }); }
  std::uint64_t fixed_delay() { return run([&] { return get_meeting_end_grace_period(shared); }); }
  Result<void> initialize() {
    return run([&] { return initialize_meeting_automation_defaults(settings, shared); });
  }
};

TEST_F(MeetingEndSettingsTest, RefusedOptionsChangeAndLogNothing) {
  write_settings({{"meeting_end_behavior", "auto"}, {"meeting_end_grace_period", 60}});
  // The file already says 60, but the cell would still hold its default of 30 and the last check
  // on fixed_delay() could not tell a kept value from a reset one.
  set_cell(&app::AppState::meeting_end_grace_period, std::uint64_t{60});
  // The whole file is kept for comparison, so a refused call that adds an unrelated key fails too.
  const json before = stored();
  struct Row {
    const char* behavior;
    std::optional<std::uint64_t> seconds;
    const char* error;
  };
  // With "fixed", 45 is outside the four accepted delays, 0 is treated as a given but wrong value,
  // and an absent delay gets its own message. Names are matched with exact case, even where the
  // delay of 30 would be valid.
  const Row rows[] = {
      {"fixed", 45, "Meeting end delay must be 15, 30, 60, or 120 seconds"},
      {"fixed", 0, "Meeting end delay must be 15, 30, 60, or 120 seconds"},
      {"fixed", std::nullopt, "A fixed meeting end delay is required"},
      {"Fixed", 30, "Meeting end behavior must be 'auto' or 'fixed'"},
      {"FIXED", 30, "Meeting end behavior must be 'auto' or 'fixed'"},
      {"Auto", std::nullopt, "Meeting end behavior must be 'auto' or 'fixed'"},
      {"", std::nullopt, "Meeting end behavior must be 'auto' or 'fixed'"},
  };
  LogCapture log;
  for (const auto& r : rows) EXPECT_EQ(set_option(r.behavior, r.seconds), fail(r.error)) << r.behavior;
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(behavior(), "auto");
  EXPECT_EQ(fixed_delay(), 60u);
  EXPECT_FALSE(log.contains("set_meeting_end_option"));
}

TEST_F(MeetingEndSettingsTest, FixedOptionStoresBothKeys) {
  LogCapture log;
  ASSERT_TRUE(set_option("fixed", 120));
  EXPECT_EQ(stored()["meeting_end_behavior"], "fixed");
  EXPECT_EQ(stored()["meeting_end_grace_period"], 120);
  EXPECT_EQ(behavior(), "fixed");
  EXPECT_EQ(fixed_delay(), 120u);
  // The log writes an optional delay as Some(120) or None, so the line tells a given delay from an
  // ignored one.
  EXPECT_TRUE(log.contains("[MeetingDetect] set_meeting_end_option: fixed Some(120)"));
}

TEST_F(MeetingEndSettingsTest, AutoOptionIgnoresTheDelayAndKeepsTheFixedOne) {
  ASSERT_TRUE(set_option("fixed", 15));
  // Capture starts after the first option was set; otherwise its log line would make the count
  // below 2.
  LogCapture log;
  // A delay of 45 is refused with "fixed" but passes here, because "auto" never looks at it. The
  // 15 stored before survives in the cell and in the file, ready for a later return to "fixed".
  ASSERT_TRUE(set_option("auto", 45));
  EXPECT_EQ(behavior(), "auto");
  EXPECT_EQ(fixed_delay(), 15u);
  EXPECT_EQ(stored()["meeting_end_behavior"], "auto");
  EXPECT_EQ(stored()["meeting_end_grace_period"], 15);
  auto lines = log.lines_with("set_meeting_end_option");
  ASSERT_EQ(lines.size(), 1u);
  // Matching the end of the line shows that nothing follows None: the ignored 45 is not reported.
  EXPECT_TRUE(lines[0].ends_with("[MeetingDetect] set_meeting_end_option: auto None")) << lines[0];
}

TEST_F(MeetingEndSettingsTest, OptionThatCannotBeStoredKeepsThePreviousBehaviour) {
  set_cell(&app::AppState::meeting_end_behavior, MeetingEndBehavior::Auto);
  fail_saves("disk full");
  // The option is saved before the cells change, so a failed save leaves both cells as they were.
  // The plain delay setters below behave the other way round.
  EXPECT_EQ(set_option("fixed", 30), fail("disk full"));
  EXPECT_EQ(behavior(), "auto");
  EXPECT_EQ(fixed_delay(), 30u);  // the default, untouched
}

TEST_F(MeetingEndSettingsTest, OptionWhoseStoreCannotOpenSaysSo) {
  // This has to come first: a folder can stand in for the file only while no store has been opened
  // at that path.
  fail_opens();
  EXPECT_EQ(set_option("auto", std::nullopt), fail("Failed to get settings store: " + open_error()));
}

TEST_F(MeetingEndSettingsTest, DelaySettersTakeAnyValueAndLogIt) {
  struct Row {
    Task<Result<void>> (*set)(SettingsStores&, std::shared_ptr<app::SharedAppState>, std::uint64_t);
    Task<std::uint64_t> (*get)(std::shared_ptr<app::SharedAppState>);
    const char* key;
  };
  // The key serves three checks: it is looked up in the file, it names the failing row, and after
  // "set_" it forms the command's name in the log, as in "set_meeting_end_grace_period: 45s".
  const Row rows[] = {
      {&set_meeting_end_grace_period, &get_meeting_end_grace_period, "meeting_end_grace_period"},
      {&set_auto_meeting_end_fallback_grace_period, &get_auto_meeting_end_fallback_grace_period,
       "auto_meeting_end_fallback_grace_period"},
      {&set_covered_meeting_end_grace_period, &get_covered_meeting_end_grace_period,
       "covered_meeting_end_grace_period"},
  };
  for (const auto& r : rows) {
    // Unlike the "fixed" option, these setters accept 45 and 0. The 100000 is large yet below the
    // one-week limit, so it must come back unchanged.
    for (std::uint64_t seconds : {std::uint64_t{45}, std::uint64_t{0}, std::uint64_t{100000}}) {
      LogCapture log;
      ASSERT_TRUE(run([&] { return r.set(settings, shared, seconds); })) << r.key;
      EXPECT_EQ(run([&] { return r.get(shared); }), seconds) << r.key;
      EXPECT_EQ(stored()[r.key], seconds) << r.key;
      EXPECT_TRUE(log.contains(fmt::format("[MeetingDetect] set_{}: {}s", r.key, seconds))) << r.key;
    }
  }
}

// Seconds past any meeting's length would overflow the clock's durations
// where the loop times an end: they count as a week (the settings loader
// clamps stored ones the same way).
TEST_F(MeetingEndSettingsTest, DelaysBeyondAWeekAreClamped) {
  ASSERT_TRUE(
      run([&] { return set_meeting_end_grace_period(settings, shared, std::numeric_limits<std::uint64_t>::max()); }));
  // The clamp is applied before both writes: memory and file hold the same limit, so a restart
  // does not change the delay.
  EXPECT_EQ(fixed_delay(), kMaxMeetingGraceSeconds);
  EXPECT_EQ(stored()["meeting_end_grace_period"], kMaxMeetingGraceSeconds);
}

TEST_F(MeetingEndSettingsTest, DelayThatCannotBeStoredIsInForceAnyway) {
  fail_saves("disk full");
  // Here the cell takes the new value even though the save fails and the error is returned. The 90
  // is in force for this process while the file never receives the key.
  EXPECT_EQ(run([&] { return set_meeting_end_grace_period(settings, shared, 90); }), fail("disk full"));
  EXPECT_EQ(fixed_delay(), 90u);
  EXPECT_FALSE(stored().contains("meeting_end_grace_period"));
}

TEST_F(MeetingEndSettingsTest, FirstRunDefaultsWriteAllFourKeysOnAFreshStore) {
  // The four cells start at the opposite of the defaults, so each check further down sees a real
  // change.
  set_cell(&app::AppState::detection_mode, DetectionMode::Basic);
  set_cell(&app::AppState::auto_record_on_meeting, false);
  set_cell(&app::AppState::auto_stop_enabled, false);
  set_cell(&app::AppState::meeting_end_behavior, MeetingEndBehavior::Fixed);
  // An onboarding record may exist and still count as unfinished: completed is false, completed_at
  // is null and migrated_from_legacy is false.
  write_settings({{"onboarding", {{"completed", false}, {"completed_at", nullptr}, {"migrated_from_legacy", false}}}});
  LogCapture log;
  ASSERT_TRUE(initialize());
  const json s = stored();
  // The file keeps the detection mode as a boolean, the cell as an enumeration: true corresponds
  // to DetectionMode::Advanced.
  EXPECT_EQ(s["advanced_detection"], true);
  EXPECT_EQ(s["auto_record_on_meeting"], true);
  EXPECT_EQ(s["auto_stop_enabled"], true);
  EXPECT_EQ(s["meeting_end_behavior"], "auto");
  EXPECT_EQ(cell(&app::AppState::detection_mode), DetectionMode::Advanced);
  EXPECT_TRUE(cell(&app::AppState::auto_record_on_meeting));
  EXPECT_TRUE(cell(&app::AppState::auto_stop_enabled));
  EXPECT_EQ(cell(&app::AppState::meeting_end_behavior), MeetingEndBehavior::Auto);
  EXPECT_TRUE(log.contains("[MeetingDetect] Initialized first-run meeting defaults (advanced=true, "
                           "auto-record=true, auto-stop=true, end-behavior=true)"));

  // A second call finds every key and does nothing at all.
  LogCapture again;
  // The modification time shows whether the file was rewritten, which comparing contents would
  // miss if the same values were saved again.
  const auto written = std::filesystem::last_write_time(settings_path());
  ASSERT_TRUE(initialize());
  EXPECT_EQ(std::filesystem::last_write_time(settings_path()), written);
  EXPECT_FALSE(again.contains("Initialized first-run meeting defaults"));
}

TEST_F(MeetingEndSettingsTest, FirstRunDefaultsLeaveStoredKeysAlone) {
  // A key holding null still counts as stored: it stays null and is not replaced by the default.
  write_settings({{"auto_stop_enabled", false}, {"advanced_detection", nullptr}});
  set_cell(&app::AppState::auto_stop_enabled, false);
  LogCapture log;
  ASSERT_TRUE(initialize());
  const json s = stored();
  EXPECT_EQ(s["auto_stop_enabled"], false);
  EXPECT_TRUE(s["advanced_detection"].is_null());
  EXPECT_EQ(s["auto_record_on_meeting"], true);
  EXPECT_EQ(s["meeting_end_behavior"], "auto");
  EXPECT_FALSE(cell(&app::AppState::auto_stop_enabled));
  EXPECT_EQ(cell(&app::AppState::meeting_end_behavior), MeetingEndBehavior::Auto);
  // The flags tell which keys were written, not their values: end-behavior=true stands for a
  // setting whose value is "auto", and advanced=false for the null that was left alone.
  EXPECT_TRUE(log.contains("(advanced=false, auto-record=true, auto-stop=false, end-behavior=true)"));
}

TEST_F(MeetingEndSettingsTest, FirstRunDefaultsDoNothingAfterOnboarding) {
  // Each state alone marks onboarding as done. A completed_at that is not null is enough, even the
  // boolean false, and migrated_from_legacy counts while completed_at is null.
  const json states[] = {
      {{"completed", true}, {"completed_at", "2025-03-01T10:00:00Z"}},
      {{"completed_at", ""}},
      {{"completed_at", false}},
      {{"completed_at", nullptr}, {"migrated_from_legacy", true}},
  };
  for (const auto& onboarding : states) {
    write_settings({{"onboarding", onboarding}});
    LogCapture log;
    ASSERT_TRUE(initialize()) << onboarding;
    // Comparing the whole file proves that none of the four defaults was added beside the
    // onboarding record.
    EXPECT_EQ(stored(), (json{{"onboarding", onboarding}})) << onboarding;
    EXPECT_FALSE(cell(&app::AppState::auto_record_on_meeting)) << onboarding;
    EXPECT_FALSE(log.contains("Initialized first-run meeting defaults"));
  }
}

TEST_F(MeetingEndSettingsTest, FirstRunDefaultsThatCannotBeSavedChangeNothingInMemory) {
  fail_saves("disk full");
  set_cell(&app::AppState::detection_mode, DetectionMode::Basic);
  // The save comes before the cells, so a full disk leaves the mode at Basic and automatic
  // recording off, in step with the file.
  EXPECT_EQ(initialize(), fail("disk full"));
  EXPECT_EQ(cell(&app::AppState::detection_mode), DetectionMode::Basic);
  EXPECT_FALSE(cell(&app::AppState::auto_record_on_meeting));
}

TEST_F(MeetingEndSettingsTest, FirstRunDefaultsWhoseStoreCannotOpenSaySo) {
  fail_opens();
  EXPECT_EQ(initialize(), fail("Failed to get settings store: " + open_error()));
}

}  // namespace
}  // namespace ql::meeting::test
