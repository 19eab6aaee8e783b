#pragma once
// Reads the lines the process-wide logger wrote during a test, at info
// level and above.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/logger.hpp"

namespace ql::test {

class LogCapture {
 public:
  LogCapture() {
    log::install_logger();
    log::set_debug_logging(true);  // info and above
    log::logger()->flush();
    before_ = log::recent_log_lines(log::kRecentLines);
  }
  ~LogCapture() { log::set_debug_logging(false); }

  // Lines written since construction that contain `needle`.
  std::vector<std::string> lines_with(std::string_view needle) const {
    log::logger()->flush();
    auto all = log::recent_log_lines(log::kRecentLines);
    std::vector<std::string> out;
    // The recent lines are a sliding window; skip the ones seen at the start.
    std::size_t skip = 0;
    if (!before_.empty()) {
      auto it = std::find(all.rbegin(), all.rend(), before_.back());
      if (it != all.rend()) skip = static_cast<std::size_t>(all.rend() - it);
    }
    for (std::size_t i = skip; i < all.size(); ++i)
      if (all[i].find(needle) != std::string::npos) out.push_back(all[i]);
    return out;
  }

  // True when a line written since construction contains `text`.
  bool contains(std::string_view text) const { return !lines_with(text).empty(); }

 private:
  std::vector<std::string> before_;
};

}  // namespace ql::test
