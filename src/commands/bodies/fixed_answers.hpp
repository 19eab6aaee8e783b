#pragma once
// Bodies that live in the command wrappers themselves: the fixed answers of
// features this platform does not have, and the few lines that need only
// the shell or the logger.

#include "core/nlohmann.hpp"

#include "commands/command.hpp"

namespace ql::commands::bodies {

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
nlohmann::ordered_json get_current_audio_output(Call&);

// Calendar.
nlohmann::json get_current_meeting(Call&);
nlohmann::json get_calendars(Call&);
// No calendar of the system's is read on this platform: no meetings ahead,
// whatever the arguments ask for.
nlohmann::json get_upcoming_meetings(Call&);
Result<void> request_calendar_permission(Call&);
std::string check_calendar_permission(Call&);

// Speech models.
bool is_parakeet_available(Call&);

// Dictation.
void set_dictation_escape_armed(Call&);

// Logger and process.
bool get_debug_logging_enabled(Call&);
Result<std::string> get_executable_path(Call&);
// The running executable's path, with nothing that stops an update in place
// ({"canUpdate": true, "shouldWarn": false}, the optional members null).
Result<nlohmann::ordered_json> get_update_install_location_status(Call&);
Task<void> exit_app(Call&);
Task<Result<void>> restart_app(Call&);
std::string test_command(Call&);

}  // namespace ql::commands::bodies
