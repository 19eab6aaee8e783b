#pragma once
// The process-wide logger. Any thread formats its record and hands the line
// to one writer thread through a bounded channel of 4096 without ever
// waiting; a full channel drops the line and counts it. A line longer than
// 16 KiB is cut there (an argument from outside may be megabytes long). The
// writer keeps the last 2000 lines, 4 MiB at most, in memory and, only while
// debug logging is on, appends them
// to "recorder.log" in the log folder, rotating above 5 MiB into three
// numbered copies.
//
// Use the macros at the end of this file:
//   QL_WARN("[FSM]", "Start ignored while {}", state);
// The record carries the level, the target (QL_LOG_TARGET, overridable per
// file before including this header), the source file relative to the
// source tree and the line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/channel.hpp"
#include "core/long_text.hpp"

namespace ql {
class SettingsStores;
}

namespace ql::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr std::size_t kChannelCapacity = 4096;
inline constexpr std::size_t kRecentLines = 2000;
// The bytes the in-memory lines may take together: the oldest go first.
inline constexpr std::size_t kRecentBytes = 4 * 1024 * 1024;
inline constexpr std::uintmax_t kRotateAboveBytes = 5 * 1024 * 1024;
inline constexpr int kRotatedCopies = 3;
inline constexpr std::uint64_t kSizeCheckEvery = 200;
inline constexpr std::uint64_t kFlushEvery = 50;
inline constexpr std::size_t kWriteBufferBytes = 8192;
inline constexpr std::size_t kWriterBatch = 2000;
inline constexpr const char* kLogFileName = "recorder.log";

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);
// Parses a QL_RECORDER_LOG_LEVEL value: ASCII lower-cased, not trimmed.
// Unknown or absent values give Warn.
Level parse_log_level(std::optional<std::string_view> value);
// The level asked for by QL_RECORDER_LOG_LEVEL, read now.
Level read_log_level_env();

struct Record {
  Level level;
  std::string_view target;
  const char* file = nullptr;  // relative to the source tree; nullptr when unknown
  std::uint32_t line = 0;
  std::string message;
};

// "{:>10}ms {:<5} {}:{} {}"
std::string format_line(std::uint64_t elapsed_ms, const Record& record);
// "recorder.log.N"
std::filesystem::path rotated_log_path(const std::filesystem::path& active, int n);

struct LoggerOptions {
  // Source of the log clock; the first line formatted fixes its origin.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Level at construction; defaults to read_log_level_env().
  std::optional<Level> level;
  std::size_t channel_capacity = kChannelCapacity;
  // Called on the writer thread before each message it takes; tests use it
  // to hold the writer back.
  std::function<void()> writer_hook;
  // Starts the writer thread; tests make it fail. Empty: a plain std::thread.
  std::function<std::thread(std::move_only_function<void()>)> start_thread;
};

// One logger with its writer thread. The program has one, installed by
// install_logger(); tests may build their own. Safe for concurrent use by
// multiple threads.
class Logger {
 public:
  // Ends the process with "failed to spawn thread" when the writer thread
  // cannot be started: the program cannot run without its log.
  explicit Logger(LoggerOptions options = {});
  // Closes the channel and joins the writer after it has written what was queued.
  ~Logger();

  bool enabled(Level level) const {
    auto current = level_.load(std::memory_order_relaxed);
    return current != Level::Off && level <= current;
  }
  Level level() const { return level_.load(std::memory_order_relaxed); }
  // Formats and queues without waiting; drops and counts when the channel is full.
  void write(const Record& record);

  void set_log_dir(const std::filesystem::path& dir);
  void set_debug_logging(bool enabled);
  std::optional<std::filesystem::path> log_dir() const;
  std::optional<std::filesystem::path> log_file_path() const;
  std::vector<std::string> recent_lines(std::size_t limit) const;
  bool debug_logging() const { return debug_logging_.load(); }
  std::uint64_t dropped() const { return sender_.dropped(); }
  // Milliseconds since the log clock started (starting it if needed).
  std::uint64_t elapsed_ms();
  // Waits (up to `limit`) until the writer has handled everything queued
  // before this call and flushed the file.
  bool flush(std::chrono::milliseconds limit = std::chrono::seconds(2));

 private:
  struct Message;
  void run_writer(Receiver<Message> rx);

  LoggerOptions options_;
  std::atomic<Level> level_;
  std::atomic<bool> debug_logging_{false};
  std::once_flag clock_once_;
  std::chrono::steady_clock::time_point clock_start_;
  mutable std::mutex dir_mutex_;
  std::optional<std::filesystem::path> dir_;
  mutable std::mutex recent_mutex_;
  std::deque<std::string> recent_;
  std::size_t recent_bytes_ = 0;
  Sender<Message> sender_;
  std::thread writer_;
};

// ---- the process-wide logger ----

// Installs the process-wide logger and the terminate hook; a second call does nothing.
void install_logger();
// The installed logger, or nullptr.
Logger* logger();
void write_log_record(const Record& record);
bool enabled(Level level);
void set_log_dir(const std::filesystem::path& dir);
void set_debug_logging(bool enabled);
std::optional<std::filesystem::path> log_dir();
std::optional<std::filesystem::path> log_file_path();
std::vector<std::string> recent_log_lines(std::size_t limit);
bool debug_logging_enabled();
std::uint64_t dropped_lines();
// Gives the logger its folder (the application data folder's "logs", or
// "./logs" when no data folder can be resolved) and the stored
// "debug_logging_enabled" choice from "settings.json" (false unless it is a
// JSON boolean in a store that opens).
void configure_logging_from_settings(::ql::SettingsStores& stores);
// Logs an uncaught exception or a terminate at Error level with a back-trace.
void log_panic(std::string_view description);
std::string capture_backtrace();

}  // namespace ql::log

// A source file names its log target by defining the macro QL_LOG_TARGET
// before its includes, as "quillory_recorder_lib::<its folder under src/>"
// with a module after it where one helps. A file that names none logs
// under this constant, which the macro's own name finds when no macro is
// defined; so a unity batch can clear the macro between its files without
// losing the default.
#pragma push_macro("QL_LOG_TARGET")
#undef QL_LOG_TARGET
inline constexpr const char* QL_LOG_TARGET = "quillory_recorder_lib";
#pragma pop_macro("QL_LOG_TARGET")

#define QL_LOG(lvl, tag, ...)                                                                         \
  do {                                                                                                \
    if (::ql::log::enabled(lvl)) {                                                                    \
      ::ql::log::write_log_record(::ql::log::Record{                                                  \
          lvl, QL_LOG_TARGET, __builtin_FILE(), static_cast<std::uint32_t>(__builtin_LINE()),         \
          std::string(tag).empty() ? ::fmt::format(__VA_ARGS__)                                       \
                                   : std::string(tag) + " " + ::fmt::format(__VA_ARGS__)});           \
    }                                                                                                 \
  } while (0)

#define QL_ERROR(tag, ...) QL_LOG(::ql::log::Level::Error, tag, __VA_ARGS__)
#define QL_WARN(tag, ...) QL_LOG(::ql::log::Level::Warn, tag, __VA_ARGS__)
#define QL_INFO(tag, ...) QL_LOG(::ql::log::Level::Info, tag, __VA_ARGS__)
#define QL_DEBUG(tag, ...) QL_LOG(::ql::log::Level::Debug, tag, __VA_ARGS__)
#define QL_TRACE(tag, ...) QL_LOG(::ql::log::Level::Trace, tag, __VA_ARGS__)
