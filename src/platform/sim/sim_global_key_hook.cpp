#include "platform/sim/sim_global_key_hook.hpp"

namespace ql::platform {

Result<void> SimGlobalKeyHook::run(const KeyEventCallback& on_event, std::stop_token stop) {
  // Registered before the lock is taken: a stop asked already runs the
  // callback here, at once, and it takes the lock itself.
  std::stop_callback wake(stop, [this] {
    std::lock_guard l(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  ++runs_;
  if (install_failure_) return fail(*install_failure_);
  installed_ = true;
  changed_.notify_all();
  while (!stop.stop_requested()) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    KeyEvent event = queue_.front();
    queue_.pop_front();
    // The callback runs unlocked, as a real hook's does, so it may take
    // its own locks.
    lock.unlock();
    on_event(event);
    lock.lock();
    ++delivered_;
    changed_.notify_all();
  }
  installed_ = false;
  return {};
}

void SimGlobalKeyHook::fail_install(std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  install_failure_ = std::move(reason);
}

bool SimGlobalKeyHook::wait_installed(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return installed_; });
}

bool SimGlobalKeyHook::type(const std::vector<KeyEvent>& events, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  for (const auto& e : events) queue_.push_back(e);
  queued_ += events.size();
  const std::uint64_t target = queued_;
  changed_.notify_all();
  return changed_.wait_for(lock, limit, [&] { return delivered_ >= target; });
}

int SimGlobalKeyHook::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

}  // namespace ql::platform
