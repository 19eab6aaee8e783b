#pragma once
// Shared states the setup step puts under management for subsystems that
// fill them later: the post-processing registry (the one pending dashboard
// navigation is the window layer's), the failure toasts waiting for the front end
// (audio::PendingFailureToasts), and the sign-in state; and the tasks and
// threads that run for the program's life (BackgroundTasks). Each is
// reached by type through the state registry.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "app/background_tasks.hpp"
#include "recording_core/failure_toasts.hpp"
#include "core/async_mutex.hpp"
#include "core/runtime.hpp"

namespace ql::app {

// Per-recording post-processing entries, keyed by recording id.
struct PostProcessingRegistry {
  AsyncMutexed<std::map<std::string, nlohmann::json>> entries;
};

// The signed-in user's tokens and environment; empty when signed out.
struct SignInState {
  std::mutex mutex;
  std::optional<nlohmann::json> auth;
};

}  // namespace ql::app
