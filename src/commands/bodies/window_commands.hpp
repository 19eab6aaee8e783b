#pragma once
// The asynchronous window commands: showing, hiding and toggling the main
// and dictation windows, the dashboard, content protection, the meeting
// debug plate, the settings window and the dashboard navigation hand-over.
// Each is a thin layer over the window layer (src/window).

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

bool get_content_protected(Call& call);
Result<void> set_content_protected(Call& call);
Result<void> open_meeting_debug_window(Call& call);
Result<void> close_meeting_debug_window(Call& call);
Result<void> open_settings_window(Call& call);
Task<Result<void>> set_pending_dashboard_navigation(Call& call);
Task<Result<nlohmann::json>> take_pending_dashboard_navigation(Call& call);

}  // namespace ql::commands::bodies
