#pragma once
// Dictation's services record as the program wires it from its parts.

#include "dictation/dictation_services.hpp"
#include "platform/app_handle.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "window/window_services.hpp"

namespace ql::program {

// Dictation's record over `app`'s parts and the window layer's record, with
// the session's desktop (`desktop`: the X11 desktop, or the test bridge's
// simulated one; its parts are not put under management, dictation alone
// uses them), and the warm microphone and the background tasks the
// registry holds (each absent when it holds none).
dictation::DictationServices dictation_services(platform::AppHandle& app, window::WindowServices window,
                                                platform::DesktopInput desktop);

}  // namespace ql::program
