#pragma once
// The fallback that shows a window created hidden when its page never gets
// to show it: after a pause, one pass, every error dropped. The front end
// normally shows these windows itself once its page is ready.

#include <chrono>
#include <string>

#include "core/runtime.hpp"
#include "window/window_services.hpp"

namespace ql::window {

enum class RevealVariant {
  // After 1.5 s: when the window reports itself hidden, show it and give
  // it the focus (setup and screen-recording windows).
  ShowAndFocusIfHidden,
  // After 300 ms: show it, without the focus (camera preview).
  Show,
};

inline constexpr std::chrono::milliseconds kRevealHiddenDelay{1500};
inline constexpr std::chrono::milliseconds kRevealShowDelay{300};

// The reveal's one pass, after its pause on the runtime's clock.
Task<void> reveal_window_later(WindowServices window, std::string label, RevealVariant variant);
// Starts reveal_window_later without waiting for it.
void spawn_reveal_window_later(const WindowServices& window, std::string label, RevealVariant variant);

}  // namespace ql::window
