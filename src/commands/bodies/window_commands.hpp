#pragma once
// The asynchronous window commands: showing, hiding and toggling the main
// and dictation windows, the dashboard, the secondary windows and the
// compact recording page, content protection, the meeting debug plate, the
// settings window, the dashboard navigation hand-over, and menu-bar mode
// with its companion flags. Each is a thin layer over the window layer
// (src/window) or, for the flags kept in AppState, over app/menu_bar_mode.

#include "core/nlohmann.hpp"

#include "commands/command.hpp"

namespace ql::commands::bodies {

Result<bool> is_main_window_visible(Call& call);
Result<bool> toggle_main_window(Call& call);
Result<void> hide_main_window(Call& call);
Result<void> show_main_window(Call& call);

Result<void> open_dictation_window(Call& call);
Result<void> hide_dictation_window(Call& call);
Result<bool> toggle_dictation_window(Call& call);
Result<void> resize_dictation_window(Call& call);

Result<void> open_dashboard_window(Call& call);

Result<void> open_setup_window(Call& call);
Result<void> open_camera_preview_window(Call& call);
Result<void> close_camera_preview_window(Call& call);
Result<void> open_screen_recording_window(Call& call);
Result<void> close_screen_recording_window(Call& call);
Result<void> open_transcript_window(Call& call);
Result<void> close_transcript_window(Call& call);
Result<void> open_recording_page_window(Call& call);
Result<bool> restore_dashboard_after_recording(Call& call);

Task<Result<void>> set_menu_bar_mode(Call& call);
Task<Result<bool>> get_menu_bar_mode(Call& call);
Task<Result<void>> set_hide_dock_icon(Call& call);
Task<Result<bool>> get_hide_dock_icon(Call& call);
Task<Result<void>> set_window_manually_shown(Call& call);
Task<Result<bool>> get_window_manually_shown(Call& call);

bool get_content_protected(Call& call);
Result<void> set_content_protected(Call& call);
Result<void> open_meeting_debug_window(Call& call);
Result<void> close_meeting_debug_window(Call& call);
Result<void> open_settings_window(Call& call);
Task<Result<void>> set_pending_dashboard_navigation(Call& call);
Task<Result<nlohmann::json>> take_pending_dashboard_navigation(Call& call);

}  // namespace ql::commands::bodies
