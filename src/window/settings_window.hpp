#pragma once
// Handing a navigation over to a dashboard whose view may not have started
// yet: the settings target of `open_settings_window` and the dashboard
// navigation slot the front end and the tray fill.

#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "window/dashboard_navigation.hpp"
#include "window/window_services.hpp"

namespace ql::window {

inline constexpr const char* kNoDashboardNavigationSlot = "The dashboard navigation slot is not available";

// Leaves {tab, settingId} in the pending settings slot, shows the dashboard
// (creating it when needed) and emits "open-settings-modal" with
// {"tab", "settingId"} (both keys always). A dashboard that fails to show
// empties the slot again and its error is the reply; the slot stays filled
// otherwise, for a dashboard view that starts only now.
Result<void> open_settings_window(const WindowServices& window, std::optional<std::string> tab,
                                  std::optional<std::string> setting_id);
// The pending settings target as {"tab", "settingId"}, once; then null.
nlohmann::ordered_json take_pending_settings_navigation();

// Stores `payload` (any JSON value, null included) in `pending`, replacing
// what was there. Without a slot: kNoDashboardNavigationSlot.
Task<Result<void>> set_pending_dashboard_navigation(std::shared_ptr<PendingDashboardNavigation> pending,
                                                    nlohmann::json payload);
// The stored value, leaving the slot empty; null when it was empty. Without
// a slot: kNoDashboardNavigationSlot.
Task<Result<nlohmann::json>> take_pending_dashboard_navigation(std::shared_ptr<PendingDashboardNavigation> pending);

}  // namespace ql::window
