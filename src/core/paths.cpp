/*
 * Works out the program's folders from the environment, read afresh on each call, and creates none
 * of them. The application paths are built on data_home, so its nullopt passes through to each of
 * them.
 */
#include "core/paths.hpp"

#include <cstdlib>

namespace ql {

namespace fs = std::filesystem;

namespace {
std::optional<fs::path> xdg(const char* var, const char* fallback_under_home) {
  // The XDG rules have relative values ignored: with XDG_DATA_HOME=data and HOME=/home/u the
  // answer is /home/u/.local/share.
  if (const char* v = std::getenv(var); v && *v && fs::path(v).is_absolute()) return fs::path(v);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / fallback_under_home;
  return std::nullopt;
}
}  // namespace

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) return fs::path(home);
  return std::nullopt;
}

std::optional<fs::path> data_home() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> config_home() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> cache_home() { return xdg("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> app_data_dir() {
  auto d = data_home();
  if (!d) return std::nullopt;
  return *d / kAppIdentifier;
}

std::optional<fs::path> app_log_dir() {
  auto d = app_data_dir();
  if (!d) return std::nullopt;
  return *d / "logs";
}

std::optional<fs::path> settings_file_path() {
  auto d = app_data_dir();
  if (!d) return std::nullopt;
  return *d / "settings.json";
}

Result<fs::path> running_program_path() {
  std::error_code ec;
  // Linux adds " (deleted)" to this target once the running file has been unlinked, and the path
  // is returned with it.
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return program;
}

}  // namespace ql
