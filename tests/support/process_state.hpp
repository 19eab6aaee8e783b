#pragma once
// Process-wide state that a test must leave as it found it, because the
// cases of a test program share one process and may run in any order: the
// environment, the current folder and the process logger's level, debug
// logging switch and folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/logger.hpp"

namespace ql::test {

struct LoggerState {
  log::Level level = log::Level::Warn;
  bool debug_logging = false;
  std::optional<std::filesystem::path> dir;
  bool operator==(const LoggerState&) const = default;
};

struct ProcessState {
  std::vector<std::string> environment;  // sorted "NAME=value"
  std::filesystem::path current_folder;
  std::optional<LoggerState> logger;  // nullopt until the logger is installed
};

ProcessState capture_process_state();
// What changed from `before` to `after`, one readable line each.
std::vector<std::string> process_state_changes(const ProcessState& before, const ProcessState& after);
// Puts back what `process_state_changes` would report.
void restore_process_state(const ProcessState& state);

// The process logger's state, put back when the scope ends.
class LoggerStateScope {
 public:
  // Installs the process logger first, so there is a state to restore.
  LoggerStateScope();
  ~LoggerStateScope();
  LoggerStateScope(const LoggerStateScope&) = delete;
  LoggerStateScope& operator=(const LoggerStateScope&) = delete;

 private:
  LoggerState saved_;
};

}  // namespace ql::test
