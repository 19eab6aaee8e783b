#pragma once
// The safe-mode recovery card: "main" turned into a card (sized, made
// resizable, centred near the top of the primary monitor, shown) on which
// the front end offers to continue or to install an update, and given
// back its floating-bar shape when the user continues.

#include "core/error.hpp"
#include "platform/shell.hpp"
#include "window/window_services.hpp"

namespace ql::window {

// The card's logical size and its distance (physical pixels) from the top
// of the primary monitor.
inline constexpr platform::LogicalSize kRecoveryCardSize{373, 300};
inline constexpr int kRecoveryCardTopOffset = 60;

// Where the card goes on `monitor`, logical pixels: centred horizontally
// (halves away from zero), kRecoveryCardTopOffset physical pixels below
// the top edge.
platform::LogicalPosition recovery_card_position(const platform::Monitor& monitor);

// Fails with "Main window not found", "Failed to resize recovery window:
// {}" or "Failed to show recovery window: {}"; a failed resizability
// change or centring is logged and the card still shows. The next painted
// bar size no longer places the bar.
Result<void> present_recovery_window(platform::Shell& shell);

// "main" back at the default floating-bar size (350 x 60, not the
// remembered one), not resizable, placed as the floating bar (a failed
// placement is logged). Fails with "Main window not found" or "Failed to
// restore window size: {}".
Result<void> restore_main_window_after_safe_mode(const WindowServices& window);

}  // namespace ql::window
