// Detection sensitivity, the auto-record threshold, advanced detection and
// automatic stop, and the manual check on a fake detection pass.

#include <gtest/gtest.h>

#include "meeting/detection_settings.hpp"
#include "meeting_fixture.hpp"

namespace ql::meeting::test {
namespace {

using ::ql::test::LogCapture;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class DetectionSettingsTest : public MeetingTest {};

// Both setters share one set of level names, so each row drives them together and checks three
// places: the getter, the stored settings and the log.
TEST_F(DetectionSettingsTest, LevelSettersStoreTheLevelsNameAndLogTheTextAsSent) {
  struct Row {
    const char* sent;
    const char* name;
  };
  // Letter case and the underscore do not matter: "very_high" and "VeryHigh" both end up as
  // "veryhigh". Text that matches no level becomes "high" instead of being refused, and blanks are
  // not trimmed, so " low" is stored as "high", not "low".
  const Row rows[] = {{"MEDIUM", "medium"}, {"very_high", "veryhigh"}, {"VeryHigh", "veryhigh"}, {"low", "low"},
                      {"", "high"},         {"sometimes", "high"},     {" low", "high"}};
  for (const auto& r : rows) {
    // A fresh capture for each row keeps the count of one line per setter true; one capture around
    // the loop would also hold the lines of earlier rows.
    LogCapture log;
    ASSERT_TRUE(run([&] { return set_detection_sensitivity(settings, shared, r.sent); })) << r.sent;
    ASSERT_TRUE(run([&] { return set_auto_record_threshold(settings, shared, r.sent); })) << r.sent;
    EXPECT_EQ(run([&] { return get_detection_sensitivity(shared); }), r.name) << r.sent;
    EXPECT_EQ(run([&] { return get_auto_record_threshold(shared); }), r.name) << r.sent;
    EXPECT_EQ(stored()["detection_sensitivity"], r.name);
    EXPECT_EQ(stored()["auto_record_threshold"], r.name);
    for (const char* setter : {"set_detection_sensitivity", "set_auto_record_threshold"}) {
      auto lines = log.lines_with(fmt::format("[MeetingDetect] {}: ", setter));
      ASSERT_EQ(lines.size(), 1u) << setter;
      // The log keeps the caller's text and not the level it was read as. For "sometimes" the line
      // ends in "sometimes" while the stored name is "high", so a mistyped level can still be
      // found in the log.
      EXPECT_TRUE(lines[0].ends_with(fmt::format("{}: {}", setter, r.sent))) << lines[0];
    }
  }
}

// A boolean setter sits on top of a mode with more than two values: false selects Basic, and the
// getter reports true for Advanced alone.
TEST_F(DetectionSettingsTest, AdvancedDetectionIsTrueOnlyForTheAdvancedMode) {
  LogCapture log;
  ASSERT_TRUE(run([&] { return set_advanced_detection(settings, shared, false); }));
  EXPECT_FALSE(run([&] { return get_advanced_detection(shared); }));
  EXPECT_EQ(cell(&app::AppState::detection_mode), DetectionMode::Basic);
  EXPECT_EQ(stored()["advanced_detection"], false);
  ASSERT_TRUE(run([&] { return set_advanced_detection(settings, shared, true); }));
  EXPECT_TRUE(run([&] { return get_advanced_detection(shared); }));
  EXPECT_EQ(stored()["advanced_detection"], true);
  EXPECT_TRUE(log.contains("[MeetingDetect] set_advanced_detection: false"));
  EXPECT_TRUE(log.contains("[MeetingDetect] set_advanced_detection: true"));

  // Calendar is put straight into the state, since it is neither of the modes the boolean stands
  // for. It must read as false, so the getter cannot be written as "anything but Basic".
  set_cell(&app::AppState::detection_mode, DetectionMode::Calendar);
  EXPECT_FALSE(run([&] { return get_advanced_detection(shared); }));
}

TEST_F(DetectionSettingsTest, AutoStopIsStoredAsABoolean) {
  LogCapture log;
  ASSERT_TRUE(run([&] { return set_auto_stop_enabled(settings, shared, false); }));
  EXPECT_FALSE(run([&] { return get_auto_stop_enabled(shared); }));
  EXPECT_EQ(stored()["auto_stop_enabled"], false);
  EXPECT_TRUE(log.contains("[MeetingDetect] set_auto_stop_enabled: false"));
}

// The setters change the state in memory before they save and do not roll it back when saving
// fails. After an error reply the running program already uses the new value, but the stored
// settings do not have it.
TEST_F(DetectionSettingsTest, AFailedStoreRepliesItsErrorYetTheGetterHasTheNewValue) {
  fail_saves("disk full");
  EXPECT_EQ(run([&] { return set_detection_sensitivity(settings, shared, "low"); }), fail("disk full"));
  EXPECT_EQ(run([&] { return get_detection_sensitivity(shared); }), "low");
  EXPECT_EQ(run([&] { return set_auto_stop_enabled(settings, shared, false); }), fail("disk full"));
  EXPECT_FALSE(run([&] { return get_auto_stop_enabled(shared); }));
  EXPECT_FALSE(stored().contains("detection_sensitivity"));
}

// A store that fails to open gets a prefix in the reply, unlike a failed save, whose text is
// passed on as it is. The value in memory changes in this case as well.
TEST_F(DetectionSettingsTest, AStoreThatCannotOpenIsNamedInTheReply) {
  fail_opens();
  EXPECT_EQ(run([&] { return set_advanced_detection(settings, shared, false); }),
            fail("Failed to get settings store: " + open_error()));
  EXPECT_FALSE(run([&] { return get_advanced_detection(shared); }));
}

// The pass records one pair per call: the mode, and whether a recording id was set. Comparing the
// whole list also proves that each manual check runs exactly one pass.
TEST_F(DetectionSettingsTest, ManualCheckPassesTheModeAndWhetherARecordingIsCurrent) {
  set_cell(&app::AppState::detection_mode, DetectionMode::Basic);
  ASSERT_TRUE(run([&] { return check_meeting_now(*services, shared); }));
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec-1"));
  set_cell(&app::AppState::detection_mode, DetectionMode::Advanced);
  ASSERT_TRUE(run([&] { return check_meeting_now(*services, shared); }));
  EXPECT_EQ(pass->calls, (std::vector<std::pair<DetectionMode, bool>>{{DetectionMode::Basic, false},
                                                                      {DetectionMode::Advanced, true}}));
}

// The process id 4321 appears in the log line but is left out of the reply.
TEST_F(DetectionSettingsTest, ManualCheckRepliesFiveKeysAndLogsAllSixFields) {
  pass->answer = MeetingInfo{true, "Microsoft Teams", 0.85f, std::nullopt, "network+mic", 4321};
  LogCapture log;
  auto reply = run([&] { return check_meeting_now(*services, shared); });
  ASSERT_TRUE(reply);
  // Comparing the dumped text fixes the order of the keys too. It also guards the number: 0.85f
  // widened plainly to double would print as 0.8500000238418579, so the reply has to turn the
  // float into 0.85 on purpose.
  EXPECT_EQ(reply->dump(),
            R"({"is_active":true,"app_name":"Microsoft Teams","confidence":0.85,"meeting_url":null,)"
            R"("detection_method":"network+mic"})");
  auto lines = log.lines_with("[MeetingDetect] Manual check: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      R"([MeetingDetect] Manual check: MeetingInfo { is_active: true, app_name: Some("Microsoft Teams"), )"
      R"(confidence: 0.85, meeting_url: None, detection_method: Some("network+mic"), probe_candidate_pid: Some(4321) })"))
      << lines[0];
  // It changes nothing: no event, no setting, no loop.
  EXPECT_TRUE(recorder.names().empty());
  EXPECT_EQ(shared->lock_blocking()->settings_blocking(), app::AppSettings{});
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
  EXPECT_EQ(loops->spawned, 0);
}

// The pass's error text reaches the caller without a prefix, and the summary line is skipped
// because there is no record to describe.
TEST_F(DetectionSettingsTest, ManualCheckRepliesThePassErrorUnchangedAndLogsNothing) {
  pass->answer = fail("netstat failed");
  LogCapture log;
  EXPECT_EQ(run([&] { return check_meeting_now(*services, shared); }), fail("netstat failed"));
  EXPECT_FALSE(log.contains("Manual check"));
}

}  // namespace
}  // namespace ql::meeting::test
