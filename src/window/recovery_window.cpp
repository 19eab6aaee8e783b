#define QL_LOG_TARGET "quillory_recorder_lib::window"
#include "window/recovery_window.hpp"

#include <cmath>

#include "core/logger.hpp"
#include "window/bar_slots.hpp"
#include "window/labels.hpp"
#include "window/main_bar.hpp"

namespace ql::window {

platform::LogicalPosition recovery_card_position(const platform::Monitor& monitor) {
  const double s = monitor.scale > 0 ? monitor.scale : 1.0;
  const double x = std::round((monitor.size.width / s - kRecoveryCardSize.width) * 0.5) + monitor.position.x / s;
  const double y = kRecoveryCardTopOffset / s + monitor.position.y / s;
  return {x, y};
}

Result<void> present_recovery_window(platform::Shell& shell) {
  if (!shell.has_window(kMainWindow)) return fail("Main window not found");
  if (auto r = shell.set_resizable(kMainWindow, true); !r)
    QL_WARN("[SafeMode]", "Failed to make recovery window resizable: {}", r.error().message);
  if (auto r = shell.set_size(kMainWindow, kRecoveryCardSize); !r)
    return fail(fmt::format("Failed to resize recovery window: {}", r.error().message));
  bar_slots().recovery_card_shown.store(true);
  bar_slots().floating_bar_needs_placement.store(false);
  auto monitor = shell.primary_monitor(kMainWindow);
  if (!monitor || !*monitor) {
    QL_WARN("[SafeMode]", "No primary monitor to center the recovery window on");
  } else if (auto r = shell.set_position(kMainWindow, recovery_card_position(**monitor)); !r) {
    QL_WARN("[SafeMode]", "Failed to center recovery window: {}", r.error().message);
  }
  if (auto r = shell.show(kMainWindow); !r)
    return fail(fmt::format("Failed to show recovery window: {}", r.error().message));
  QL_INFO("[SafeMode]", "Recovery card presented at {}x{}", kRecoveryCardSize.width, kRecoveryCardSize.height);
  return {};
}

Result<void> restore_main_window_after_safe_mode(const WindowServices& window) {
  auto& shell = window.shell;
  if (!shell.has_window(kMainWindow)) return fail("Main window not found");
  bar_slots().recovery_card_shown.store(false);
  (void)shell.set_resizable(kMainWindow, false);
  (void)get_window_style(window.settings);
  if (auto r = shell.set_size(kMainWindow, platform::LogicalSize{kFloatingBarDefaultSize.width,
                                                                kFloatingBarDefaultSize.height});
      !r)
    return fail(fmt::format("Failed to restore window size: {}", r.error().message));
  if (auto r = position_floating_bar(shell, kMainWindow); !r)
    QL_WARN("[SafeMode]", "Failed to reposition restored window: {}", r.error().message);
  return {};
}

}  // namespace ql::window
