#include "window/secondary_windows.hpp"

#include "window/labels.hpp"
#include "window/placement.hpp"
#include "window/reveal_window.hpp"
#include "window/window_specs.hpp"

namespace ql::window {
namespace {

constexpr platform::LogicalSize kCameraPreviewSize{200, 200};
// The bubble sits flush in its corner.
constexpr int kCameraPreviewMargin = 0;

// Shows and focuses `label` when it exists; otherwise creates it from
// `spec` and, for a window created hidden, starts the delayed reveal.
Result<void> open_page_window(const WindowServices& window, const platform::WindowSpec& spec) {
  auto& shell = window.shell;
  if (shell.has_window(spec.label)) {
    QL_TRY(shell.show(spec.label));
    return shell.set_focus(spec.label);
  }
  QL_TRY(shell.create_window(spec));
  if (!spec.visible) spawn_reveal_window_later(window, spec.label, RevealVariant::ShowAndFocusIfHidden);
  return {};
}

}  // namespace

Result<void> open_setup_window(const WindowServices& window) { return open_page_window(window, setup_window_spec()); }

Result<void> open_screen_recording_window(const WindowServices& window) {
  return open_page_window(window, screen_recording_window_spec());
}

Result<void> open_transcript_window(const WindowServices& window) {
  return open_page_window(window, transcript_window_spec());
}

Result<void> open_camera_preview_window(const WindowServices& window, std::string_view position) {
  auto& shell = window.shell;
  if (shell.has_window(kCameraPreviewWindow)) {
    QL_TRY(shell.set_size(kCameraPreviewWindow, kCameraPreviewSize));
    (void)shell.set_content_protected(kCameraPreviewWindow, true);
    QL_TRY(shell.show(kCameraPreviewWindow));
    (void)place_window_in_corner(shell, kCameraPreviewWindow, position, kCameraPreviewMargin);
    return {};
  }
  QL_TRY(shell.create_window(camera_preview_window_spec()));
  (void)shell.set_content_protected(kCameraPreviewWindow, true);
  (void)place_window_in_corner(shell, kCameraPreviewWindow, position, kCameraPreviewMargin);
  spawn_reveal_window_later(window, kCameraPreviewWindow, RevealVariant::Show);
  return {};
}

Result<void> close_camera_preview_window(platform::Shell& shell) {
  if (!shell.has_window(kCameraPreviewWindow)) return {};
  return shell.destroy(kCameraPreviewWindow);
}

Result<void> close_screen_recording_window(platform::Shell& shell) {
  if (!shell.has_window(kScreenRecordingWindow)) return {};
  (void)shell.hide(kScreenRecordingWindow);
  return shell.destroy(kScreenRecordingWindow);
}

Result<void> close_transcript_window(platform::Shell& shell) {
  if (!shell.has_window(kTranscriptWindow)) return {};
  return shell.hide(kTranscriptWindow);
}

}  // namespace ql::window
