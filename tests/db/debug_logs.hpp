#pragma once
// Captures the process logger's lines at debug level for a test's duration.

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logger.hpp"
#include "db_fixture.hpp"

namespace ql::db::test {

class DebugLogs {
 public:
  DebugLogs() {
    if (const char* old = std::getenv(kVar)) saved_ = old;
    ::setenv(kVar, "debug", 1);
    mark_ = log_mark();
    log::set_debug_logging(false);  // back to the level the environment asks for
  }
  ~DebugLogs() {
    if (saved_) {
      ::setenv(kVar, saved_->c_str(), 1);
    } else {
      ::unsetenv(kVar);
    }
    log::set_debug_logging(false);
  }
  DebugLogs(const DebugLogs&) = delete;
  DebugLogs& operator=(const DebugLogs&) = delete;

  std::vector<std::string> lines() const { return log_lines_since(mark_); }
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
  static constexpr const char* kVar = "QL_RECORDER_LOG_LEVEL";
  std::optional<std::string> saved_;
  std::size_t mark_ = 0;
};

}  // namespace ql::db::test
