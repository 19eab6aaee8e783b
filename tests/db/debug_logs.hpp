#pragma once
// Captures the process logger's lines at debug level for a test's duration.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logger.hpp"
#include "db_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::db::test {

class DebugLogs {
 public:
  DebugLogs() {
    env_.set("QL_RECORDER_LOG_LEVEL", "debug");
    log::set_debug_logging(false);  // the level the environment names
    mark_.emplace();
  }
  DebugLogs(const DebugLogs&) = delete;
  DebugLogs& operator=(const DebugLogs&) = delete;

  std::vector<std::string> lines() const { return mark_->lines_since(); }
  // Lines written since construction that contain `text`.
  std::vector<std::string> matching(std::string_view text) const {
    std::vector<std::string> out;
    for (auto& line : lines()) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  bool has(std::string_view level, std::string_view text) const {
    for (const auto& line : matching(text)) {
      if (line.find(level) != std::string::npos) return true;
    }
    return false;
  }

 private:
  ql::test::LoggerStateScope logger_;
  ql::test::ScopedEnv env_;
  std::optional<ql::test::LogMark> mark_;
};

}  // namespace ql::db::test
