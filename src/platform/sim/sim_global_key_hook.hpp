#pragma once
// SimGlobalKeyHook: a keyboard hook that tests type into. run() delivers
// the keys given to type() on the running thread, as the real hook does;
// it can be told to fail its installation. Safe for concurrent use.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_key_hook.hpp"

namespace ql::platform {

class SimGlobalKeyHook final : public GlobalKeyHook {
 public:
  Result<void> run(const KeyEventCallback& on_event, std::stop_token stop) override;

  // The next run fails at once with `reason` (nullopt: installs again).
  void fail_install(std::optional<std::string> reason);
  // Waits (at most `limit`) until a run has installed the hook.
  bool wait_installed(std::chrono::milliseconds limit) const;
  // Queues `events` for the running hook and waits (at most `limit`) until
  // its callback has taken all of them. False when they were not all
  // delivered in time (no run, or a slow callback).
  bool type(const std::vector<KeyEvent>& events, std::chrono::milliseconds limit);
  // How many runs have been made.
  int runs() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<std::string> install_failure_;
  bool installed_ = false;
  int runs_ = 0;
  std::deque<KeyEvent> queue_;
  std::uint64_t queued_ = 0;
  std::uint64_t delivered_ = 0;
};

}  // namespace ql::platform
