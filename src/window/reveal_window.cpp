#include "window/reveal_window.hpp"

namespace ql::window {

Task<void> reveal_window_later(WindowServices window, std::string label, RevealVariant variant) {
  auto& shell = window.shell;
  if (variant == RevealVariant::Show) {
    co_await sleep_for(window.clock(), kRevealShowDelay);
    (void)shell.show(label);
    co_return;
  }
  co_await sleep_for(window.clock(), kRevealHiddenDelay);
  auto visible = shell.is_visible(label);
  if (!visible || *visible) co_return;
  (void)shell.show(label);
  (void)shell.set_focus(label);
}

void spawn_reveal_window_later(const WindowServices& window, std::string label, RevealVariant variant) {
  spawn_detached(window.runtime.executor(), reveal_window_later(window, std::move(label), variant),
                 "reveal_window_later");
}

}  // namespace ql::window
