#pragma once
// Shared states the setup step puts under management for subsystems that
// fill them later: the post-processing registry, the one pending dashboard
// navigation, the failure toasts waiting for the front end
// (audio::PendingFailureToasts), and the sign-in state. Each is reached by
// type through the state registry.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/failure_toasts.hpp"
#include "core/async_mutex.hpp"
#include "core/runtime.hpp"

namespace ql::app {

// Per-recording post-processing entries, keyed by recording id.
struct PostProcessingRegistry {
  AsyncMutexed<std::map<std::string, nlohmann::json>> entries;
};

// One dashboard navigation ({"tab": "home"}, ...) waiting for a dashboard
// that is not open yet.
struct PendingDashboardNavigation {
  AsyncMutexed<std::optional<nlohmann::json>> slot;
};

// The signed-in user's tokens and environment; empty when signed out.
struct SignInState {
  std::mutex mutex;
  std::optional<nlohmann::json> auth;
};

// The long-running tasks the setup step starts (the database's checkpoint
// and automatic deletion), cancelled together when the program ends so
// that none outlives the state it reaches. Safe for concurrent use.
class BackgroundTasks {
 public:
  void add(JoinHandle<void> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Asks every task to stop at its next wait; the runtime must still run
  // for them to unwind.
  void cancel_all() {
    std::lock_guard lock(mutex_);
    for (auto& task : tasks_) task.cancel();
  }

 private:
  std::mutex mutex_;
  std::vector<JoinHandle<void>> tasks_;
};

}  // namespace ql::app
