#pragma once
// Shared states the setup step puts under management for subsystems that
// fill them later: the set of recordings post-processing has taken (the one
// pending dashboard navigation is the window layer's), the failure toasts waiting for the front end
// (recording_core::PendingFailureToasts), and the sign-in state; and the tasks and
// threads that run for the program's life (BackgroundTasks). Each is
// reached by type through the state registry.

#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "app/background_tasks.hpp"
#include "recording_core/failure_toasts.hpp"
#include "core/async_mutex.hpp"
#include "core/runtime.hpp"

namespace ql::app {

// The recording ids post-processing has taken in this process run. Ids are
// only ever added: each recording is post-processed at most once per run,
// also when its first run failed. The mutex is held only for an insertion.
struct DedupSet {
  AsyncMutexed<std::set<std::string>> ids;
};

// An empty set, as set-up registers it before any recording can stop.
inline std::shared_ptr<DedupSet> new_dedup_set() { return std::make_shared<DedupSet>(); }

// The signed-in user's tokens and environment; empty when signed out.
struct SignInState {
  std::mutex mutex;
  std::optional<nlohmann::json> auth;
};

}  // namespace ql::app
