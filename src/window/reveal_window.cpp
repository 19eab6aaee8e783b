#include "window/reveal_window.hpp"

namespace ql::window {

Task<void> reveal_window_later(platform::AppHandle app, std::string label, RevealVariant variant) {
  if (variant == RevealVariant::Show) {
    co_await sleep_for(app.runtime.clock(), kRevealShowDelay);
    (void)app.shell.show(label);
    co_return;
  }
  co_await sleep_for(app.runtime.clock(), kRevealHiddenDelay);
  auto visible = app.shell.is_visible(label);
  if (!visible || *visible) co_return;
  (void)app.shell.show(label);
  (void)app.shell.set_focus(label);
}

void spawn_reveal_window_later(platform::AppHandle& app, std::string label, RevealVariant variant) {
  spawn_detached(app.runtime.executor(), reveal_window_later(app, std::move(label), variant), "reveal_window_later");
}

}  // namespace ql::window
