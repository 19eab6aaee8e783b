#include "support/process_state.hpp"

#include "support/log_capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

extern char** environ;

namespace ql::test {

namespace fs = std::filesystem;

namespace {

std::optional<LoggerState> current_logger_state() {
  auto* l = log::logger();
  if (!l) return std::nullopt;
  return LoggerState{l->level(), l->debug_logging(), l->log_dir()};
}

// The logger's level follows its debug-logging switch: Info while it is on,
// otherwise the level QL_RECORDER_LOG_LEVEL names when it is switched. A
// level is put back through the same path.
void restore_logger_state(const LoggerState& state) {
  auto* l = log::logger();
  if (!l) return;
  if (state.debug_logging) {
    l->set_debug_logging(true);
  } else {
    constexpr const char* kLevelVar = "QL_RECORDER_LOG_LEVEL";
    std::optional<std::string> saved;
    if (const char* v = std::getenv(kLevelVar)) saved = v;
    std::string name(log::level_name(state.level));
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ::setenv(kLevelVar, name.c_str(), 1);
    l->set_debug_logging(false);
    if (saved) {
      ::setenv(kLevelVar, saved->c_str(), 1);
    } else {
      ::unsetenv(kLevelVar);
    }
  }
  // A folder cannot be taken back once set; with file logging off it is unused.
  if (state.dir && l->log_dir() != state.dir) {
    // The folder may belong to a test home removed since. The logger creates
    // its folder, so what it creates anew is taken away again; otherwise every
    // such restore leaves a home behind in the temporary folder.
    std::error_code ec;
    fs::path created;
    for (fs::path p = *state.dir; p.has_relative_path() && !fs::exists(p, ec); p = p.parent_path()) created = p;
    l->set_log_dir(*state.dir);
    if (!created.empty()) {
      l->flush();
      fs::remove_all(created, ec);
    }
  }
}

std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ProcessState capture_process_state() {
  ProcessState s;
  for (char** e = environ; e && *e; ++e) s.environment.emplace_back(*e);
  std::sort(s.environment.begin(), s.environment.end());
  std::error_code ec;
  s.current_folder = fs::current_path(ec);
  s.logger = current_logger_state();
  return s;
}

std::vector<std::string> process_state_changes(const ProcessState& before, const ProcessState& after) {
  std::vector<std::string> out;
  std::vector<std::string> gone, added;
  std::set_difference(before.environment.begin(), before.environment.end(), after.environment.begin(),
                      after.environment.end(), std::back_inserter(gone));
  std::set_difference(after.environment.begin(), after.environment.end(), before.environment.begin(),
                      before.environment.end(), std::back_inserter(added));
  for (const auto& e : gone) out.push_back(fmt::format("environment: {} was set before", e));
  for (const auto& e : added) out.push_back(fmt::format("environment: {} is set now", e));
  if (before.current_folder != after.current_folder)
    out.push_back(fmt::format("current folder: {} became {}", before.current_folder.string(),
                              after.current_folder.string()));
  // Installing the logger is once per process; only a change of an installed
  // logger counts.
  if (before.logger && after.logger) {
    const auto& b = *before.logger;
    const auto& a = *after.logger;
    if (a.level != b.level)
      out.push_back(fmt::format("logger level: {} became {}", log::level_name(b.level), log::level_name(a.level)));
    if (a.debug_logging != b.debug_logging)
      out.push_back(fmt::format("logger debug logging: {} became {}", b.debug_logging, a.debug_logging));
    if (b.dir && a.dir != b.dir)
      out.push_back(fmt::format("logger folder: {} became {}", b.dir->string(), a.dir ? a.dir->string() : "none"));
  } else if (!before.logger && after.logger) {
    // Installed during the test: it must be left as a fresh install has it.
    const auto& a = *after.logger;
    if (a.debug_logging) out.push_back("logger debug logging: left on");
    if (a.level != log::read_log_level_env())
      out.push_back(fmt::format("logger level: left at {}", log::level_name(a.level)));
  }
  return out;
}

void restore_process_state(const ProcessState& state) {
  auto now = capture_process_state();
  std::set<std::string> keep(state.environment.begin(), state.environment.end());
  for (const auto& e : now.environment) {
    if (!keep.contains(e)) ::unsetenv(env_name(e).c_str());
  }
  for (const auto& e : state.environment) {
    auto eq = e.find('=');
    ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  std::error_code ec;
  if (now.current_folder != state.current_folder) fs::current_path(state.current_folder, ec);
  if (state.logger) {
    restore_logger_state(*state.logger);
  } else if (auto* l = log::logger()) {
    // Installed since: as a fresh install has it.
    l->set_debug_logging(false);
  }
}

LoggerStateScope::LoggerStateScope() {
  log::install_logger();
  saved_ = *current_logger_state();
}

LoggerStateScope::~LoggerStateScope() { restore_logger_state(saved_); }

LogMark::LogMark() {
  log::install_logger();
  static std::atomic<int> next{0};
  marker_ = fmt::format("test log mark {}", next.fetch_add(1));
  log::write_log_record(log::Record{log::Level::Error, "test", nullptr, 0, marker_});
}

std::vector<std::string> LogMark::lines_since() const {
  log::logger()->flush();
  auto all = log::recent_log_lines(log::kRecentLines);
  auto it = std::find_if(all.rbegin(), all.rend(), [&](const std::string& l) { return l.ends_with(" " + marker_); });
  if (it == all.rend()) return {};
  return {it.base(), all.end()};
}

}  // namespace ql::test
