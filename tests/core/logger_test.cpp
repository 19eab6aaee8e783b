#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <system_error>
#include <thread>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/settings_store.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"

namespace ql::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LogLevel, EnvironmentValues) {
  struct Case {
    std::optional<std::string> value;
    Level expected;
  };
  const Case cases[] = {
      {std::nullopt, Level::Warn}, {"", Level::Warn},        {"verbose", Level::Warn}, {" info", Level::Warn},
      {"WARNING", Level::Warn},    {"Warn", Level::Warn},    {"OFF", Level::Off},      {"error", Level::Error},
      {"Info", Level::Info},       {"debug", Level::Debug},  {"TRACE", Level::Trace},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> v;
    if (c.value) v = *c.value;
    EXPECT_EQ(parse_log_level(v), c.expected) << (c.value ? *c.value : "<unset>");
  }
}

TEST(LogLine, ExactFormat) {
  EXPECT_EQ(format_line(1234, Record{Level::Warn, "t", "src/audio/fsm.cpp", 42, "[FSM] stop"}),
            "      1234ms WARN  src/audio/fsm.cpp:42 [FSM] stop");
  EXPECT_EQ(format_line(0, Record{Level::Error, "t", nullptr, 99, "x"}), "         0ms ERROR ?:0 x");
  EXPECT_EQ(format_line(12345678901, Record{Level::Trace, "t", "a.cpp", 1, ""}), "12345678901ms TRACE a.cpp:1 ");
  // A path relative to the build folder (as ccache passes it) names the same file.
  EXPECT_EQ(format_line(5, Record{Level::Info, "t", "../../src/db/pool.cpp", 7, "x"}),
            "         5ms INFO  src/db/pool.cpp:7 x");
}

// A logger whose clock is a counter the test sets.
struct TestLogger {
  std::shared_ptr<std::atomic<long>> ms = std::make_shared<std::atomic<long>>(0);
  std::unique_ptr<Logger> logger;
  explicit TestLogger(Level level = Level::Trace, std::function<void()> hook = {}) {
    LoggerOptions o;
    auto counter = ms;
    auto origin = std::chrono::steady_clock::time_point{};
    o.now = [counter, origin] { return origin + std::chrono::milliseconds(counter->load()); };
    o.level = level;
    o.writer_hook = std::move(hook);
    logger = std::make_unique<Logger>(std::move(o));
  }
};

TEST(Logger, LinesCarryTheElapsedTimeAndSourceAndFilterByLevel) {
  TestLogger t(Level::Info);
  t.logger->write(Record{Level::Info, "x", "src/app/run.cpp", 7, "[BUILD] hello"});
  t.ms->store(1500);
  t.logger->write(Record{Level::Debug, "x", "src/app/run.cpp", 8, "too verbose"});
  t.logger->write(Record{Level::Error, "x", "src/app/run.cpp", 9, "bad"});
  ASSERT_TRUE(t.logger->flush());
  EXPECT_EQ(t.logger->recent_lines(10),
            (std::vector<std::string>{"         0ms INFO  src/app/run.cpp:7 [BUILD] hello",
                                      "      1500ms ERROR src/app/run.cpp:9 bad"}));
}

TEST(Logger, MacrosNameTheSourceFileRelativeToTheTree) {
  install_logger();
  set_debug_logging(true);
  QL_INFO("[Test]", "value {}", 5);
  ASSERT_TRUE(logger()->flush());
  auto lines = recent_log_lines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" INFO  tests/core/logger_test.cpp:"), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("[Test] value 5")) << lines[0];
  set_debug_logging(false);
}

TEST(Logger, RingKeepsTheLast2000Lines) {
  TestLogger t;
  for (int i = 0; i < 2001; ++i) t.logger->write(Record{Level::Info, "x", "f", 1, std::to_string(i)});
  ASSERT_TRUE(t.logger->flush(10s));
  auto lines = t.logger->recent_lines(5000);
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_TRUE(lines.front().ends_with(" 1"));
  EXPECT_TRUE(lines.back().ends_with(" 2000"));
}

TEST(Logger, AnOverLongLineIsCutAndTheRingStaysWithinItsBytes) {
  TestLogger t;
  // A megabyte argument, with a two-byte character across the cut (the line
  // starts with 35 bytes before the message).
  std::string huge(kMaxLineBytes, 'a');
  huge.replace(kMaxLineBytes - 36, 2, "\u00e9");
  huge += std::string(1024 * 1024, 'b');
  for (int i = 0; i < 300; ++i) t.logger->write(Record{Level::Info, "x", "f", 1, "[START] mic " + huge});
  t.logger->write(Record{Level::Info, "x", "f", 1, "last"});
  ASSERT_TRUE(t.logger->flush(10s));
  auto lines = t.logger->recent_lines(5000);
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line.size();
  EXPECT_LE(bytes, kRecentBytes);
  EXPECT_GT(bytes, kRecentBytes - 2 * (kMaxLineBytes + 64));  // the ring still keeps what fits
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines.back().ends_with(" last"));
  const auto& cut = lines[lines.size() - 2];
  EXPECT_LE(cut.size(), kMaxLineBytes + 64);
  EXPECT_TRUE(text::is_valid_utf8(cut));
  // What was kept and the count of what was cut add up to the whole line.
  const std::size_t whole = format_line(0, Record{Level::Info, "x", "f", 1, "[START] mic " + huge}).size();
  const auto mark = cut.rfind("\u2026 [");
  ASSERT_NE(mark, std::string::npos);
  EXPECT_EQ(mark, kMaxLineBytes - 1);  // the split character goes whole
  EXPECT_EQ(cut.substr(mark), fmt::format("\u2026 [{} bytes cut]", whole - mark));

  std::string line(kMaxLineBytes, 'x');
  cut_long_line(line);
  EXPECT_EQ(line, std::string(kMaxLineBytes, 'x'));  // exactly at the bound: kept whole
}

// An error that quotes a megabyte argument is cut as its log line is, so
// the caller's reply and every event carrying it stay small.
TEST(Logger, AnErrorsTextIsCutAsALineIs) {
  std::string huge = "Microphone '" + std::string(900'000, 'm') + "' is unavailable.";
  const auto error = fail(huge);
  cut_long_line(huge);
  EXPECT_EQ(error.error().message, huge);
  EXPECT_LE(huge.size(), kMaxLineBytes + 32);
  EXPECT_EQ(fail("Short.").error().message, "Short.");
}

TEST(Logger, NoFileUntilDebugLoggingIsOnAndFolderIsCreated) {
  test::TempDir dir;
  TestLogger t;
  auto logs = dir / "a" / "b" / "logs";
  t.logger->set_log_dir(logs);
  t.logger->write(Record{Level::Error, "x", "f", 1, "only in memory"});
  ASSERT_TRUE(t.logger->flush());
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_FALSE(fs::exists(logs / "recorder.log"));
  t.logger->set_debug_logging(true);
  t.logger->write(Record{Level::Error, "x", "f", 1, "on disk"});
  ASSERT_TRUE(t.logger->flush());
  std::ifstream in(logs / "recorder.log");
  std::string line;
  std::getline(in, line);
  EXPECT_TRUE(line.ends_with("on disk"));
  EXPECT_EQ(t.logger->log_file_path(), logs / "recorder.log");
}

// A line reaches the file once the writer has nothing more queued, not only
// every 50 lines or at exit: the log of a running program can be read.
TEST(Logger, ALineReachesTheFileWithoutAnExplicitFlush) {
  test::TempDir dir;
  TestLogger t;
  t.logger->set_log_dir(dir.path());
  t.logger->set_debug_logging(true);
  t.logger->write(Record{Level::Error, "x", "f", 1, "first of a quiet spell"});
  std::string content;
  for (auto give_up = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < give_up;) {
    std::ifstream in(dir / "recorder.log");
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (content.find("first of a quiet spell") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(content.find("first of a quiet spell\n"), std::string::npos) << content;
}

TEST(Logger, RotatesAboveFiveMebibytesIntoNumberedCopies) {
  test::TempDir dir;
  auto active = dir / "recorder.log";
  {
    std::ofstream big(active, std::ios::binary);
    big << std::string(kRotateAboveBytes + 1, 'x');
    std::ofstream(rotated_log_path(active, 1)) << "copy1";
    std::ofstream(rotated_log_path(active, 2)) << "copy2";
    std::ofstream(rotated_log_path(active, 3)) << "copy3";
  }
  TestLogger t;
  t.logger->set_log_dir(dir.path());
  t.logger->set_debug_logging(true);
  for (int i = 1; i <= 200; ++i) t.logger->write(Record{Level::Error, "x", "f", 1, "line " + std::to_string(i)});
  ASSERT_TRUE(t.logger->flush());

  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string active_text = read(active);
  EXPECT_TRUE(active_text.ends_with(" line 200\n")) << active_text;
  EXPECT_EQ(std::count(active_text.begin(), active_text.end(), '\n'), 1);
  const std::string copy1 = read(rotated_log_path(active, 1));
  EXPECT_EQ(copy1.size() > kRotateAboveBytes, true);
  EXPECT_TRUE(copy1.ends_with(" line 199\n"));
  EXPECT_EQ(read(rotated_log_path(active, 2)), "copy1");
  EXPECT_EQ(read(rotated_log_path(active, 3)), "copy2");
  EXPECT_FALSE(fs::exists(rotated_log_path(active, 4)));
}

TEST(Logger, BurstWhileTheWriterIsStalledDropsAndCountsWithoutBlocking) {
  test::TempDir dir;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> first{true};
  TestLogger t(Level::Trace, [&, released] {
    // Hold the writer on its first message until the burst is over.
    if (first.exchange(false)) released.wait_for(20s);
  });
  // Every line that is not dropped goes to the file, so the file counts them.
  t.logger->set_log_dir(dir.path());
  t.logger->set_debug_logging(true);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1000;
  std::vector<std::thread> producers;
  for (int i = 0; i < kThreads; ++i) {
    producers.emplace_back([&] {
      for (int j = 0; j < kPerThread; ++j) t.logger->write(Record{Level::Info, "x", "f", 1, "burst"});
    });
  }
  for (auto& p : producers) p.join();  // returns although the writer is stalled
  // While the writer holds one message, the channel takes at most its
  // capacity more: the rest of the burst must have been refused and counted.
  const auto dropped_during_burst = t.logger->dropped();
  EXPECT_GE(dropped_during_burst, static_cast<std::uint64_t>(kThreads * kPerThread) - kChannelCapacity - 1);
  release.set_value();
  ASSERT_TRUE(t.logger->flush(10s));

  std::ifstream in(dir.path() / kLogFileName);
  std::size_t written = 0;
  for (std::string line; std::getline(in, line);) written += line.ends_with(" burst") ? 1 : 0;
  // Every line is either written or counted as dropped, and the count is
  // what diagnostics reads.
  EXPECT_EQ(written + t.logger->dropped(), static_cast<std::uint64_t>(kThreads * kPerThread));
  EXPECT_EQ(t.logger->dropped(), dropped_during_burst);
}

}  // namespace
}  // namespace ql::log

namespace ql::log {
namespace {

// The folder the dying child writes to. The child is a fresh run of this
// test program (see below) that re-runs this test up to its death
// statement, so the folder reaches it through the environment.
constexpr const char* kDeathLogDirVariable = "QL_TEST_DEATH_LOG_DIR";

TEST(LoggerDeathTest, TerminateIsLoggedWithABacktraceBeforeTheProcessEnds) {
  // A forked child of a process whose logger is already installed (any
  // earlier test, or an earlier repeat of this one) would inherit the
  // logger without its writer thread, and nothing would reach the file. The
  // "threadsafe" style starts the child as a new process instead.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<test::TempDir> dir;
  std::optional<test::ScopedEnv> env;
  std::filesystem::path logs;
  if (const char* inherited = std::getenv(kDeathLogDirVariable)) {
    logs = inherited;  // the child
  } else {
    dir.emplace();
    logs = dir->path() / "logs";
    env.emplace();
    env->set(kDeathLogDirVariable, logs.string());
  }
  EXPECT_DEATH(
      {
        install_logger();
        set_log_dir(logs);
        set_debug_logging(true);
        std::thread([] { throw std::runtime_error("capture device vanished"); }).join();
      },
      "");
  std::ifstream in(logs / "recorder.log");
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find(" ERROR "), std::string::npos) << text;
  EXPECT_NE(text.find("[PANIC] uncaught exception: capture device vanished \nBacktrace:\n"), std::string::npos)
      << text;
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(Logger, ConfigureFromSettingsUsesTheDataFolderAndTheStoredChoice) {
  test::TestHome home;
  test::LoggerStateScope logger_state;  // the folder and level are the process logger's
  {
    auto store = SettingsStore::open(home.app_data() / "settings.json").value();
    store->set("debug_logging_enabled", "yes");  // not a boolean: off
    ASSERT_TRUE(store->save());
  }
  SettingsStores stores;
  configure_logging_from_settings(stores);
  EXPECT_EQ(log_dir(), home.app_data() / "logs");
  EXPECT_FALSE(debug_logging_enabled());
  (*stores.open(home.app_data() / "settings.json"))->set("debug_logging_enabled", true);
  configure_logging_from_settings(stores);
  EXPECT_TRUE(debug_logging_enabled());
  set_debug_logging(false);
}


TEST(LoggerDeathTest, WriterThreadThatCannotStartEndsTheProcessWithItsText) {
  EXPECT_DEATH(
      {
        LoggerOptions options;
        options.start_thread = [](std::move_only_function<void()>) -> std::thread {
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        Logger logger(std::move(options));
      },
      "failed to spawn thread");
}

// Without a data folder the log goes to "./logs", but no settings file is
// read from the current folder: the stored choice lives in the data folder.
TEST(Logger, ConfigureWithoutADataFolderIgnoresTheCurrentFolder) {
  test::TempDir dir;
  test::LoggerStateScope logger_state;  // the folder and level are the process logger's
  ASSERT_TRUE(write_file_atomically(dir / "settings.json", R"({"debug_logging_enabled": true})"));
  test::ScopedEnv env;
  env.unset("XDG_DATA_HOME");
  env.unset("HOME");
  ASSERT_FALSE(app_data_dir());
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  SettingsStores stores;
  configure_logging_from_settings(stores);
  const bool debug = debug_logging_enabled();
  const auto folder = log_dir();
  logger()->flush();  // the writer creates the folder before we leave it
  std::filesystem::current_path(before);
  EXPECT_FALSE(debug);
  EXPECT_EQ(folder, std::filesystem::path(".") / "logs");
}

}  // namespace
}  // namespace ql::log
