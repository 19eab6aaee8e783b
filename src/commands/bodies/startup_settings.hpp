#pragma once
// Bodies of the start-up, settings, diagnostics and storage-preference
// commands: thin wrappers over the start-up and storage subsystems, reaching
// the managed state (start-up health, opener, asset scope) through the
// application handle.

#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "app/diagnostics.hpp"
#include "app/launch_at_login.hpp"
#include "app/startup_health.hpp"
#include "commands/command.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::commands::bodies {

// Onboarding, contextual asks, sign-in status, launch at login.
nlohmann::json get_auth_status(Call&);
Result<nlohmann::json> get_contextual_asks(Call&);
Result<nlohmann::json> record_contextual_ask(Call&);
Result<nlohmann::json> get_onboarding_state(Call&);
Result<nlohmann::json> set_onboarding_state(Call&);
Result<nlohmann::json> mark_onboarding_migrated(Call&);
Result<bool> is_auto_launch_enabled(Call&);
Result<app::AutoLaunchProgram> get_auto_launch_program(Call&);
Result<void> set_auto_launch(Call&);

// Diagnostics, debug logging, memory profiling.
std::string get_diagnostics_report(Call&);
app::DiagnosticsSnapshot get_diagnostics_snapshot(Call&);
void set_debug_logging_enabled(Call&);
Result<void> open_logs_folder(Call&);
void enable_memory_profiling(Call&);
void disable_memory_profiling(Call&);
std::string get_app_memory_usage(Call&);

// Start-up health. The mode is "normal" until the setup step has decided.
nlohmann::json get_startup_mode(Call&);
std::vector<app::CrashReportSummary> get_startup_crash_reports(Call&);
void reset_startup_failures(Call&);
void notify_startup_healthy(Call&);

// Storage preferences: the record as stored; saving replies the record as
// loaded again (normalised by the storage layer).
Result<recordings::StoragePreferences> get_storage_preferences(Call&);
Result<recordings::StoragePreferences> set_storage_preferences(Call&);

}  // namespace ql::commands::bodies
