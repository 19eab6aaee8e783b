#pragma once
// Reads back what the process-wide logger wrote at info level and above.

#include <string>
#include <string_view>

#include "core/logger.hpp"

namespace ql::test {

class LogCapture {
 public:
  LogCapture() {
    log::install_logger();
    log::set_debug_logging(true);  // raises the level to info
  }
  ~LogCapture() { log::set_debug_logging(false); }

  // True when a line written so far contains `text`.
  bool contains(std::string_view text) const {
    log::logger()->flush();
    for (const auto& line : log::recent_log_lines(log::kRecentLines)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace ql::test
