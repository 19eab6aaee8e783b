#pragma once
// Dictation's services record as the program wires it from its parts.

#include <memory>

#include "dictation/dictation_services.hpp"
#include "llm/llm_services.hpp"
#include "platform/app_handle.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "window/window_services.hpp"

namespace ql::program {

// Dictation's record over `app`'s parts, the window layer's record and the
// program's language-model record `llm` (not null), with the session's
// desktop (`desktop`: the X11 desktop, or the test bridge's simulated one;
// its parts are not put under management, dictation alone uses them), and
// the warm microphone and the background tasks the registry holds (each
// absent when it holds none).
dictation::DictationServices dictation_services(platform::AppHandle& app, window::WindowServices window,
                                                std::shared_ptr<const llm::LlmServices> llm,
                                                platform::DesktopInput desktop);

}  // namespace ql::program
