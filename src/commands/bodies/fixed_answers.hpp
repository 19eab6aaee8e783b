#pragma once
// Bodies that live in the command wrappers themselves: the fixed answers of
// features this platform does not have, and the few lines that need only
// the shell or the logger.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "db/calendar_event.hpp"
#include "json/codec.hpp"

namespace ql::commands::bodies {

// A calendar of the system's, as another platform lists them; every member
// is always written.
struct CalendarInfo {
  std::string id;
  std::string title;
  std::array<std::uint8_t, 3> color{};  // red, green and blue
  bool is_subscribed = false;
  bool allows_modifications = false;
};
inline auto json_declaration(std::type_identity<CalendarInfo>) {
  namespace decl = ql::json::decl;
  using C = CalendarInfo;
  return decl::record<C>("CalendarInfo", decl::field("id", &C::id), decl::field("title", &C::title),
                         decl::field("color", &C::color), decl::field("isSubscribed", &C::is_subscribed),
                         decl::field("allowsModifications", &C::allows_modifications));
}

// The output device this platform reports: none it can name.
struct AudioOutput {
  std::string device_id;
  std::string device_name;
  std::string device_type;
};
inline auto json_declaration(std::type_identity<AudioOutput>) {
  namespace decl = ql::json::decl;
  return decl::record<AudioOutput>("AudioOutput", decl::field("deviceId", &AudioOutput::device_id),
                                   decl::field("deviceName", &AudioOutput::device_name),
                                   decl::field("deviceType", &AudioOutput::device_type));
}

// Whether the program can update itself where it is installed, and if not,
// why. The program's bundle and the folder it should be moved to belong to
// another platform: always null here.
struct InstallLocationStatus {
  bool can_update = false;
  bool should_warn = false;
  std::optional<std::string> app_path;
  std::string executable_path;
  std::optional<std::string> expected_directory;
  std::optional<std::string> message;
};
inline auto json_declaration(std::type_identity<InstallLocationStatus>) {
  namespace decl = ql::json::decl;
  using S = InstallLocationStatus;
  return decl::record<S>("InstallLocationStatus", decl::field("canUpdate", &S::can_update),
                         decl::field("shouldWarn", &S::should_warn), decl::field("appPath", &S::app_path),
                         decl::field("executablePath", &S::executable_path),
                         decl::field("expectedDirectory", &S::expected_directory), decl::field("message", &S::message));
}

// Permissions this platform never asks for. One body serves both
// check_screen_recording_permission and request_screen_recording_permission.
bool screen_recording_permission(Call&);
bool check_camera_access(Call&);
bool request_camera_access(Call&);
bool check_system_audio_access(Call&);
void request_system_audio_access(Call&);
bool check_accessibility_access(Call&);
void request_accessibility_access(Call&);
bool check_input_monitoring_access(Call&);
void request_input_monitoring_access(Call&);
bool check_automation_access(Call&);
void request_automation_access(Call&);

// Displays and dock.
void set_dock_icon_visible(Call&);
void get_screen_capture_source_preview(Call&);

// Audio devices.
void start_audio_device_monitor(Call&);
void stop_audio_device_monitor(Call&);
AudioOutput get_current_audio_output(Call&);

// Calendar.
// No calendar of the system's is read on this platform: no meeting under
// way, no meetings ahead whatever the arguments ask for, no calendars.
std::optional<db::CalendarEvent> get_current_meeting(Call&);
std::vector<CalendarInfo> get_calendars(Call&);
std::vector<db::CalendarEvent> get_upcoming_meetings(Call&);
Result<void> request_calendar_permission(Call&);
std::string check_calendar_permission(Call&);

// Speech models.
bool is_parakeet_available(Call&);

// Dictation.
void set_dictation_escape_armed(Call&);

// Logger and process.
bool get_debug_logging_enabled(Call&);
Result<std::string> get_executable_path(Call&);
// The running executable's path, and what stops an update in place: the
// package manager's or the updater's reason (message), none when it can.
Result<InstallLocationStatus> get_update_install_location_status(Call&);
Task<void> exit_app(Call&);
Task<Result<void>> restart_app(Call&);
std::string test_command(Call&);

}  // namespace ql::commands::bodies
