#pragma once
// Launch at login: registers the program to start when the user logs in,
// with the start arguments the process entry configures ("--minimized").
// Linux keeps the registration as an XDG autostart entry; tests use
// SimLaunchAtLogin.

#include <filesystem>

#include "core/error.hpp"

namespace ql::platform {

// The program a start at login runs. `installed` is false when it is a
// copy that is not installed (a build folder's, an unpacked archive's):
// the settings page then says which copy launch at login starts.
struct LaunchProgram {
  std::filesystem::path path;
  bool installed = false;
};

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;

  // Registers the program in the current user's start-up list. The error
  // text is the facility's own. Safe for concurrent use by multiple threads.
  virtual Result<void> enable() = 0;
  // Removes the registration; removing an absent one succeeds.
  virtual Result<void> disable() = 0;
  // Whether the registration exists and is switched on.
  virtual Result<bool> is_enabled() const = 0;
  // The program enable() registers (the same whether or not it is on).
  virtual Result<LaunchProgram> program() const = 0;
};

}  // namespace ql::platform
