/*
 * Builds the descriptions the shell creates windows from: one path copies a configured window
 * field by field, the other uses fixed values chosen by label and creates the window only when the
 * shell has none under that label.
 */
#include "app/web_windows.hpp"

namespace ql::app {

platform::WindowSpec web_window_spec(const config::WindowConfig& w) {
  platform::WindowSpec spec;
  spec.label = w.label;
  spec.title = w.title;
  spec.page = w.page;
  spec.width = static_cast<int>(w.inner_width);
  spec.height = static_cast<int>(w.inner_height);
  spec.resizable = w.resizable;
  spec.decorations = w.decorations;
  spec.transparent = w.transparent;
  spec.always_on_top = w.always_on_top;
  spec.visible_on_all_workspaces = w.visible_on_all_workspaces;
  spec.skip_taskbar = w.skip_taskbar;
  spec.visible = w.visible;
  spec.focus = w.focus;
  spec.focusable = w.focusable;
  return spec;
}

// A second call for a label whose window exists changes nothing and succeeds, so callers can ask
// before each use.
Result<void> ensure_host_window(platform::Shell& shell, std::string_view label) {
  if (shell.has_window(std::string(label))) return {};
  return shell.create_window(host_window_spec(label));
}

platform::WindowSpec host_window_spec(std::string_view label) {
  platform::WindowSpec spec;
  spec.label = std::string(label);
  spec.title = "Dozovoza";
  spec.visible = false;
  // Any label other than "dictation" gets the 1200 by 800 window, an unknown one included.
  if (label == "dictation") {
    spec.width = 420;
    spec.height = 120;
    spec.resizable = false;
    spec.decorations = false;
    spec.transparent = true;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.focus = false;
  } else {
    spec.width = 1200;
    spec.height = 800;
  }
  return spec;
}

}  // namespace ql::app
