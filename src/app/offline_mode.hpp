#pragma once
// Offline mode: while it is on the program sends nothing the user did not
// ask for (no background download, no check of its own), and what a user
// starts that needs the network says so. It is on at every start, as the
// switch in the general settings starts, and never stored. Safe for
// concurrent use by multiple threads.

#include <atomic>
#include <memory>

#include "core/managed_state.hpp"

namespace ql::app {

class OfflineMode {
 public:
  bool on() const { return on_.load(); }
  // Sets it; answers the value it had.
  bool set(bool on) { return on_.exchange(on); }

 private:
  std::atomic<bool> on_{true};
};

// The program's one, managed in `state` (made there, on, when none is).
inline std::shared_ptr<OfflineMode> offline_mode(StateRegistry& state) {
  (void)state.manage(std::make_shared<OfflineMode>());
  return state.try_get<OfflineMode>();
}

}  // namespace ql::app
