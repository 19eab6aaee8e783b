#pragma once
// The Linux opener: runs "xdg-open" with the folder or link as its only
// argument, and the desktop's settings program with the panel's name, each
// from an argument vector (no shell); the child is reaped in the background.
// A file is revealed through the file manager's "ShowItems" call on the
// session bus (org.freedesktop.FileManager1), which file managers implement
// to select the file; without one, its folder is opened.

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
  // How long reveal_file waits for the file manager's answer on the session
  // bus before it falls back to opening the folder.
  int show_items_timeout_ms = 2000;
};

class XdgOpener final : public Opener {
 public:
  XdgOpener() = default;
  explicit XdgOpener(XdgOpenerOptions options) : options_(std::move(options)) {}
  explicit XdgOpener(std::string program, bool wait_for_exit = false)
      : options_{std::move(program), "gnome-control-center", wait_for_exit} {}

  Result<void> open_folder(const std::filesystem::path& folder) override;
  // Blocks for up to show_items_timeout_ms: call it off the runtime's workers.
  Result<void> reveal_file(const std::filesystem::path& file) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> open_settings_panel(std::string_view panel) override;
  // The settings program is on PATH.
  bool has_settings_panels() const override;

 private:
  Result<void> start(std::vector<std::string> argv) const;

  XdgOpenerOptions options_;
};

}  // namespace ql::platform
