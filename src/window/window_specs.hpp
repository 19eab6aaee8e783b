#pragma once
// How each of the program's windows is created: the configured ones
// ("main") from the built-in configuration, the others as the window
// layer builds them on demand.

#include "config/application_context.hpp"
#include "platform/shell.hpp"

namespace ql::window {

// A configured window ("main") as the shell creates it at start.
platform::WindowSpec configured_window_spec(const config::WindowConfig& window);

// "dashboard" on "index.html", title "Dozovoza": the given inner and
// minimum sizes (logical pixels), resizable, not focused when created, the
// page handling dropped files itself, visible or hidden as asked.
platform::WindowSpec dashboard_window_spec(double width, double height, double min_width, double min_height,
                                           bool visible);
// "dictation", title "Dozovoza - Dictation": 340 x 150, not resizable,
// transparent, undecorated, without shadow, always on top, out of the task
// bar, on every workspace, visible, never taking the focus.
platform::WindowSpec dictation_window_spec();
// "meeting-prompt", title "Take Notes": 420 x 86 (also its minimum), not
// resizable, transparent, undecorated, without shadow, always on top, out
// of the task bar, on every workspace, visible, not focused when created
// (it may take the focus later).
platform::WindowSpec meeting_prompt_window_spec();
// "meeting-debug", title "Auto Trigger Status": 340 x 72 (also its
// minimum), otherwise as the meeting prompt.
platform::WindowSpec meeting_debug_window_spec();

}  // namespace ql::window
