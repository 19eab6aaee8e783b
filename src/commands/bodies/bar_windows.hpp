#pragma once
// The commands with which the front end sizes and describes the two bar
// windows ("main", the recording bar, and "dictation"), chooses the bar
// style, and reads the pending settings navigation. This platform has no
// notch: the style is always the floating bar, and the notch layout's
// placement commands need a monitor the shell does not describe yet.

#include <string>

#include "core/nlohmann.hpp"

#include "commands/command.hpp"

namespace ql::commands::bodies {

inline constexpr int kFloatingBarWidth = 350;
inline constexpr int kFloatingBarHeight = 60;
inline constexpr int kNotchWidth = 404;

// The calling window: 350 by "height" / "width" by 60 (logical pixels).
Result<void> set_window_height(Call& call);
Result<void> set_window_width(Call& call);
// "main" must exist ("Main window not found"); enabling also focuses it,
// ignoring a failure of that step.
Result<void> set_notch_focusable(Call& call);

// The painted areas, stored for the bars' native code.
void set_dictation_paint(Call& call);
void set_notch_pill(Call& call);
void set_notch_paint_inset(Call& call);
// Stores the floating bar's window size, then resizes the calling window
// to it ("Failed to resize bar window: {}").
Result<void> set_floating_bar_window(Call& call);
// Stores the floating bar's painted size (negative values as 0).
void set_floating_bar_paint(Call& call);

// Notch layout. Disabling restores the floating bar: its stored window
// size, else its painted size plus 24 each way, else 350 by 60.
Result<void> reposition_notch_window(Call& call);
Result<void> set_notch_expanded(Call& call);
Result<void> set_notch_mode(Call& call);

// Stores "floating" under `window_style` whatever is asked, then leaves the
// notch layout.
Result<void> set_window_style(Call& call);
// Always "floating"; warns when the settings store cannot be read.
std::string get_window_style(Call& call);
// {"main", "dictation"}: null for a window that does not exist, else its
// visibility, position, size and scale factor.
Result<nlohmann::ordered_json> get_window_debug_state(Call& call);

// {"tab", "settingId"} once, then null.
nlohmann::ordered_json take_pending_settings_navigation(Call& call);

// The dictation bar: made on demand, placed bottom centre, never focused.
Result<void> open_dictation_window(Call& call);
Result<void> hide_dictation_window(Call& call);
Result<bool> toggle_dictation_window(Call& call);
Result<void> resize_dictation_window(Call& call);

}  // namespace ql::commands::bodies
