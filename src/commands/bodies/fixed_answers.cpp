#define QL_LOG_TARGET "quillory_recorder_lib::commands"
#include "commands/bodies/fixed_answers.hpp"

#include "core/paths.hpp"
#include "platform/updater.hpp"

#include <filesystem>
#include <system_error>

#include "app/app_state.hpp"
#include "app/tray_handlers.hpp"
#include "commands/services.hpp"
#include "core/logger.hpp"

namespace ql::commands::bodies {

bool screen_recording_permission(Call&) { return true; }
bool check_camera_access(Call&) { return true; }
bool request_camera_access(Call&) { return true; }
bool check_system_audio_access(Call&) { return true; }
void request_system_audio_access(Call&) {}
bool check_accessibility_access(Call&) { return true; }
void request_accessibility_access(Call&) {}
bool check_input_monitoring_access(Call&) { return true; }
void request_input_monitoring_access(Call&) {}
bool check_automation_access(Call&) { return true; }
void request_automation_access(Call&) {}

// The argument is decoded (and so checked) by the runner; the dock icon
// exists on another platform only.
void set_dock_icon_visible(Call&) {}

// No source previews on this platform.
void get_screen_capture_source_preview(Call&) {}

void start_audio_device_monitor(Call&) {
  QL_WARN("[DeviceMonitor]", "Device monitoring only supported on macOS");
}

void stop_audio_device_monitor(Call&) {}

AudioOutput get_current_audio_output(Call&) { return {"unknown", "Unknown", "unknown"}; }

// No calendar is read on this platform: no meeting is ever under way. The
// answer keeps the shape a calendar's would have (a meeting, or null).
std::optional<db::CalendarEvent> get_current_meeting(Call&) { return std::nullopt; }
std::vector<CalendarInfo> get_calendars(Call&) { return {}; }
std::vector<db::CalendarEvent> get_upcoming_meetings(Call&) { return {}; }
Result<void> request_calendar_permission(Call&) { return fail("Calendar access is only supported on macOS"); }
std::string check_calendar_permission(Call&) { return "denied"; }

bool is_parakeet_available(Call&) { return false; }

void set_dictation_escape_armed(Call&) {}

bool get_debug_logging_enabled(Call&) { return log::logger() != nullptr && log::debug_logging_enabled(); }

Result<std::string> get_executable_path(Call&) {
  return QL_TRY(running_program_path()).string();
}

Result<InstallLocationStatus> get_update_install_location_status(Call& call) {
  auto executable = QL_TRY(get_executable_path(call));
  // Where the system's package manager installs the program, it updates it
  // too: the reason says so, and nothing is downloaded.
  std::optional<std::string> reason;
  auto installer = call.app().state.try_get<platform::UpdateInstaller>();
  if (!installer)
    reason = "Updates cannot be installed by this program.";
  else
    reason = installer->unavailable_reason();
  InstallLocationStatus status;
  status.can_update = !reason;
  // The warning asks the user to put the program where it can update
  // itself; a program the package manager updates is where it belongs.
  status.should_warn = reason.has_value() && *reason != platform::kPackageManagedUpdateText;
  status.executable_path = std::move(executable);
  status.message = std::move(reason);
  return status;
}

// Refused, with the tray's warning toast, while a recording is current or
// being started: ending the program then would lose it. Otherwise the shell
// ends the application from its event loop after this returns; whether the
// reply still reaches the front end is up to the shell. The guard waits for
// the recording state, so this runs on the runtime: the window shell's
// thread, where inline commands run, must not wait for tasks that may
// themselves be waiting for it.
Task<void> exit_app(Call& call) {
  auto services = commands::services<app::AppServices>(call);
  auto shared = call.app().state.try_get<app::SharedAppState>();
  if (co_await app::guard_quit_while_recording_task(*services, std::move(shared), "quitting")) co_return;
  call.app().shell.exit(0);
}

// Refused while a recording is current or being started, as quitting is:
// restarting then would lose it.
Task<Result<void>> restart_app(Call& call) {
  auto services = commands::services<app::AppServices>(call);
  auto shared = call.app().state.try_get<app::SharedAppState>();
  if (co_await app::guard_quit_while_recording_task(*services, std::move(shared), "restarting"))
    co_return fail("A recording is in progress; stop it before restarting");
  QL_INFO("[Updater]", "Restarting app to apply update");
  call.app().shell.restart();
  co_return Result<void>{};
}

std::string test_command(Call&) {
  QL_INFO("[TEST]", "test_command called!");
  return "Test successful!";
}

}  // namespace ql::commands::bodies
