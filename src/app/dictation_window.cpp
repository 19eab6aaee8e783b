#include "app/dictation_window.hpp"

#include <cmath>

#include <fmt/format.h>

#include "app/web_windows.hpp"

namespace ql::app {

namespace {

// Creates the missing bar, shows it and places it (a placement failure is
// not the caller's concern: the bar is shown where the desktop put it).
Result<void> create_dictation_window(platform::AppHandle& app) {
  QL_TRY(ensure_host_window(app.shell, kDictationWindow));
  QL_TRY(app.shell.show(kDictationWindow));
  (void)place_window_bottom_center(app.shell, kDictationWindow, kDictationBottomMargin);
  return {};
}

}  // namespace

Result<void> place_window_bottom_center(platform::Shell& shell, const std::string& label, int margin,
                                        std::optional<platform::Size> known_size) {
  auto monitor = QL_TRY(shell.primary_monitor(label));
  if (!monitor) return fail("no primary monitor");
  const platform::Size size = known_size ? *known_size : QL_TRY(shell.size(label));
  const double scale = monitor->scale > 0 ? monitor->scale : 1.0;
  const int width = static_cast<int>(std::lround(size.width * scale));
  const int height = static_cast<int>(std::lround(size.height * scale));
  const int x = monitor->position.x + (monitor->size.width - width) / 2;
  const int y = monitor->position.y + monitor->size.height - height - static_cast<int>(std::lround(margin * scale));
  return shell.set_position(label, {x, y});
}

Result<void> ensure_dictation_window(platform::AppHandle& app) {
  if (!app.shell.has_window(kDictationWindow)) return create_dictation_window(app);
  return app.shell.show(kDictationWindow);
}

Result<void> hide_dictation_window(platform::AppHandle& app) {
  if (!app.shell.has_window(kDictationWindow)) return {};
  return app.shell.hide(kDictationWindow);
}

Result<bool> toggle_dictation_visibility(platform::AppHandle& app) {
  if (!app.shell.has_window(kDictationWindow)) {
    QL_TRY(create_dictation_window(app));
    return true;
  }
  if (QL_TRY(app.shell.is_visible(kDictationWindow))) {
    QL_TRY(app.shell.hide(kDictationWindow));
    return false;
  }
  QL_TRY(app.shell.show(kDictationWindow));
  (void)place_window_bottom_center(app.shell, kDictationWindow, kDictationBottomMargin);
  return true;
}

Result<void> resize_dictation_window(platform::AppHandle& app, double width, double height) {
  // Checked before anything is made: the size becomes whole pixels, scaled
  // by the monitor and subtracted from its width, and a value no window can
  // have (not a number, infinite, beyond what the display server takes)
  // would overflow on the way.
  const auto usable = [](double v) {
    return std::isfinite(v) && v >= 0.5 && v < static_cast<double>(kMaxWindowSide) + 0.5;
  };
  if (!usable(width) || !usable(height))
    return fail(fmt::format("Invalid dictation window size {}x{}: each side must be 1 to {} logical pixels", width,
                            height, kMaxWindowSide));
  if (!app.shell.has_window(kDictationWindow)) QL_TRY(create_dictation_window(app));
  if (!app.shell.has_window(kDictationWindow)) return {};
  const platform::Size size{static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
  QL_TRY(app.shell.set_size(kDictationWindow, size));
  (void)place_window_bottom_center(app.shell, kDictationWindow, kDictationBottomMargin, size);
  return {};
}

}  // namespace ql::app
