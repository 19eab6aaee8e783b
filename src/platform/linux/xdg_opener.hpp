#pragma once
// The Linux opener: runs "xdg-open" with the folder or link as its only
// argument, and the desktop's settings program with the panel's name, each
// from an argument vector (no shell); the child is reaped in the background.

#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace ql::platform {

struct XdgOpenerOptions {
  // Looked up on PATH; tests point them at stand-ins.
  std::string program = "xdg-open";
  std::string settings_program = "gnome-control-center";
  // Tests ask each call to wait until the program has ended.
  bool wait_for_exit = false;
};

class XdgOpener final : public Opener {
 public:
  XdgOpener() = default;
  explicit XdgOpener(XdgOpenerOptions options) : options_(std::move(options)) {}
  explicit XdgOpener(std::string program, bool wait_for_exit = false)
      : options_{std::move(program), "gnome-control-center", wait_for_exit} {}

  Result<void> open_folder(const std::filesystem::path& folder) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> open_settings_panel(std::string_view panel) override;

 private:
  Result<void> start(std::vector<std::string> argv) const;

  XdgOpenerOptions options_;
};

}  // namespace ql::platform
