/*
 * Checks the diagnostics a user can copy out: collecting a snapshot from a logger and an audio
 * health source, rendering it as JSON text, switching debug logging, and opening the log folder.
 * Most tests pass in their own logger with a clock they move, so times and line counts are exact.
 * The audio source and the installed logger are shared by the whole process, so the tests that
 * touch them put them back. The opener tests use a simulated opener or start a small script.
 */
#include <gtest/gtest.h>

#include "app/diagnostics.hpp"
#include "app_test_support.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "platform/sim/sim_opener.hpp"

namespace ql::app::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The audio numbers all differ, so two swapped fields would show in the expected text. The second
// log line carries quotes to exercise the escaping.
DiagnosticsSnapshot fixed_snapshot() {
  DiagnosticsSnapshot s;
  s.debug_logging_enabled = true;
  s.log_dir = "/data/logs";
  s.log_file_path = "/data/logs/recorder.log";
  s.now_ms = 1230;
  s.audio = audio::AudioHealthSnapshot{1234, 1200, 1180, 1190, 2, 6, 3, 4, 5};
  s.recent_logs = {"         5ms INFO  src/x.cpp:1 first", "        10ms WARN  src/y.cpp:2 second \"quoted\""};
  s.dropped_log_lines = 7;
  return s;
}

// The report sorts its keys, unlike to_json, which keeps declaration order: "audio" comes first
// here but fifth there. Doubled braces in the expected text are literal ones for fmt.
TEST(DiagnosticsReport, SortedTwoSpaceIndentedText) {
  const std::string expected = fmt::format(R"({{
  "appVersion": "{}",
  "arch": "{}",
  "platform": "{}",
  "snapshot": {{
    "audio": {{
      "droppedMic": 2,
      "droppedProcessMic": 4,
      "droppedProcessSpeaker": 5,
      "droppedSaveMixed": 3,
      "droppedSpeaker": 6,
      "lastAudioLevelsEmitMs": 1190,
      "lastMicReceivedMs": 1200,
      "lastSpeakerReceivedMs": 1180,
      "nowMs": 1234
    }},
    "debugLoggingEnabled": true,
    "droppedLogLines": 7,
    "logDir": "/data/logs",
    "logFilePath": "/data/logs/recorder.log",
    "nowMs": 1230,
    "recentLogs": [
      "         5ms INFO  src/x.cpp:1 first",
      "        10ms WARN  src/y.cpp:2 second \"quoted\""
    ]
  }}
}})",
                                           app_version(), arch_name(), os_name());
  EXPECT_EQ(render_diagnostics_report(fixed_snapshot()), expected);
}

TEST(DiagnosticsReport, EmptyLinesAndMissingFolder) {
  DiagnosticsSnapshot s;
  s.log_dir = std::string("/bad\xff/logs");  // not UTF-8
  const std::string text = render_diagnostics_report(s);
  // The byte FF cannot occur in UTF-8 and comes out as U+FFFD, written here as EF BF BD, so a
  // folder with an odd name does not make the report fail.
  EXPECT_NE(text.find("\n    \"logDir\": \"/bad\xEF\xBF\xBD/logs\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"logFilePath\": null,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"recentLogs\": []\n  }\n}"), std::string::npos) << text;
}

TEST(DiagnosticsSnapshot, JsonMembersInDeclarationOrder) {
  auto j = to_json(fixed_snapshot());
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"debugLoggingEnabled", "logDir", "logFilePath", "nowMs", "audio",
                                            "recentLogs", "droppedLogLines"}));
  EXPECT_EQ(j["audio"].dump(),
            R"({"nowMs":1234,"lastMicReceivedMs":1200,"lastSpeakerReceivedMs":1180,"lastAudioLevelsEmitMs":1190,)"
            R"("droppedMic":2,"droppedSpeaker":6,"droppedSaveMixed":3,"droppedProcessMic":4,"droppedProcessSpeaker":5})");
}

// A logger of the test's own, on a clock the test moves.
struct OwnLogger {
  std::chrono::steady_clock::time_point now{};
  // The clock callback holds this, so an OwnLogger must stay where it was built; a copy or a move
  // would leave the logger reading the old object's time.
  log::Logger logger{log::LoggerOptions{[this] { return now; }, log::Level::Info}};

  void write(int count) {
    for (int i = 0; i < count; ++i) {
      logger.write(log::Record{log::Level::Info, "t", "src/app/x.cpp", 1, fmt::format("line {}", i)});
    }
    // Hands over the lines before the test reads them back.
    logger.flush();
  }
};

TEST(CollectDiagnostics, LineLimitsAndLoggerState) {
  ql::test::AppFixture app;
  OwnLogger own;
  // 2100 lines exceed the largest reply of 2000, so the cap can be seen.
  own.write(2100);
  // The clock moves after the writing: the lines keep their stamp of 0ms while the snapshot itself
  // reports 1500.
  own.now += 1500ms;
  DiagnosticsSources sources{&own.logger, [] { return audio::AudioHealthSnapshot{99, 1, 2, 3, 4, 5, 6, 7, 8}; }};

  struct Case {
    std::optional<std::uint32_t> max_lines;
    std::size_t lines;
  };
  for (auto [max_lines, lines] : std::vector<Case>{{0u, 0}, {3u, 3}, {std::nullopt, 250}, {5000u, 2000}, {2000u, 2000}}) {
    auto s = collect_diagnostics_report(max_lines, sources);
    ASSERT_EQ(s.recent_logs.size(), lines);
    if (lines > 0) {
      EXPECT_TRUE(s.recent_logs.back().ends_with(" line 2099"));
    }
    EXPECT_EQ(s.now_ms, 1500u);
  }
  auto s = collect_diagnostics_report(3u, sources);
  EXPECT_EQ(s.recent_logs.front(), "         0ms INFO  src/app/x.cpp:1 line 2097");
  EXPECT_FALSE(s.debug_logging_enabled);
  EXPECT_EQ(s.log_dir, std::nullopt);
  EXPECT_EQ(s.log_file_path, std::nullopt);
  EXPECT_EQ(audio::to_ordered_json(s.audio), audio::to_ordered_json({99, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(s.dropped_log_lines, 0u);

  // Configured but never switched on: the folder and file path show anyway.
  own.logger.set_log_dir(app.home.root() / "logs");
  s = collect_diagnostics_report(0u, sources);
  EXPECT_EQ(s.log_dir, (app.home.root() / "logs").string());
  EXPECT_EQ(s.log_file_path, (app.home.root() / "logs" / "recorder.log").string());
  // Asking for diagnostics must not create the log file; the path is reported before anything
  // exists there.
  EXPECT_FALSE(std::filesystem::exists(app.home.root() / "logs" / "recorder.log"));
}

TEST(CollectDiagnostics, WithoutALogger) {
  ql::test::AppFixture app;
  DiagnosticsSources none{nullptr, nullptr};
  auto s = collect_diagnostics_report(std::nullopt, none);
  EXPECT_FALSE(s.debug_logging_enabled);
  EXPECT_TRUE(s.recent_logs.empty());
  EXPECT_EQ(s.dropped_log_lines, 0u);
  EXPECT_EQ(s.log_dir, std::nullopt);
}

TEST(CollectDiagnostics, ReadsTheInstalledAudioHealthSource) {
  auto zero = read_audio_health();
  EXPECT_EQ(zero.dropped_mic, 0u);
  EXPECT_EQ(zero.last_mic_received_ms, 0u);
  // The snapshot was taken first, so its time cannot be later than a reading taken now.
  EXPECT_LE(zero.now_ms, process_start_ms());

  set_audio_health_source([] { return audio::AudioHealthSnapshot{10, 9, 8, 7, 6, 5, 4, 3, 2}; });
  auto s = collect_diagnostics_report(0u);
  EXPECT_EQ(audio::to_ordered_json(s.audio), audio::to_ordered_json({10, 9, 8, 7, 6, 5, 4, 3, 2}));
  // The source is global, so it is taken out again here; later readings fall back to zero
  // counters.
  set_audio_health_source(nullptr);
  EXPECT_EQ(read_audio_health().dropped_process_speaker, 0u);
}

TEST(DebugLoggingSwitch, FollowsAtOnceAndIsRemembered) {
  ql::test::AppFixture app;
  OwnLogger own;
  ql::test::ScopedEnv env;
  // The variable has no effect on the level while debug logging is on, where it is Info, and
  // decides it once the switch is off, where it is Trace.
  env.set("QL_RECORDER_LOG_LEVEL", "trace");
  set_debug_logging_enabled(*app.settings, true, &own.logger);
  EXPECT_TRUE(own.logger.debug_logging());
  EXPECT_EQ(own.logger.level(), log::Level::Info);
  EXPECT_EQ(app.stored()["debug_logging_enabled"], json(true));

  set_debug_logging_enabled(*app.settings, false, &own.logger);
  EXPECT_FALSE(own.logger.debug_logging());
  EXPECT_EQ(own.logger.level(), log::Level::Trace);
  EXPECT_EQ(app.stored()["debug_logging_enabled"], json(false));
}

// Covers both ways to fail, opening the store and saving it. In each the logger still switches,
// because the setting is only remembered on a best-effort basis.
TEST(DebugLoggingSwitch, StoreFailuresDoNotStopTheSwitch) {
  ql::test::AppFixture app;
  OwnLogger own;
  std::filesystem::create_directories(app.settings_path());  // a folder: cannot be opened
  set_debug_logging_enabled(*app.settings, true, &own.logger);
  EXPECT_TRUE(own.logger.debug_logging());
  EXPECT_TRUE(std::filesystem::is_directory(app.settings_path()));

  ql::test::AppFixture saving;
  auto store = saving.settings->open(saving.settings_path()).value();
  // Opening works here and the save fails, so no settings file may appear.
  store->set_writer_for_testing([](auto&, auto) -> Result<void> { return fail("read-only"); });
  set_debug_logging_enabled(*saving.settings, true, &own.logger);
  EXPECT_TRUE(own.logger.debug_logging());
  EXPECT_FALSE(std::filesystem::exists(saving.settings_path()));
}

TEST(OpenLogsFolder, NeedsAConfiguredFolderAndReportsOpenerErrors) {
  ql::test::TempDir dir;
  OwnLogger own;
  platform::SimOpener opener;
  auto before = open_logs_folder(opener, &own.logger);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().message, "Log folder not configured yet");
  EXPECT_EQ(open_logs_folder(opener, nullptr).error().message, "Log folder not configured yet");
  // Neither refusal got as far as the opener.
  EXPECT_TRUE(opener.opened().empty());

  own.logger.set_log_dir(dir / "logs");
  ASSERT_TRUE(open_logs_folder(opener, &own.logger));
  EXPECT_EQ(opener.opened(), (std::vector<std::filesystem::path>{dir / "logs"}));

  opener.fail_with("No such file or directory");
  EXPECT_EQ(open_logs_folder(opener, &own.logger).error().message, "No such file or directory");
}

TEST(XdgOpener, MissingProgramGivesTheSystemText) {
  ql::test::TempDir dir;
  platform::XdgOpener missing((dir / "no-such-opener").string());
  auto r = missing.open_folder(dir.path());
  ASSERT_FALSE(r);
  // The text is the system's own for ENOENT, so the failed start reaches the caller as an error
  // result.
  EXPECT_EQ(r.error().message, std::system_category().message(ENOENT));
}

TEST(XdgOpener, StartsTheProgramWithTheFolderAsItsOnlyArgument) {
  ql::test::TempDir dir;
  // A stand-in opener that writes down its arguments.
  auto script = dir / "opener.sh";
  // The script prints its argument count and then each argument, every one followed by a bar, into
  // a file beside itself.
  ASSERT_TRUE(write_file_atomically(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.args\"\n"));
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // Waiting for the exit matters: the argument file is read straight afterwards and might not be
  // written yet otherwise.
  platform::XdgOpener opener(script.string(), /*wait_for_exit=*/true);
  // The name holds a space and a semicolon. Passed through a shell it would be split and touch
  // would run; passed as one argument it yields a count of 1 and the name unchanged.
  auto folder = dir / "logs; touch pwned";
  ASSERT_TRUE(opener.open_folder(folder));
  std::string text = read_file(dir / "opener.sh.args").value();
  EXPECT_EQ(text, "1|" + folder.string() + "|");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

}  // namespace
}  // namespace ql::app::test

namespace ql::app::test {
namespace {

// The command bodies read the installed logger by default.
TEST(DiagnosticsCommands, UseTheInstalledLogger) {
  ql::test::AppFixture app;
  // The tap turns debug logging on, which the snapshot below reports, and restores the logger's
  // state when it goes out of scope.
  ql::test::LogTap tap;
  QL_WARN("[Test]", "visible in diagnostics");
  log::logger()->flush();
  // A limit of one line returns the newest, which is the warning just written.
  auto snapshot = get_diagnostics_snapshot(1u);
  ASSERT_EQ(snapshot["recentLogs"].size(), 1u);
  EXPECT_TRUE(snapshot["recentLogs"][0].get<std::string>().ends_with(" [Test] visible in diagnostics"));
  EXPECT_TRUE(snapshot["debugLoggingEnabled"].get<bool>());
  auto report = json::parse(get_diagnostics_report(0u));
  EXPECT_EQ(report["snapshot"]["recentLogs"], json::array());
  EXPECT_EQ(report["appVersion"], std::string(app_version()));
}

}  // namespace
}  // namespace ql::app::test
