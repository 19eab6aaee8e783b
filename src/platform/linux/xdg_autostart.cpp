#include "platform/linux/xdg_autostart.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>

#include "core/fs_util.hpp"
#include "core/paths.hpp"

namespace ql::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReservedExecCharacters = " \t\n\"'\\><~|&;$*?#()`";

bool is_plain_file_stem(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A desktop-entry string value: backslash and line breaks escaped.
std::string desktop_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

LaunchProgram choose_launch_program(std::string_view installed_name, std::string_view search_path,
                                    fs::path running) {
  const bool plain_name = !installed_name.empty() && installed_name.find('/') == std::string_view::npos;
  while (plain_name && !search_path.empty()) {
    auto end = search_path.find(':');
    fs::path folder(search_path.substr(0, end));
    search_path = end == std::string_view::npos ? std::string_view() : search_path.substr(end + 1);
    if (!folder.is_absolute()) continue;
    fs::path candidate = folder / installed_name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return {candidate, true};
  }
  return {std::move(running), false};
}

std::string desktop_exec_argument(std::string_view argument) {
  const bool quote = argument.empty() || argument.find_first_of(kReservedExecCharacters) != std::string_view::npos;
  std::string arg;
  if (quote) arg += '"';
  for (char c : argument) {
    if (c == '%') {
      arg += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    arg += c;
  }
  if (quote) arg += '"';
  return desktop_string_value(arg);
}

bool desktop_entry_is_enabled(std::string_view text) {
  bool in_entry_group = false;
  bool saw_entry_group = false;
  bool enabled = true;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry_group = line == "[Desktop Entry]";
      saw_entry_group = saw_entry_group || in_entry_group;
      continue;
    }
    if (!in_entry_group) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = trim(line.substr(0, eq));
    auto value = trim(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") enabled = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
  }
  return saw_entry_group && enabled;
}

XdgAutostart::XdgAutostart(XdgAutostartOptions options) : options_(std::move(options)) {
  if (options_.name.empty()) options_.name = kAppIdentifier;
  if (options_.display_name.empty()) options_.display_name = options_.name;
}

Result<fs::path> XdgAutostart::entry_path() const {
  if (!is_plain_file_stem(options_.name)) {
    return fail(fmt::format("invalid autostart entry name {:?}", options_.name));
  }
  fs::path dir;
  if (options_.autostart_dir) {
    dir = *options_.autostart_dir;
  } else {
    auto config = config_home();
    if (!config) return fail("could not resolve the XDG config home for the autostart entry");
    dir = *config / "autostart";
  }
  return dir / (options_.name + ".desktop");
}

Result<LaunchProgram> XdgAutostart::program() const {
  if (options_.executable) return LaunchProgram{*options_.executable, true};
  auto running = running_program_path();
  if (!running) return fail(fmt::format("could not resolve the program's path: {}", running.error().message));
  std::string search_path;
  if (options_.search_path) {
    search_path = *options_.search_path;
  } else if (const char* path = std::getenv("PATH")) {
    search_path = path;
  }
  return choose_launch_program(options_.installed_name, search_path, std::move(*running));
}

Result<std::string> XdgAutostart::entry_text() const {
  auto program = QL_TRY(this->program());
  std::string exec = desktop_exec_argument(program.path.string());
  for (const auto& arg : options_.arguments) {
    exec += ' ';
    exec += desktop_exec_argument(arg);
  }
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      desktop_string_value(options_.display_name), exec);
}

Result<void> XdgAutostart::enable() {
  auto path = QL_TRY(entry_path());
  auto text = QL_TRY(entry_text());
  return write_file_atomically(path, text);
}

Result<void> XdgAutostart::disable() {
  auto path = QL_TRY(entry_path());
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return fail(fmt::format("could not remove {}: {}", path.string(), ec.message()));
  return {};
}

Result<bool> XdgAutostart::is_enabled() const {
  auto path = QL_TRY(entry_path());
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (ec) return fail(fmt::format("could not check {}: {}", path.string(), ec.message()));
    return false;
  }
  auto text = QL_TRY(read_file(path));
  return desktop_entry_is_enabled(text);
}

}  // namespace ql::platform
