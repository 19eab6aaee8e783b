/*
 * Shows and hides two small windows through the shell, creating each on the first request and
 * reusing it afterwards. Both openers end with a top-right placement whose result is dropped, so a
 * window that could not be placed still counts as opened. The two hiders succeed without calling
 * the shell's hide when their window does not exist.
 */
#include "window/meeting_windows.hpp"

#include "window/labels.hpp"
#include "window/placement.hpp"
#include "window/window_specs.hpp"

namespace ql::window {
namespace {

constexpr int kPromptMargin = 24;
constexpr int kDebugPlateTop = 128;
constexpr int kDebugPlateRight = 24;

}  // namespace

Result<void> present_meeting_prompt_window(platform::Shell& shell) {
  if (!shell.has_window(kMeetingPromptWindow)) {
    QL_TRY(shell.create_window(meeting_prompt_window_spec()));
  } else {
    // The size goes back before the window is shown, so a reused card does not appear at a size
    // left from earlier.
    const auto spec = meeting_prompt_window_spec();
    QL_TRY(shell.set_size(kMeetingPromptWindow, platform::LogicalSize{spec.width, spec.height}));
    QL_TRY(shell.show(kMeetingPromptWindow));
  }
  (void)place_window_top_right(shell, kMeetingPromptWindow, kPromptMargin, kPromptMargin, PlacementMonitor::Current);
  return {};
}

Result<void> hide_meeting_prompt_window(platform::Shell& shell) {
  if (!shell.has_window(kMeetingPromptWindow)) return {};
  return shell.hide(kMeetingPromptWindow);
}

Result<void> open_meeting_debug_window(platform::Shell& shell) {
  if (shell.has_window(kMeetingDebugWindow)) {
    QL_TRY(shell.show(kMeetingDebugWindow));
  } else {
    QL_TRY(shell.create_window(meeting_debug_window_spec()));
  }
  (void)place_window_top_right(shell, kMeetingDebugWindow, kDebugPlateTop, kDebugPlateRight, PlacementMonitor::Primary);
  return {};
}

Result<void> close_meeting_debug_window(platform::Shell& shell) {
  if (!shell.has_window(kMeetingDebugWindow)) return {};
  return shell.hide(kMeetingDebugWindow);
}

}  // namespace ql::window
