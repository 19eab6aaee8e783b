#pragma once
// The settings target that another part of the program leaves for the
// settings view to open when it next starts (a tab, and a setting to scroll
// to). One process-wide slot behind its own lock.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace ql::app {

struct PendingSettingsNavigation {
  std::optional<std::string> tab;
  std::optional<std::string> setting_id;
  bool operator==(const PendingSettingsNavigation&) const = default;
};

class SettingsNavigationSlot {
 public:
  // Replaces whatever was pending.
  void put(PendingSettingsNavigation target) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(target);
  }
  // The pending target, leaving none behind.
  std::optional<PendingSettingsNavigation> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<PendingSettingsNavigation> pending_;
};

inline SettingsNavigationSlot& pending_settings_navigation() {
  static SettingsNavigationSlot slot;
  return slot;
}

}  // namespace ql::app
