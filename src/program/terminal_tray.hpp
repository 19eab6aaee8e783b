#pragma once
// The simulated shell's tray, worked from the terminal: tray items typed on
// standard input, one a line.

#include <atomic>
#include <memory>
#include <thread>

#include "platform/sim/sim_tray.hpp"

namespace ql::program {

// Delivers tray items typed on standard input ("quit", "toggle_window",
// "icon:double-click") to `tray` from a thread of its own, until destroyed
// or the input ends.
class TerminalTray {
 public:
  explicit TerminalTray(std::shared_ptr<platform::SimTray> tray);
  ~TerminalTray();

 private:
  void read_loop();

  std::shared_ptr<platform::SimTray> tray_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ql::program
