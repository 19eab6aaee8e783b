#pragma once
// Reading what the process-wide logger wrote during a test. The logger is
// shared by every case of a test program, so a capture marks where its test
// began with a unique line and reads what follows, and puts the logger's
// level and debug-logging switch back when it ends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logger.hpp"
#include "support/process_state.hpp"

namespace ql::test {

// The lines the process logger takes in after construction. Set the level
// first: the mark is written at Error level and is lost while logging is off.
class LogMark {
 public:
  LogMark();
  // Every line after the mark, oldest first (empty when the mark was lost).
  std::vector<std::string> lines_since() const;

 private:
  std::string marker_;
};

// The lines written since construction, at info level and above.
class LogCapture {
 public:
  LogCapture() {
    log::set_debug_logging(true);  // info and above
    mark_.emplace();
  }

  // Lines written since construction that contain `needle`.
  std::vector<std::string> lines_with(std::string_view needle) const {
    std::vector<std::string> out;
    for (auto& line : mark_->lines_since())
      if (line.find(needle) != std::string::npos) out.push_back(std::move(line));
    return out;
  }

  // True when a line written since construction contains `text`.
  bool contains(std::string_view text) const { return !lines_with(text).empty(); }

 private:
  LoggerStateScope scope_;
  std::optional<LogMark> mark_;
};

}  // namespace ql::test
