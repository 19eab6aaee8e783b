#pragma once
// The settings target that `open_settings_window` leaves for a dashboard
// whose view has not started yet (a tab, and a setting to scroll to); the
// view takes it once. One process-wide slot behind its own lock, never
// held while a window is shown.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::window {

struct SettingsNavigation {
  std::optional<std::string> tab;
  std::optional<std::string> setting_id;
  bool operator==(const SettingsNavigation&) const = default;
};

// {"tab": text or null, "settingId": text or null}: both keys always.
inline auto json_declaration(std::type_identity<SettingsNavigation>) {
  using namespace json::decl;
  using N = SettingsNavigation;
  return record<N>("SettingsNavigation", field("tab", &N::tab), field("settingId", &N::setting_id));
}
nlohmann::ordered_json settings_navigation_json(const SettingsNavigation& navigation);

class SettingsNavigationSlot {
 public:
  // Replaces whatever was pending.
  void put(SettingsNavigation target) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(target);
  }
  // The pending target, leaving none behind.
  std::optional<SettingsNavigation> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<SettingsNavigation> pending_;
};

inline SettingsNavigationSlot& pending_settings_navigation() {
  static SettingsNavigationSlot slot;
  return slot;
}

}  // namespace ql::window
