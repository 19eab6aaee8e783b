#pragma once
// Launch at login as an XDG autostart entry: the desktop entry file
// "<XDG config home>/autostart/<name>.desktop" that session managers start
// at login, running the program with the configured arguments.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/launch_at_login.hpp"

namespace ql::platform {

struct XdgAutostartOptions {
  // File stem of the entry; must be a plain file name (no separators, not
  // "." or ".."). Defaults to the application identifier.
  std::string name;
  // The "Name" shown by session managers.
  std::string display_name;
  // The program to start; defaults to this process's own executable.
  std::optional<std::filesystem::path> executable;
  // Arguments after the program, e.g. {"--minimized"}.
  std::vector<std::string> arguments;
  // The autostart folder; when unset it is resolved from the XDG config
  // home at each operation.
  std::optional<std::filesystem::path> autostart_dir;
};

class XdgAutostart final : public LaunchAtLogin {
 public:
  explicit XdgAutostart(XdgAutostartOptions options);

  Result<void> enable() override;
  Result<void> disable() override;
  Result<bool> is_enabled() const override;

  // Where the entry lives now, or an error when no config home resolves.
  Result<std::filesystem::path> entry_path() const;
  // The text enable() writes.
  Result<std::string> entry_text() const;

 private:
  XdgAutostartOptions options_;
};

// Quotes one Exec argument as desktop entries require: reserved characters
// put the argument in double quotes with '"', '`', '$' and '\' escaped; '%'
// is doubled; the result is then escaped as a desktop-entry string value.
std::string desktop_exec_argument(std::string_view argument);

// Whether a desktop entry's text counts as switched on: a "[Desktop Entry]"
// group without "Hidden=true" and without "X-GNOME-Autostart-enabled=false".
bool desktop_entry_is_enabled(std::string_view text);

}  // namespace ql::platform
