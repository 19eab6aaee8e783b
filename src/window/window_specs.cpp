#include "window/window_specs.hpp"

#include "window/labels.hpp"

namespace ql::window {
namespace {

constexpr const char* kSpecPage = "index.html";

// A window on the front end's page with its label, title and inner size;
// every other option the shell's default.
platform::WindowSpec sized_page_spec(const char* label, const char* title, double width, double height) {
  platform::WindowSpec spec;
  spec.label = label;
  spec.title = title;
  spec.page = kSpecPage;
  spec.width = width;
  spec.height = height;
  return spec;
}

// The small always-on-top plates drawn by their page on a see-through
// window.
platform::WindowSpec floating_plate_spec(const char* label, const char* title, double width, double height) {
  auto spec = sized_page_spec(label, title, width, height);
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

// A plate whose size is also its minimum.
platform::WindowSpec fixed_plate_spec(const char* label, const char* title, double width, double height) {
  auto spec = floating_plate_spec(label, title, width, height);
  spec.min_size = platform::LogicalSize{width, height};
  return spec;
}

// An ordinary framed window with its page, centred when first shown.
platform::WindowSpec page_window_spec(const char* label, const char* title, double width, double height,
                                      double min_width, double min_height) {
  auto spec = sized_page_spec(label, title, width, height);
  spec.min_size = platform::LogicalSize{min_width, min_height};
  spec.center = true;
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
  auto spec = sized_page_spec(kDashboardWindow, "Dozovoza", width, height);
  spec.min_size = platform::LogicalSize{min_width, min_height};
  spec.resizable = true;
  spec.visible = visible;
  spec.focus = false;
  spec.drag_drop = false;
  // It first appears on the view it was opened for (Settings, a
  // recording), which its page finds out from the core after it loads: a
  // click in that first second then lands on what the user sees.
  spec.shown_when_page_drawn = true;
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
  return fixed_plate_spec(kMeetingPromptWindow, "Take Notes", 420, 86);
}

platform::WindowSpec meeting_debug_window_spec() {
  return fixed_plate_spec(kMeetingDebugWindow, "Auto Trigger Status", 340, 72);
}

platform::WindowSpec setup_window_spec() {
  auto spec = page_window_spec(kSetupWindow, "Dozovoza - Setup", 620, 780, 560, 640);
  spec.visible = false;
  spec.transparent = true;
  spec.decorations = false;
  return spec;
}

platform::WindowSpec camera_preview_window_spec() {
  auto spec = fixed_plate_spec(kCameraPreviewWindow, "Camera Preview", 200, 200);
  spec.visible = false;
  // The bubble sits over whatever the user is presenting and must never
  // take the keyboard from it.
  spec.focusable = false;
  return spec;
}

platform::WindowSpec screen_recording_window_spec() {
  auto spec = page_window_spec(kScreenRecordingWindow, "New Screen Recording", 940, 780, 820, 720);
  spec.visible = false;
  return spec;
}

platform::WindowSpec transcript_window_spec() {
  return page_window_spec(kTranscriptWindow, "Dozovoza - Live Transcript", 900, 700, 800, 600);
}

}  // namespace ql::window
