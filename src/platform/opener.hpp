#pragma once
// Opens a folder in the desktop's file manager, the way the user would.

#include <filesystem>

#include "core/error.hpp"

namespace ql::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the file manager on `folder` and returns without waiting for it.
  // Fails with the system's error text when the program cannot be started.
  virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace ql::platform
