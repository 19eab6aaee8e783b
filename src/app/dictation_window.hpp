#pragma once
// Showing, hiding, toggling and sizing the dictation bar (the window
// labelled "dictation"). A missing window is made on demand with the
// desktop host's window settings and placed at the bottom centre of the
// primary monitor; the window is never given the focus.

#include <optional>
#include <string>

#include "core/error.hpp"
#include "platform/app_handle.hpp"

namespace ql::app {

inline constexpr const char* kDictationWindow = "dictation";
// Logical pixels between the bar and the bottom of the monitor.
inline constexpr int kDictationBottomMargin = 4;

// Shows the dictation bar; a missing one is created, shown and placed
// bottom centre (an existing one is only shown). Error: the shell's.
Result<void> ensure_dictation_window(platform::AppHandle& app);
// Hides the dictation bar; success when there is none. Error: the shell's.
Result<void> hide_dictation_window(platform::AppHandle& app);
// True when the bar is shown afterwards: a missing one is created (shown),
// a visible one hidden, a hidden one shown and placed bottom centre.
Result<bool> toggle_dictation_visibility(platform::AppHandle& app);
// The largest side of a window in logical pixels (what X11 takes).
inline constexpr long kMaxWindowSide = 32767;
// Sets the bar's inner size (logical pixels) and places it bottom centre,
// creating it first when missing; it is never shown or hidden here. A side
// that is not finite or does not round to 1..kMaxWindowSide is refused,
// before anything is created: "Invalid dictation window size {}x{}: each
// side must be 1 to 32767 logical pixels".
Result<void> resize_dictation_window(platform::AppHandle& app, double width, double height);

// Centres `label` horizontally on the primary monitor, `margin` logical
// pixels above its bottom edge. `size` is the window's size when the caller
// has just set it: a desktop shell reports a new size only once the display
// has applied it, and placing by the old one leaves a grown window reaching
// below the screen. Without it the shell's size is used. Error: no monitor,
// or the shell's.
Result<void> place_window_bottom_center(platform::Shell& shell, const std::string& label, int margin,
                                        std::optional<platform::Size> size = std::nullopt);

}  // namespace ql::app
