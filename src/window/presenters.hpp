#pragma once
// Putting the main bar ("main"), the dashboard ("dashboard") and the
// dictation bar ("dictation") on screen and taking them off, and the
// commands on the main and dictation windows. The dashboard and the
// dictation bar are created the first time they are wanted and never
// destroyed (closing them only hides them); "main" comes from the
// configuration and is only looked up here. A missing window is never an
// error except where creating it is the point. Errors are the shell's
// texts; nothing is retried.
//
// The window layer is described twice, under two sets of names; this code
// keeps one implementation under the first name of each pair:
//   show_main_window        = present_main_window
//   toggle_dictation_window = toggle_dictation_visibility
//   create_dashboard_window = build_dashboard_window      (placement.hpp)
//   floating_bar_hit_test   = hit_test_floating_bar       (notch.hpp)
//
// Placement: a dictation bar the presenters create or bring back goes to
// the bottom centre of the work area of the monitor it is on; the resize
// command places it on the primary monitor.

#include <optional>

#include "core/error.hpp"
#include "platform/shell.hpp"

namespace ql::window {

// Logical pixels between the dictation bar and the bottom of the work area.
inline constexpr int kDictationBottomMargin = 4;

// Shows "main" and, unless `focus` is false (none counts as true), gives it
// the focus; logs "[Window] Main window shown (focus={})". No "main":
// nothing happens.
Result<void> show_main_window(platform::Shell& shell, std::optional<bool> focus);
// Shows and focuses "dashboard"; a missing one is created (940 x 780,
// minimum 700 x 500, visible), centred and focused.
Result<void> show_dashboard_window(platform::Shell& shell);
// Shows the dictation bar (neither moved nor focused); a missing one is
// created with dictation_window_spec and placed bottom centre (a placement
// error is dropped).
Result<void> ensure_dictation_window(platform::Shell& shell);
// Hides the dictation bar; success when there is none.
Result<void> hide_dictation_window(platform::Shell& shell);
// True when the bar is shown afterwards: a missing one is created, a
// visible one hidden, a hidden one shown and placed bottom centre again.
Result<bool> toggle_dictation_window(platform::Shell& shell);
// The largest side of a window in logical pixels (what X11 takes).
inline constexpr long kMaxWindowSide = 32767;
// Sets the bar's inner size (logical pixels, held to the monitor) and
// places it bottom centre of the primary monitor, creating it first when
// missing. It is never shown or hidden here. A side that is not finite or
// does not round to 1..kMaxWindowSide is refused before anything is
// created: "Invalid dictation window size {}x{}: each side must be 1 to
// 32767 logical pixels".
Result<void> resize_dictation_window(platform::Shell& shell, double width, double height);

// "main": whether it is visible (false when missing); hidden (logs
// "[Window] Main window hidden"); toggled (false when hidden or missing,
// true when shown and focused).
Result<bool> is_main_window_visible(platform::Shell& shell);
Result<void> hide_main_window(platform::Shell& shell);
Result<bool> toggle_main_window(platform::Shell& shell);

}  // namespace ql::window
