#pragma once
// A private X server for integration tests: Xvfb on a display number it
// picks itself, one screen of the asked size, no TCP. The process
// environment is not touched: clients connect by display_name(), and
// programs started with spawn() get DISPLAY set to it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Starts Xvfb with a `width`x`height`x24 screen and waits (at most 10 s)
  // until it names its display. The error says why it could not start.
  Result<void> start(int width, int height);
  // ":N".
  const std::string& display_name() const { return display_; }

  // Starts a program (argument vector, no shell) with DISPLAY set to this
  // server; its process id, or -1.
  pid_t spawn(const std::vector<std::string>& argv) const;
  // Ends a spawned program and reaps it.
  static void stop(pid_t pid);

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace ql::test
