/*
 * Turns complete lines of standard input into actions on a simulated tray. The reading thread
 * starts with the object, and the destructor stops and joins it.
 */
#include "program/terminal_tray.hpp"

#include <poll.h>
#include <unistd.h>

#include <string>

namespace ql::program {

// thread_ is declared last, so tray_ and stop_ are ready before read_loop uses them.
TerminalTray::TerminalTray(std::shared_ptr<platform::SimTray> tray)
    : tray_(std::move(tray)), thread_([this] { read_loop(); }) {}

TerminalTray::~TerminalTray() {
  stop_ = true;
  thread_.join();
}

void TerminalTray::read_loop() {
  std::string pending;
  while (!stop_) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    // The 100 ms limit brings the loop back to stop_, so the destructor's join ends even when
    // nothing is typed.
    const int ready = ::poll(&fd, 1, 100);
    if (ready <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return;  // input closed: the tray stays, the terminal is gone
    pending.append(buf, static_cast<std::size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty()) continue;
      if (line == "icon:double-click") {
        tray_->send_icon_event({platform::TrayIconEventKind::DoubleClick, platform::MouseButton::Left});
      } else {
        tray_->choose(line);
      }
    }
  }
}

}  // namespace ql::program
