#pragma once
// Shared pieces of the app tests: the start-up fixture with settings-file
// helpers, and a tap on the process-wide logger's ring.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/event_bus.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/sim/sim_shell.hpp"
#include "startup_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {

// The start-up fixture plus the settings file written and read as text.
struct AppFixture : StartupFixture {
  platform::AppHandle& handle() { return *app; }
  std::filesystem::path settings_path() const { return settings_file(); }
  void write_settings_text(const std::string& text) const {
    ASSERT_TRUE(write_file_atomically(settings_path(), text));
  }
  void write_settings(const nlohmann::json& values) const { write_settings_text(values.dump()); }
  // The file as it is on disk (an empty object when there is none).
  nlohmann::json stored() const {
    if (!std::filesystem::exists(settings_path())) return nlohmann::json::object();
    return nlohmann::json::parse(read_file(settings_path()).value());
  }
};

struct LogLine {
  std::string level;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

inline void PrintTo(const LogLine& l, std::ostream* os) { *os << l.level << " " << l.message; }

// Splits "{:>10}ms {:<5} file:line message".
inline LogLine parse_log_line(const std::string& line) {
  LogLine out;
  if (line.size() < 19) return LogLine{"?", line};
  out.level = line.substr(13, 5);
  while (!out.level.empty() && out.level.back() == ' ') out.level.pop_back();
  auto rest = line.substr(19);
  auto space = rest.find(' ');
  out.message = space == std::string::npos ? "" : rest.substr(space + 1);
  return out;
}

// Lines that the process-wide logger takes in from construction on; the
// logger's level and switch are put back at the end.
class LogTap {
 public:
  // Info lines pass only while debug logging is on.
  explicit LogTap(bool info_level = true) {
    env_.unset("QL_RECORDER_LOG_LEVEL");
    log::set_debug_logging(info_level);
    mark_.emplace();
  }

  std::vector<LogLine> lines() const {
    std::vector<LogLine> out;
    for (const auto& l : mark_->lines_since()) out.push_back(parse_log_line(l));
    return out;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (auto& l : lines()) out.push_back(l.message);
    return out;
  }

 private:
  LoggerStateScope logger_;
  ScopedEnv env_;
  std::optional<LogMark> mark_;
};

}  // namespace ql::test
