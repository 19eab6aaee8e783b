#pragma once
// Launch at login: registers the program to start when the user logs in,
// with the start arguments the process entry configures ("--minimized").
// Linux keeps the registration as an XDG autostart entry; tests use
// SimLaunchAtLogin.

#include "core/error.hpp"

namespace ql::platform {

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
};

}  // namespace ql::platform
