#pragma once
// The synchronous commands of the two bar windows ("main", the recording
// bar, and "dictation"): their sizes and painted areas, the bar style, the
// notch layout, the window debug state and the pending settings
// navigation. Each is a thin layer over the window layer (src/window).

#include <string>

#include "core/nlohmann.hpp"

#include "commands/command.hpp"
#include "window/main_bar.hpp"
#include "window/notch.hpp"
#include "window/settings_navigation.hpp"

namespace ql::commands::bodies {

// The calling window: 350 by "height" / "width" by 60 (logical pixels).
Result<void> set_window_height(Call& call);
Result<void> set_window_width(Call& call);
Result<void> set_notch_focusable(Call& call);

// The painted areas, stored for the hit tests and the bar's placement.
void set_dictation_paint(Call& call);
void set_notch_pill(Call& call);
void set_notch_paint_inset(Call& call);
Result<void> set_floating_bar_window(Call& call);
void set_floating_bar_paint(Call& call);

// The notch layout (no display here has a notch).
Result<void> reposition_notch_window(Call& call);
void set_notch_expanded(Call& call);
Result<void> set_notch_mode(Call& call);
bool has_notch(Call& call);
window::NotchInfo get_notch_info(Call& call);

Result<void> set_window_style(Call& call);
std::string get_window_style(Call& call);
Result<window::WindowDebugState> get_window_debug_state(Call& call);

std::optional<window::SettingsNavigation> take_pending_settings_navigation(Call& call);

}  // namespace ql::commands::bodies
