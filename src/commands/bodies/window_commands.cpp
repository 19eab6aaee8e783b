#include "commands/bodies/window_commands.hpp"

#include "window/content_protection.hpp"
#include "window/meeting_windows.hpp"
#include "window/presenters.hpp"
#include "window/settings_window.hpp"

namespace ql::commands::bodies {

Result<bool> is_main_window_visible(Call& call) { return window::is_main_window_visible(call.app()); }

Result<bool> toggle_main_window(Call& call) { return window::toggle_main_window(call.app()); }

Result<void> hide_main_window(Call& call) { return window::hide_main_window(call.app()); }

Result<void> show_main_window(Call& call) {
  return window::show_main_window(call.app(), call.get_optional<bool>("focus"));
}

Result<void> open_dictation_window(Call& call) { return window::ensure_dictation_window(call.app()); }

Result<void> hide_dictation_window(Call& call) { return window::hide_dictation_window(call.app()); }

Result<bool> toggle_dictation_window(Call& call) { return window::toggle_dictation_window(call.app()); }

Result<void> resize_dictation_window(Call& call) {
  return window::resize_dictation_window(call.app(), call.get<double>("width"), call.get<double>("height"));
}

Result<void> open_dashboard_window(Call& call) { return window::show_dashboard_window(call.app()); }

bool get_content_protected(Call&) { return window::get_content_protected(); }

Result<void> set_content_protected(Call& call) {
  return window::set_content_protected(call.app(), call.get<bool>("protected"));
}

Result<void> open_meeting_debug_window(Call& call) { return window::open_meeting_debug_window(call.app()); }

Result<void> close_meeting_debug_window(Call& call) { return window::close_meeting_debug_window(call.app()); }

Result<void> open_settings_window(Call& call) {
  return window::open_settings_window(call.app(), call.get_optional<std::string>("tab"),
                                      call.get_optional<std::string>("settingId"));
}

Task<Result<void>> set_pending_dashboard_navigation(Call& call) {
  const auto* payload = call.json("payload");
  return window::set_pending_dashboard_navigation(call.app(), payload ? *payload : nlohmann::json(nullptr));
}

Task<Result<nlohmann::json>> take_pending_dashboard_navigation(Call& call) {
  return window::take_pending_dashboard_navigation(call.app());
}

}  // namespace ql::commands::bodies
