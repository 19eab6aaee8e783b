#pragma once
// One dashboard navigation ({"tab": "home"}, {"tab": "recordings",
// "recordingId": ...}, ...) waiting for a dashboard view that has not
// started yet. The window layer's services record holds it; the tray's
// tasks and `set_pending_dashboard_navigation` fill it, the view takes it
// once. The value is opaque here: stored and handed back unchanged.

#include <optional>

#include "core/async_mutex.hpp"
#include "core/nlohmann.hpp"

namespace ql::window {

struct PendingDashboardNavigation {
  AsyncMutexed<std::optional<nlohmann::json>> slot;
};

}  // namespace ql::window
