#pragma once
// The program's secondary windows: onboarding ("setup"), the camera
// bubble ("camera-preview"), the screen-recording set-up
// ("screen-recording") and the live transcript ("transcript"). Each is
// found by its label; an existing one is shown again, a missing one
// created. The pages normally show their own window once they are ready;
// for the windows created hidden a delayed reveal (reveal_window.hpp) is
// the fallback. A missing window is never an error; errors are the
// shell's texts.

#include <string_view>

#include "core/error.hpp"
#include "platform/shell.hpp"
#include "window/window_services.hpp"

namespace ql::window {

// Shown and focused when it exists; otherwise created hidden and revealed
// with the focus 1.5 s later unless its page showed it first.
Result<void> open_setup_window(const WindowServices& window);
Result<void> open_screen_recording_window(const WindowServices& window);
// Shown and focused when it exists; otherwise created visible and focused.
Result<void> open_transcript_window(const WindowServices& window);

// The bubble in the corner `position` names ("bottom-right", "top-right",
// "top-left"; anything else the bottom-left) of the primary monitor's work
// area, flush with its edges, kept out of screen captures, never focused.
// An existing one is given back its 200 x 200 size and shown; a new one is
// shown 300 ms after its creation. Failures of the capture exclusion and
// of the placement are dropped.
Result<void> open_camera_preview_window(const WindowServices& window, std::string_view position);

// Destroyed (a later opening creates a new window).
Result<void> close_camera_preview_window(platform::Shell& shell);
// Hidden (a failure dropped), then destroyed.
Result<void> close_screen_recording_window(platform::Shell& shell);
// Only hidden: a later opening shows the same window.
Result<void> close_transcript_window(platform::Shell& shell);

}  // namespace ql::window
