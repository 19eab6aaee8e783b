#include "window/window_specs.hpp"

#include "window/labels.hpp"

namespace ql::window {
namespace {

constexpr const char* kSpecPage = "index.html";

// The small always-on-top plates drawn by their page on a see-through
// window.
platform::WindowSpec floating_plate_spec(const char* label, const char* title, double width, double height) {
  platform::WindowSpec spec;
  spec.label = label;
  spec.title = title;
  spec.page = kSpecPage;
  spec.width = width;
  spec.height = height;
  spec.resizable = false;
  spec.decorations = false;
  spec.shadow = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.visible_on_all_workspaces = true;
  spec.visible = true;
  spec.focus = false;
  spec.accept_first_mouse = true;
  return spec;
}

}  // namespace

platform::WindowSpec configured_window_spec(const config::WindowConfig& w) {
  platform::WindowSpec spec;
  spec.label = w.label;
  spec.title = w.title;
  spec.page = w.page;
  spec.width = w.inner_width;
  spec.height = w.inner_height;
  spec.resizable = w.resizable;
  spec.decorations = w.decorations;
  spec.shadow = w.shadow;
  spec.transparent = w.transparent;
  spec.always_on_top = w.always_on_top;
  spec.visible_on_all_workspaces = w.visible_on_all_workspaces;
  spec.skip_taskbar = w.skip_taskbar;
  spec.visible = w.visible;
  spec.focus = w.focus;
  spec.focusable = w.focusable;
  spec.accept_first_mouse = w.accept_first_mouse;
  spec.drag_drop = w.drag_drop_enabled;
  spec.content_protected = w.content_protected;
  spec.center = w.centered;
  return spec;
}

platform::WindowSpec dashboard_window_spec(double width, double height, double min_width, double min_height,
                                           bool visible) {
  platform::WindowSpec spec;
  spec.label = kDashboardWindow;
  spec.title = "Dozovoza";
  spec.page = kSpecPage;
  spec.width = width;
  spec.height = height;
  spec.min_size = platform::LogicalSize{min_width, min_height};
  spec.resizable = true;
  spec.visible = visible;
  spec.focus = false;
  spec.drag_drop = false;
  return spec;
}

platform::WindowSpec dictation_window_spec() {
  auto spec = floating_plate_spec(kDictationWindow, "Dozovoza - Dictation", 340, 150);
  // The bar never takes the keyboard away from the application the text
  // is for.
  spec.focusable = false;
  return spec;
}

platform::WindowSpec meeting_prompt_window_spec() {
  auto spec = floating_plate_spec(kMeetingPromptWindow, "Take Notes", 420, 86);
  spec.min_size = platform::LogicalSize{420, 86};
  return spec;
}

platform::WindowSpec meeting_debug_window_spec() {
  auto spec = floating_plate_spec(kMeetingDebugWindow, "Auto Trigger Status", 340, 72);
  spec.min_size = platform::LogicalSize{340, 72};
  return spec;
}

}  // namespace ql::window
