#include "window/settings_window.hpp"

#include "window/presenters.hpp"
#include "window/settings_navigation.hpp"

namespace ql::window {

nlohmann::ordered_json settings_navigation_json(const SettingsNavigation& navigation) {
  return nlohmann::ordered_json::parse(json::write(navigation));
}

Result<void> open_settings_window(const WindowServices& window, std::optional<std::string> tab,
                                  std::optional<std::string> setting_id) {
  SettingsNavigation navigation{std::move(tab), std::move(setting_id)};
  pending_settings_navigation().put(navigation);
  if (auto shown = show_dashboard_window(window.shell); !shown) {
    (void)pending_settings_navigation().take();
    return shown;
  }
  return window.events.emit("open-settings-modal", settings_navigation_json(navigation));
}

nlohmann::ordered_json take_pending_settings_navigation() {
  auto pending = pending_settings_navigation().take();
  if (!pending) return nullptr;
  return settings_navigation_json(*pending);
}

Task<Result<void>> set_pending_dashboard_navigation(std::shared_ptr<PendingDashboardNavigation> pending,
                                                    nlohmann::json payload) {
  if (!pending) co_return fail(kNoDashboardNavigationSlot);
  auto slot = co_await pending->slot.lock();
  *slot = std::move(payload);
  co_return Result<void>{};
}

Task<Result<nlohmann::json>> take_pending_dashboard_navigation(std::shared_ptr<PendingDashboardNavigation> pending) {
  if (!pending) co_return fail(kNoDashboardNavigationSlot);
  auto slot = co_await pending->slot.lock();
  auto value = std::exchange(*slot, std::nullopt);
  co_return value ? std::move(*value) : nlohmann::json(nullptr);
}

}  // namespace ql::window
