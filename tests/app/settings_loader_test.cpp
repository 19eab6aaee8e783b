#include <gtest/gtest.h>

#include "app/settings_loader.hpp"
#include "app_test_support.hpp"

namespace ql::app {

// Shown by the test framework when settings differ (found by argument lookup).
void PrintTo(const AppSettings& s, std::ostream* os) {
  *os << fmt::format(
      "{{enabled {} auto_record {} mode {} sensitivity {} threshold {} prompt {} auto_stop {} end {} "
      "grace {} covered {} fallback {} menu_bar {} hide_dock {} keep_audio {} auto_delete {} days {} audio_only {}}}",
      s.meeting_detection_enabled, s.auto_record_on_meeting,
      detection_mode_name(s.detection_mode), detection_level_name(s.detection_sensitivity),
      detection_level_name(s.auto_record_threshold), s.meeting_note_prompt_enabled, s.auto_stop_enabled,
      meeting_end_behavior_name(s.meeting_end_behavior), s.meeting_end_grace_period,
      s.covered_meeting_end_grace_period, s.auto_meeting_end_fallback_grace_period, s.menu_bar_mode,
      s.hide_dock_icon, s.keep_audio_files, s.auto_delete_enabled, s.auto_delete_days, s.auto_delete_audio_only);
}

namespace {

using nlohmann::json;
using test::LogLine;

constexpr const char* kAdvancedInfo = "[MeetingDetect] Enabled Advanced detection as the reliable auto-trigger default";
constexpr const char* kThresholdInfo = "[MeetingDetect] Migrated detection defaults to medium for auto-start reliability";
constexpr const char* kInvalidEnd = "Invalid meeting_end_behavior setting; preserving fixed-delay behavior";

LogLine info(const char* m) { return {"INFO", m}; }
LogLine warn(std::string m) { return {"WARN", std::move(m)}; }

// Both markers already set, so a case shows the conversions alone.
json migrated(json values) {
  values[kAdvancedDetectionMarker] = true;
  values[kThresholdMigrationMarker] = true;
  return values;
}

AppSettings with(std::function<void(AppSettings&)> change) {
  AppSettings s;
  change(s);
  return s;
}

struct LoaderCase {
  std::string name;
  std::optional<std::string> file_text;  // nullopt: no "settings.json"
  AppSettings expected;
  std::vector<LogLine> logs;
  // Keys the file must hold afterwards (on top of what it held), or the
  // whole file when `exact_file` is set.
  json written = json::object();
  bool exact_file = false;
};

std::vector<LoaderCase> loader_cases() {
  std::vector<LoaderCase> cases;

  cases.push_back({"FirstStartTakesDefaultsAndRunsBothMigrations", std::nullopt, AppSettings{},
                   {info(kAdvancedInfo)},
                   json{{"advanced_detection", true},
                        {kAdvancedDetectionMarker, true},
                        {kThresholdMigrationMarker, true}},
                   true});

  cases.push_back({"RightTypesAreTakenAsStored",
                   migrated(json{{"meeting_detection_enabled", false},
                                 {"auto_record_on_meeting", true},
                                 {"advanced_detection", false},
                                 {"detection_sensitivity", "low"},
                                 {"auto_record_threshold", "veryhigh"},
                                 {"meeting_note_prompt_enabled", false},
                                 {"auto_stop_enabled", false},
                                 {"meeting_end_behavior", "auto"},
                                 {"meeting_end_grace_period", 0},
                                 {"covered_meeting_end_grace_period", 12},
                                 {"auto_meeting_end_fallback_grace_period", 18446744073709551615ull},
                                 {"menu_bar_mode", true},
                                 {"hide_dock_icon", true},
                                 {"keep_audio_files", false},
                                 {"auto_delete_enabled", true},
                                 {"auto_delete_days", 7},
                                 {"auto_delete_audio_only", false}})
                       .dump(),
                   with([](AppSettings& s) {
                     s.meeting_detection_enabled = false;
                     s.auto_record_on_meeting = true;
                     s.detection_mode = DetectionMode::Basic;
                     s.detection_sensitivity = DetectionLevel::Low;
                     s.auto_record_threshold = DetectionLevel::VeryHigh;
                     s.meeting_note_prompt_enabled = false;
                     s.auto_stop_enabled = false;
                     s.meeting_end_behavior = MeetingEndBehavior::Auto;
                     s.meeting_end_grace_period = 0;
                     s.covered_meeting_end_grace_period = 12;
                     // Delays beyond a week count as a week.
                     s.auto_meeting_end_fallback_grace_period = kMaxMeetingGraceSeconds;
                     s.menu_bar_mode = true;
                     s.hide_dock_icon = true;
                     s.keep_audio_files = false;
                     s.auto_delete_enabled = true;
                     s.auto_delete_days = 7;
                     s.auto_delete_audio_only = false;
                   }),
                   {}});

  // Raw text: 1e2 and 45.5 must stay floats, -10 a negative integer.
  cases.push_back({"WrongTypesTakeTheirWrongTypeDefaults",
                   R"({"advanced_detection_default_applied_v1": true, "meeting_thresholds_migrated_v0_1_60": true,
                       "meeting_detection_enabled": "no", "auto_record_on_meeting": 1,
                       "advanced_detection": "true", "detection_sensitivity": 3,
                       "auto_record_threshold": null, "meeting_note_prompt_enabled": "off",
                       "auto_stop_enabled": "true", "meeting_end_behavior": 5,
                       "meeting_end_grace_period": 45.5, "covered_meeting_end_grace_period": -10,
                       "auto_meeting_end_fallback_grace_period": 1e2, "menu_bar_mode": "true",
                       "hide_dock_icon": 1, "keep_audio_files": 0, "auto_delete_enabled": "yes",
                       "auto_delete_days": "7", "auto_delete_audio_only": null})",
                   with([](AppSettings& s) {
                     s.detection_mode = DetectionMode::Basic;
                     s.auto_stop_enabled = false;  // not the absent default
                     s.meeting_end_behavior = MeetingEndBehavior::Fixed;
                   }),
                   {warn(kInvalidEnd)}});

  cases.push_back({"LevelsAreCaseBlindAndUnknownWordsAreHigh",
                   migrated(json{{"detection_sensitivity", "VERYHIGH"}, {"auto_record_threshold", " low"}}).dump(),
                   with([](AppSettings& s) {
                     s.detection_sensitivity = DetectionLevel::VeryHigh;
                     s.auto_record_threshold = DetectionLevel::High;  // no trimming
                   }),
                   {}});

  cases.push_back({"VeryHighWithUnderscoreAndMixedCase",
                   migrated(json{{"detection_sensitivity", "very_high"}, {"auto_record_threshold", "VeryHigh"}}).dump(),
                   with([](AppSettings& s) {
                     s.detection_sensitivity = DetectionLevel::VeryHigh;
                     s.auto_record_threshold = DetectionLevel::VeryHigh;
                   }),
                   {}});

  cases.push_back({"HighLevelsWithoutMarkerBecomeMediumInStoreAndMemory",
                   json{{kAdvancedDetectionMarker, true},
                        {"detection_sensitivity", "high"},
                        {"auto_record_threshold", "extreme"}}
                       .dump(),
                   AppSettings{},
                   {info(kThresholdInfo)},
                   json{{"detection_sensitivity", "medium"},
                        {"auto_record_threshold", "medium"},
                        {kThresholdMigrationMarker, true}}});

  cases.push_back({"ThresholdMigrationWithOneHighLevel",
                   json{{kAdvancedDetectionMarker, true}, {"auto_record_threshold", "HIGH"}}.dump(),
                   AppSettings{},
                   {info(kThresholdInfo)},
                   json{{"auto_record_threshold", "medium"}, {kThresholdMigrationMarker, true}}});

  cases.push_back({"HighLevelsAfterTheMigrationStayHigh",
                   migrated(json{{"detection_sensitivity", "high"}, {"auto_record_threshold", "high"}}).dump(),
                   with([](AppSettings& s) {
                     s.detection_sensitivity = DetectionLevel::High;
                     s.auto_record_threshold = DetectionLevel::High;
                   }),
                   {}});

  cases.push_back({"AdvancedDetectionStringIsBasicThenMigratedToAdvanced",
                   json{{kThresholdMigrationMarker, true}, {"advanced_detection", "yes"}}.dump(),
                   AppSettings{},
                   {info(kAdvancedInfo)},
                   json{{"advanced_detection", true}, {kAdvancedDetectionMarker, true}}});

  cases.push_back({"AdvancedDetectionFalseAfterTheMigrationStaysBasic",
                   migrated(json{{"advanced_detection", false}}).dump(),
                   with([](AppSettings& s) { s.detection_mode = DetectionMode::Basic; }),
                   {}});

  cases.push_back({"MarkerOfAnotherTypeDoesNotCount",
                   json{{kAdvancedDetectionMarker, "true"}, {kThresholdMigrationMarker, 1}, {"advanced_detection", false}}
                       .dump(),
                   AppSettings{},
                   {info(kAdvancedInfo)},
                   json{{"advanced_detection", true}, {kAdvancedDetectionMarker, true}, {kThresholdMigrationMarker, true}}});

  cases.push_back({"EndBehaviorAbsentWithStoredAutoStopIsFixed",
                   migrated(json{{"auto_stop_enabled", false}}).dump(),
                   with([](AppSettings& s) {
                     s.auto_stop_enabled = false;
                     s.meeting_end_behavior = MeetingEndBehavior::Fixed;
                   }),
                   {}});

  cases.push_back({"EndBehaviorAbsentWithAutoStopOfAnyTypeIsFixed",
                   migrated(json{{"auto_stop_enabled", "true"}}).dump(),
                   with([](AppSettings& s) {
                     s.auto_stop_enabled = false;
                     s.meeting_end_behavior = MeetingEndBehavior::Fixed;
                   }),
                   {}});

  cases.push_back({"EndBehaviorIsCaseSensitive",
                   migrated(json{{"meeting_end_behavior", "Fixed"}}).dump(),
                   with([](AppSettings& s) { s.meeting_end_behavior = MeetingEndBehavior::Fixed; }),
                   {warn(kInvalidEnd)}});

  cases.push_back({"EndBehaviorFixed",
                   migrated(json{{"meeting_end_behavior", "fixed"}}).dump(),
                   with([](AppSettings& s) { s.meeting_end_behavior = MeetingEndBehavior::Fixed; }),
                   {}});

  return cases;
}

void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

class LoaderTable : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderTable, ConvertsMigratesAndLogs) {
  const auto& c = GetParam();
  test::AppFixture app;
  if (c.file_text) app.write_settings_text(*c.file_text);
  json before = app.stored();
  test::LogTap tap;

  AppState state = load_app_state(app.handle());

  EXPECT_EQ(state.settings_blocking(), c.expected);
  EXPECT_EQ(tap.lines(), c.logs);
  json expected_file = c.exact_file ? c.written : before;
  if (!c.exact_file) expected_file.update(c.written);
  EXPECT_EQ(app.stored(), expected_file);
}

INSTANTIATE_TEST_SUITE_P(Settings, LoaderTable, ::testing::ValuesIn(loader_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(SettingsLoader, MigrationsRunOnceAcrossStarts) {
  test::AppFixture app;
  app.write_settings(json{{"detection_sensitivity", "high"}, {"auto_record_threshold", "high"}, {"advanced_detection", false}});
  {
    test::LogTap tap;
    auto first = load_app_state(app.handle()).settings_blocking();
    EXPECT_EQ(first.detection_mode, DetectionMode::Advanced);
    EXPECT_EQ(first.detection_sensitivity, DetectionLevel::Medium);
    EXPECT_EQ(first.auto_record_threshold, DetectionLevel::Medium);
    EXPECT_EQ(tap.lines(), (std::vector<LogLine>{info(kAdvancedInfo), info(kThresholdInfo)}));
  }
  // The user then chooses High and Basic again; a later start keeps them.
  {
    auto store = app.settings->open(app.settings_path()).value();
    store->set("detection_sensitivity", "high");
    store->set("auto_record_threshold", "high");
    store->set("advanced_detection", false);
    ASSERT_TRUE(store->save());
  }
  app.restart();
  test::LogTap tap;
  auto second = load_app_state(app.handle()).settings_blocking();
  EXPECT_EQ(second.detection_mode, DetectionMode::Basic);
  EXPECT_EQ(second.detection_sensitivity, DetectionLevel::High);
  EXPECT_EQ(second.auto_record_threshold, DetectionLevel::High);
  EXPECT_TRUE(tap.lines().empty());
}

TEST(SettingsLoader, UnreadableStoreLogsEveryKeyAndBothMigrations) {
  test::AppFixture app;
  std::filesystem::create_directories(app.settings_path());  // a folder: the store cannot be opened
  const std::string reason = SettingsStore::open(app.settings_path()).error().message;
  test::LogTap tap;

  auto settings = load_app_state(app.handle()).settings_blocking();

  EXPECT_EQ(settings, AppSettings{});  // Advanced, auto, every default
  const auto per_key = warn("Failed to load settings store: " + reason);
  std::vector<LogLine> expected(3, per_key);
  expected.push_back(warn("Failed to load settings store for Advanced detection migration: " + reason));
  expected.insert(expected.end(), 2, per_key);
  expected.push_back(warn("Failed to load settings store for threshold migration: " + reason));
  expected.insert(expected.end(), 12, per_key);
  EXPECT_EQ(tap.lines(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(app.settings_path()));
}

TEST(SettingsLoader, FailedSavesKeepMigratedValuesAndRetryNextStart) {
  test::AppFixture app;
  app.write_settings(json{{"advanced_detection", false}, {"detection_sensitivity", "high"}});
  auto store = app.settings->open(app.settings_path()).value();
  store->set_writer_for_testing([](auto&, auto) -> Result<void> { return fail("disk full"); });
  {
    test::LogTap tap;
    auto settings = load_app_state(app.handle()).settings_blocking();
    EXPECT_EQ(settings.detection_mode, DetectionMode::Advanced);
    EXPECT_EQ(settings.detection_sensitivity, DetectionLevel::Medium);
    EXPECT_EQ(tap.lines(), (std::vector<LogLine>{warn("Failed to save Advanced detection default migration: disk full"),
                                                 warn("Failed to save threshold migration flag: disk full")}));
    EXPECT_FALSE(app.stored().contains(kAdvancedDetectionMarker));
  }
  app.restart();
  test::LogTap tap;
  auto settings = load_app_state(app.handle()).settings_blocking();
  EXPECT_EQ(settings.detection_mode, DetectionMode::Advanced);
  EXPECT_EQ(settings.detection_sensitivity, DetectionLevel::Medium);
  EXPECT_EQ(tap.lines(), (std::vector<LogLine>{info(kAdvancedInfo), info(kThresholdInfo)}));
}

TEST(SettingsLoader, BuildsTheStateMachineFromACopyOfTheHandle) {
  test::AppFixture app;
  int calls = 0;
  LoadAppStateOptions options;
  options.make_recording_fsm = [&](RecorderApp h) {
    ++calls;
    EXPECT_EQ(&h.events, &app.events);
    return std::shared_ptr<recording_core::RecordingStateMachine>();
  };
  AppState state = load_app_state(app.handle(), options);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(&state.app_handle.settings, app.settings.get());
}

TEST(DetectionLevel, ParseAndStoredNames) {
  struct Case {
    const char* text;
    DetectionLevel level;
  };
  for (auto [text, level] : std::vector<Case>{{"low", DetectionLevel::Low},
                                              {"LOW", DetectionLevel::Low},
                                              {"Medium", DetectionLevel::Medium},
                                              {"high", DetectionLevel::High},
                                              {"veryhigh", DetectionLevel::VeryHigh},
                                              {"Very_High", DetectionLevel::VeryHigh},
                                              {"very high", DetectionLevel::High},
                                              {"", DetectionLevel::High},
                                              {"medium ", DetectionLevel::High}}) {
    EXPECT_EQ(parse_detection_level(text), level) << text;
  }
  EXPECT_EQ(detection_level_name(DetectionLevel::VeryHigh), "veryhigh");
  for (auto l : {DetectionLevel::Low, DetectionLevel::Medium, DetectionLevel::High, DetectionLevel::VeryHigh}) {
    EXPECT_EQ(parse_detection_level(detection_level_name(l)), l);
  }
}

}  // namespace
}  // namespace ql::app
