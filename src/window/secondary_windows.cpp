#include "window/secondary_windows.hpp"

#include "window/labels.hpp"
#include "window/placement.hpp"
#include "window/reveal_window.hpp"
#include "window/window_specs.hpp"

namespace ql::window {
namespace {

Result<void> open_focused(platform::AppHandle& app, const char* label, const platform::WindowSpec& spec) {
  auto& shell = app.shell;
  if (shell.has_window(label)) {
    QL_TRY(shell.show(label));
    return shell.set_focus(label);
  }
  QL_TRY(shell.create_window(spec));
  spawn_reveal_window_later(app, label, RevealVariant::ShowAndFocusIfHidden);
  return {};
}

}  // namespace

Result<void> open_setup_window(platform::AppHandle& app) { return open_focused(app, kSetupWindow, setup_window_spec()); }

Result<void> open_screen_recording_window(platform::AppHandle& app) {
  return open_focused(app, kScreenRecordingWindow, screen_recording_window_spec());
}

Result<void> close_screen_recording_window(platform::AppHandle& app) {
  auto& shell = app.shell;
  if (!shell.has_window(kScreenRecordingWindow)) return {};
  (void)shell.hide(kScreenRecordingWindow);
  return shell.destroy(kScreenRecordingWindow);
}

Result<void> open_camera_preview_window(platform::AppHandle& app, std::string_view position) {
  auto& shell = app.shell;
  if (shell.has_window(kCameraPreviewWindow)) {
    QL_TRY(shell.set_size(kCameraPreviewWindow, platform::LogicalSize{200, 200}));
    (void)shell.set_content_protected(kCameraPreviewWindow, true);
    QL_TRY(shell.show(kCameraPreviewWindow));
    (void)place_window_in_corner(shell, kCameraPreviewWindow, position, 0);
    return {};
  }
  QL_TRY(shell.create_window(camera_preview_window_spec()));
  (void)shell.set_content_protected(kCameraPreviewWindow, true);
  (void)place_window_in_corner(shell, kCameraPreviewWindow, position, 0);
  spawn_reveal_window_later(app, kCameraPreviewWindow, RevealVariant::Show);
  return {};
}

Result<void> close_camera_preview_window(platform::AppHandle& app) {
  if (!app.shell.has_window(kCameraPreviewWindow)) return {};
  return app.shell.destroy(kCameraPreviewWindow);
}

}  // namespace ql::window
