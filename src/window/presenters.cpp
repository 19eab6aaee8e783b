#define QL_LOG_TARGET "quillory_recorder_lib::window"
#include "window/presenters.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "window/labels.hpp"
#include "window/main_bar.hpp"
#include "window/placement.hpp"
#include "window/window_specs.hpp"

namespace ql::window {
namespace {

// Creates the missing bar (it starts visible) and places it; a placement
// failure leaves it where the desktop put it.
// The bar is placed while it is still unmapped and shown only then: a
// window mapped first is put where the window manager chooses and jumps to
// the bottom centre a moment later (on a busy machine, long enough to see).
Result<void> create_dictation_window(platform::Shell& shell) {
  auto spec = dictation_window_spec();
  spec.visible = false;
  QL_TRY(shell.create_window(spec));
  (void)place_window_bottom_center(shell, kDictationWindow, kDictationBottomMargin, PlacementMonitor::Current);
  return shell.show(kDictationWindow);
}

}  // namespace

Result<void> show_main_window(platform::Shell& shell, std::optional<bool> focus) {
  if (!shell.has_window(kMainWindow)) return {};
  QL_TRY(shell.show(kMainWindow));
  const bool focused = focus.value_or(true);
  if (focused) QL_TRY(shell.set_focus(kMainWindow));
  QL_INFO("[Window]", "Main window shown (focus={})", focused);
  return {};
}

Result<void> show_dashboard_window(platform::Shell& shell) {
  if (shell.has_window(kDashboardWindow)) {
    QL_TRY(shell.show(kDashboardWindow));
    return shell.set_focus(kDashboardWindow);
  }
  QL_TRY(create_dashboard_window(shell, kDashboardSize.width, kDashboardSize.height, kDashboardMinSize.width,
                                 kDashboardMinSize.height, /*visible=*/true));
  QL_TRY(shell.center(kDashboardWindow));
  return shell.set_focus(kDashboardWindow);
}

Result<void> ensure_dictation_window(platform::Shell& shell) {
  if (!shell.has_window(kDictationWindow)) return create_dictation_window(shell);
  return shell.show(kDictationWindow);
}

Result<void> hide_dictation_window(platform::Shell& shell) {
  if (!shell.has_window(kDictationWindow)) return {};
  return shell.hide(kDictationWindow);
}

Result<bool> toggle_dictation_window(platform::Shell& shell) {
  if (!shell.has_window(kDictationWindow)) {
    QL_TRY(ensure_dictation_window(shell));
    return true;
  }
  if (QL_TRY(shell.is_visible(kDictationWindow))) {
    QL_TRY(shell.hide(kDictationWindow));
    return false;
  }
  (void)place_window_bottom_center(shell, kDictationWindow, kDictationBottomMargin, PlacementMonitor::Current);
  QL_TRY(shell.show(kDictationWindow));
  return true;
}

Result<void> resize_dictation_window(platform::Shell& shell, double width, double height) {
  // Checked before anything is made: the bar is created for a size, and a
  // side no window can have (not a number, infinite, beyond what the
  // display server takes) is an error of the caller, not one to clamp.
  const auto usable = [](double v) {
    return std::isfinite(v) && v >= 0.5 && v < static_cast<double>(kMaxWindowSide) + 0.5;
  };
  if (!usable(width) || !usable(height))
    return fail(fmt::format("Invalid dictation window size {}x{}: each side must be 1 to {} logical pixels", width,
                            height, kMaxWindowSide));
  if (!shell.has_window(kDictationWindow)) QL_TRY(ensure_dictation_window(shell));
  if (!shell.has_window(kDictationWindow)) return {};
  const auto size = QL_TRY(checked_window_size(shell, kDictationWindow, {width, height}));
  QL_TRY(shell.set_size(kDictationWindow, size));
  (void)place_window_bottom_center(shell, kDictationWindow, kDictationBottomMargin, PlacementMonitor::Primary);
  return {};
}

Result<bool> is_main_window_visible(platform::Shell& shell) {
  if (!shell.has_window(kMainWindow)) return false;
  return shell.is_visible(kMainWindow);
}

Result<void> hide_main_window(platform::Shell& shell) {
  if (!shell.has_window(kMainWindow)) return {};
  QL_TRY(shell.hide(kMainWindow));
  QL_INFO("[Window]", "Main window hidden");
  return {};
}

Result<bool> toggle_main_window(platform::Shell& shell) {
  if (!shell.has_window(kMainWindow)) return false;
  if (QL_TRY(shell.is_visible(kMainWindow))) {
    QL_TRY(shell.hide(kMainWindow));
    QL_INFO("[Window]", "Main window hidden (toggle)");
    return false;
  }
  QL_TRY(shell.show(kMainWindow));
  QL_TRY(shell.set_focus(kMainWindow));
  QL_INFO("[Window]", "Main window shown (toggle)");
  return true;
}

}  // namespace ql::window
