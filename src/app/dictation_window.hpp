#pragma once
// Showing and hiding the dictation bar (the window labelled "dictation").
// The desktop host creates the window hidden at start; until the windows
// subsystem creates windows on demand, a missing one is an error here.

#include "core/error.hpp"
#include "platform/app_handle.hpp"

namespace ql::app {

inline constexpr const char* kDictationWindow = "dictation";

// Shows the dictation bar. Errors: no such window, or the shell's.
Result<void> ensure_dictation_window(platform::AppHandle& app);
// Hides the dictation bar; success when there is none. Error: the shell's.
Result<void> hide_dictation_window(platform::AppHandle& app);

}  // namespace ql::app
