#pragma once
// The screen-capture exclusion ("content protection") of the program's
// windows. X11 has none (see platform::Shell::set_content_protected): the
// calls succeed and the windows stay capturable, which the front end
// cannot tell from the outside.

#include "core/error.hpp"
#include "platform/shell.hpp"

namespace ql::window {

// The windows content protection applies to, in the order they are set;
// the dictation bar is not among them.
inline constexpr const char* kContentProtectedWindows[] = {
    "main", "dashboard", "screen-recording", "camera-preview", "transcript", "meeting-prompt", "meeting-debug",
    "setup"};

// Always true: the front end keeps the user's choice and applies it with
// set_content_protected when its main view starts.
bool get_content_protected();
// Sets the exclusion on each of kContentProtectedWindows that exists, in
// order, logging each; stops at the first failure ("Failed to set content
// protection on {label}: {error}"), leaving the earlier ones changed.
Result<void> set_content_protected(platform::Shell& shell, bool protect);

}  // namespace ql::window
