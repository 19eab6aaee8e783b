#pragma once
// The two small plates of meeting detection: the take-notes card
// ("meeting-prompt", top right of the monitor it is on, 24 pixels in) and
// the auto-trigger status plate ("meeting-debug", top right of the primary
// monitor, 128 down and 24 in). Both are created on first use and only
// ever hidden afterwards; neither takes the focus when it appears. Their
// margins are physical pixels on the monitor's whole area.

#include "core/error.hpp"
#include "platform/shell.hpp"

namespace ql::window {

// The card's window, created (meeting_prompt_window_spec) or given back its
// 420 x 86 size and shown, then placed top right (a placement failure is
// dropped). Error: the shell's text (the window then stays as it is).
Result<void> present_meeting_prompt_window(platform::Shell& shell);
// Hides the card when it exists. Error: the shell's text.
Result<void> hide_meeting_prompt_window(platform::Shell& shell);

// Shows the plate (created when missing) and places it again; placement
// failures are dropped. Error: the shell's text.
Result<void> open_meeting_debug_window(platform::Shell& shell);
// Hides the plate when it exists. Error: the shell's text.
Result<void> close_meeting_debug_window(platform::Shell& shell);

}  // namespace ql::window
