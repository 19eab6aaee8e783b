#pragma once
// The safe-mode recovery card's window operations: "main" turned into the
// card (sized, resizable, centred near the top of the primary display,
// shown) and given back its floating-bar shape when the user continues.

#include <atomic>
#include <optional>

#include "core/error.hpp"
#include "platform/shell.hpp"

namespace ql::app {

// The card's logical size and its distance (physical pixels) from the top
// of the primary display.
inline constexpr platform::Size kRecoveryCardSize{373, 300};
inline constexpr int kRecoveryCardTopOffset = 60;
// The floating bar's default shape, given back after the card.
inline constexpr platform::Size kRestoredBarSize{350, 60};

// True while the recovery card is shown.
std::atomic<bool>& recovery_card_shown();

// Where the card goes on `monitor`, in logical pixels: centred
// horizontally (halves away from zero), kRecoveryCardTopOffset below the
// top edge.
platform::Position recovery_card_position(const platform::Monitor& monitor);

// Fails with "Main window not found", "Failed to resize recovery window:
// {}" or "Failed to show recovery window: {}"; a failed resizability
// change or centring is logged and the card still shows.
Result<void> present_recovery_window(platform::Shell& shell);

// Fails with "Main window not found" or "Failed to restore window size:
// {}"; the resizability change is best effort.
Result<void> restore_main_window_after_safe_mode(platform::Shell& shell);

}  // namespace ql::app
