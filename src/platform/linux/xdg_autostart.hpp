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
  // The program to start. When unset: the installed program, found as
  // `installed_name` on the search path, else this process's own
  // executable (see choose_launch_program).
  std::optional<std::filesystem::path> executable;
  // The installed program's file name; empty means none is looked for.
  std::string installed_name;
  // The folders to look in, as in PATH; when unset, this process's PATH.
  std::optional<std::string> search_path;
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
  Result<LaunchProgram> program() const override;

  // Where the entry lives now, or an error when no config home resolves.
  Result<std::filesystem::path> entry_path() const;
  // The text enable() writes.
  Result<std::string> entry_text() const;

 private:
  XdgAutostartOptions options_;
};

// The program a login start runs. A login start should start the copy the
// user installed, not whichever copy happened to be running when the switch
// was turned on (a build folder's is gone or stale by the next login), so
// the first executable regular file named `installed_name` in the absolute
// folders of `search_path` wins; only without one is it `running`, marked
// as not installed. Relative folders of the search path are skipped: they
// would name a program by the folder the process happened to start in.
LaunchProgram choose_launch_program(std::string_view installed_name, std::string_view search_path,
                                    std::filesystem::path running);

// Quotes one Exec argument as desktop entries require: reserved characters
// put the argument in double quotes with '"', '`', '$' and '\' escaped; '%'
// is doubled; the result is then escaped as a desktop-entry string value.
std::string desktop_exec_argument(std::string_view argument);

// Whether a desktop entry's text counts as switched on: a "[Desktop Entry]"
// group without "Hidden=true" and without "X-GNOME-Autostart-enabled=false".
bool desktop_entry_is_enabled(std::string_view text);

}  // namespace ql::platform
