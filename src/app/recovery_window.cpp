#include "app/recovery_window.hpp"

#include <cmath>

#include "core/logger.hpp"

namespace ql::app {

std::atomic<bool>& recovery_card_shown() {
  static std::atomic<bool> shown{false};
  return shown;
}

platform::Position recovery_card_position(const platform::Monitor& monitor) {
  const double s = monitor.scale > 0 ? monitor.scale : 1.0;
  const double x = std::round((monitor.size.width / s - kRecoveryCardSize.width) * 0.5) + monitor.position.x / s;
  const double y = kRecoveryCardTopOffset / s + monitor.position.y / s;
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

Result<void> present_recovery_window(platform::Shell& shell) {
  if (!shell.has_window("main")) return fail("Main window not found");
  if (auto r = shell.set_resizable("main", true); !r)
    QL_WARN("", "[SafeMode] Failed to make recovery window resizable: {}", r.error().message);
  if (auto r = shell.set_size("main", kRecoveryCardSize); !r)
    return fail(fmt::format("Failed to resize recovery window: {}", r.error().message));
  recovery_card_shown().store(true);
  auto monitor = shell.primary_monitor("main");
  if (!monitor || !*monitor) {
    QL_WARN("", "[SafeMode] No primary monitor to center the recovery window on");
  } else if (auto r = shell.set_position("main", recovery_card_position(**monitor)); !r) {
    QL_WARN("", "[SafeMode] Failed to center recovery window: {}", r.error().message);
  }
  if (auto r = shell.show("main"); !r) return fail(fmt::format("Failed to show recovery window: {}", r.error().message));
  QL_INFO("", "[SafeMode] Recovery card presented at {}x{}", kRecoveryCardSize.width, kRecoveryCardSize.height);
  return {};
}

Result<void> restore_main_window_after_safe_mode(platform::Shell& shell) {
  if (!shell.has_window("main")) return fail("Main window not found");
  recovery_card_shown().store(false);
  (void)shell.set_resizable("main", false);
  if (auto r = shell.set_size("main", kRestoredBarSize); !r)
    return fail(fmt::format("Failed to restore window size: {}", r.error().message));
  return {};
}

}  // namespace ql::app
