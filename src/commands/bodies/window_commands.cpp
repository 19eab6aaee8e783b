#include "commands/bodies/window_commands.hpp"

#include "app/menu_bar_mode.hpp"
#include "commands/services.hpp"
#include "window/content_protection.hpp"
#include "window/meeting_windows.hpp"
#include "window/presenters.hpp"
#include "window/recording_page.hpp"
#include "window/secondary_windows.hpp"
#include "window/settings_window.hpp"
#include "window/window_services.hpp"

namespace ql::commands::bodies {

Result<bool> is_main_window_visible(Call& call) { return window::is_main_window_visible(call.app().shell); }

Result<bool> toggle_main_window(Call& call) { return window::toggle_main_window(call.app().shell); }

Result<void> hide_main_window(Call& call) { return window::hide_main_window(call.app().shell); }

Result<void> show_main_window(Call& call) {
  return window::show_main_window(call.app().shell, call.get_optional<bool>("focus"));
}

Result<void> open_dictation_window(Call& call) { return window::ensure_dictation_window(call.app().shell); }

Result<void> hide_dictation_window(Call& call) { return window::hide_dictation_window(call.app().shell); }

Result<bool> toggle_dictation_window(Call& call) { return window::toggle_dictation_window(call.app().shell); }

Result<void> resize_dictation_window(Call& call) {
  return window::resize_dictation_window(call.app().shell, call.get<double>("width"), call.get<double>("height"));
}

Result<void> open_dashboard_window(Call& call) { return window::show_dashboard_window(call.app().shell); }

Result<void> open_setup_window(Call& call) {
  return window::open_setup_window(*services<window::WindowServices>(call));
}

Result<void> open_camera_preview_window(Call& call) {
  return window::open_camera_preview_window(*services<window::WindowServices>(call), call.get<std::string>("position"));
}

Result<void> close_camera_preview_window(Call& call) { return window::close_camera_preview_window(call.app().shell); }

Result<void> open_screen_recording_window(Call& call) {
  return window::open_screen_recording_window(*services<window::WindowServices>(call));
}

Result<void> close_screen_recording_window(Call& call) {
  return window::close_screen_recording_window(call.app().shell);
}

Result<void> open_transcript_window(Call& call) {
  return window::open_transcript_window(*services<window::WindowServices>(call));
}

Result<void> close_transcript_window(Call& call) { return window::close_transcript_window(call.app().shell); }

Result<void> open_recording_page_window(Call& call) {
  return window::open_recording_page_window(call.app().shell, call.get_optional<bool>("focus"),
                                            call.get_optional<std::string>("recordingId"),
                                            call.get_optional<bool>("compact"));
}

Result<bool> restore_dashboard_after_recording(Call& call) {
  return window::restore_dashboard_after_recording(call.app().shell, call.get_optional<std::string>("recordingId"));
}

namespace {

Result<std::shared_ptr<app::SharedAppState>> menu_bar_state(Call& call) {
  return call.app().state.get<app::SharedAppState>("state", call.command());
}

Task<Result<bool>> read_menu_bar_flag(Call& call, Task<bool> (*read)(std::shared_ptr<app::SharedAppState>)) {
  auto shared = menu_bar_state(call);
  if (!shared) co_return std::unexpected(shared.error());
  co_return co_await read(std::move(*shared));
}

}  // namespace

Task<Result<void>> set_menu_bar_mode(Call& call) {
  auto shared = menu_bar_state(call);
  if (!shared) co_return std::unexpected(shared.error());
  co_return co_await app::set_menu_bar_mode(call.app().shell, call.app().settings, std::move(*shared),
                                            call.get<bool>("enabled"));
}

Task<Result<bool>> get_menu_bar_mode(Call& call) { return read_menu_bar_flag(call, &app::get_menu_bar_mode); }

Task<Result<void>> set_hide_dock_icon(Call& call) {
  auto shared = menu_bar_state(call);
  if (!shared) co_return std::unexpected(shared.error());
  co_return co_await app::set_hide_dock_icon(call.app().settings, std::move(*shared), call.get<bool>("enabled"));
}

Task<Result<bool>> get_hide_dock_icon(Call& call) { return read_menu_bar_flag(call, &app::get_hide_dock_icon); }

Task<Result<void>> set_window_manually_shown(Call& call) {
  auto shared = menu_bar_state(call);
  if (!shared) co_return std::unexpected(shared.error());
  co_await app::set_window_manually_shown(std::move(*shared), call.get<bool>("manuallyShown"));
  co_return Result<void>{};
}

Task<Result<bool>> get_window_manually_shown(Call& call) {
  return read_menu_bar_flag(call, &app::get_window_manually_shown);
}

bool get_content_protected(Call&) { return window::get_content_protected(); }

Result<void> set_content_protected(Call& call) {
  return window::set_content_protected(call.app().shell, call.get<bool>("protected"));
}

Result<void> open_meeting_debug_window(Call& call) { return window::open_meeting_debug_window(call.app().shell); }

Result<void> close_meeting_debug_window(Call& call) { return window::close_meeting_debug_window(call.app().shell); }

Result<void> open_settings_window(Call& call) {
  return window::open_settings_window(*services<window::WindowServices>(call), call.get_optional<std::string>("tab"),
                                      call.get_optional<std::string>("settingId"));
}

Task<Result<void>> set_pending_dashboard_navigation(Call& call) {
  const auto* payload = call.json("payload");
  return window::set_pending_dashboard_navigation(services<window::WindowServices>(call)->pending_navigation,
                                                  payload ? *payload : nlohmann::json(nullptr));
}

Task<Result<nlohmann::json>> take_pending_dashboard_navigation(Call& call) {
  return window::take_pending_dashboard_navigation(services<window::WindowServices>(call)->pending_navigation);
}

}  // namespace ql::commands::bodies
