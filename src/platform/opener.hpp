#pragma once
// Hands folders, links and settings pages to the desktop, the way the user
// would open them: the file manager, the handler registered for a link's
// scheme, the desktop's settings.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::platform {

// Every operation starts the desktop's program and returns without waiting
// for it; each fails with the system's error text when the program cannot
// be started. None of them checks what it is given: callers decide which
// folders and links may be opened. Safe for concurrent use.
class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the file manager on `folder`.
  virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
  // Shows `file` in the file manager with the file selected where the file
  // manager offers that; otherwise opens the folder that holds it.
  virtual Result<void> reveal_file(const std::filesystem::path& file) = 0;
  // Starts the handler of `url`'s scheme (the browser for web links) with
  // the link as its only argument; no command interpreter sees it.
  virtual Result<void> open_url(const std::string& url) = 0;
  // Opens the desktop's settings on `panel` ("sound", "microphone",
  // "camera", "privacy", "universal-access").
  virtual Result<void> open_settings_panel(std::string_view panel) = 0;
  // Whether open_settings_panel has a program to start: a view offers a
  // "Settings" button only where it does something.
  virtual bool has_settings_panels() const { return true; }
};

}  // namespace ql::platform
