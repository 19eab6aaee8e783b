/*
 * Connects start-up, settings, diagnostics and storage commands to the subsystems that do the
 * work: each handler unpacks its arguments, finds the state it needs and passes the result on.
 * State fetched with try_get may be absent, and each handler then has its own fallback, such as a
 * normal start-up mode, an empty list, an error text or no action. Saving the storage preferences
 * is the one handler with several ordered steps.
 */
#include "commands/bodies/startup_settings.hpp"

#include "app/app_services.hpp"
#include "app/auth_status.hpp"
#include "app/contextual_asks.hpp"
#include "app/diagnostics.hpp"
#include "app/launch_at_login.hpp"
#include "app/library_upkeep.hpp"
#include "app/memory_profiler.hpp"
#include "app/onboarding.hpp"
#include "app/startup_health.hpp"
#include "commands/services.hpp"
#include "config/capabilities.hpp"
#include "db/database.hpp"
#include "platform/opener.hpp"

namespace ql::commands::bodies {

// Without a token store auth_status gets a null pointer. The object try_get returns lives until
// the end of this statement, so the raw pointer holds for the whole call.
nlohmann::json get_auth_status(Call& c) { return app::auth_status(c.app().state.try_get<app::TokenStore>().get()); }
Result<nlohmann::json> get_contextual_asks(Call& c) { return app::get_contextual_asks(c.app().settings); }
// "dismissed" is handed on as an optional, so an absent flag stays distinct from false.
Result<nlohmann::json> record_contextual_ask(Call& c) {
  return app::record_contextual_ask(c.app().settings, c.app().runtime.clock(), c.get<std::string>("key"),
                                    c.get_optional<bool>("dismissed"));
}
Result<nlohmann::json> get_onboarding_state(Call& c) { return app::get_onboarding_state(c.app().settings); }
Result<nlohmann::json> set_onboarding_state(Call& c) {
  // A missing patch is passed on as JSON null, which leaves the verdict on it to
  // set_onboarding_state.
  const nlohmann::json* patch = c.json("patch");
  return app::set_onboarding_state(*services<app::AppServices>(c), patch ? *patch : nlohmann::json());
}
Result<nlohmann::json> mark_onboarding_migrated(Call& c) {
  return app::mark_onboarding_migrated(*services<app::AppServices>(c));
}
Result<bool> is_auto_launch_enabled(Call& c) { return app::is_auto_launch_enabled(*services<app::AppServices>(c)); }
Result<app::AutoLaunchProgram> get_auto_launch_program(Call& c) {
  return app::auto_launch_program(*services<app::AppServices>(c));
}
Result<void> set_auto_launch(Call& c) {
  return app::set_auto_launch(*services<app::AppServices>(c), c.get<bool>("enabled"));
}

std::string get_diagnostics_report(Call& c) {
  return app::get_diagnostics_report(c.get_optional<std::uint32_t>("maxLines"));
}
app::DiagnosticsSnapshot get_diagnostics_snapshot(Call& c) {
  return app::collect_diagnostics_report(c.get_optional<std::uint32_t>("maxLines"));
}
void set_debug_logging_enabled(Call& c) { app::set_debug_logging_enabled(c.app().settings, c.get<bool>("enabled")); }
Result<void> open_logs_folder(Call& c) {
  auto opener = c.app().state.try_get<platform::Opener>();
  // The folder cannot be shown without an opener, so its absence is an error here, unlike the
  // missing start-up health below.
  if (!opener) return fail("No file manager is available");
  return app::open_logs_folder(*opener);
}
void enable_memory_profiling(Call&) { app::enable_memory_profiling(); }
void disable_memory_profiling(Call&) { app::disable_memory_profiling(); }
std::string get_app_memory_usage(Call&) { return app::get_app_memory_usage(); }

nlohmann::json get_startup_mode(Call& c) {
  // The health object may not be there yet; the reply is then the normal mode, so the front end
  // gets a mode in either case.
  auto health = c.app().state.try_get<app::StartupHealth>();
  return app::to_json(health ? health->get_startup_mode() : app::StartupMode::normal());
}
std::vector<app::CrashReportSummary> get_startup_crash_reports(Call& c) {
  auto health = c.app().state.try_get<app::StartupHealth>();
  if (!health) return {};
  return health->get_startup_crash_reports(c.app().settings, c.app().runtime.clock());
}
void reset_startup_failures(Call& c) {
  // Does nothing when no health object is registered, and the front end is not told.
  if (auto health = c.app().state.try_get<app::StartupHealth>()) health->reset_startup_failures(c.app().settings);
}
void notify_startup_healthy(Call& c) {
  if (auto health = c.app().state.try_get<app::StartupHealth>()) health->notify_startup_healthy(c.app().settings);
}

Result<recordings::StoragePreferences> get_storage_preferences(Call& c) {
  return recordings::load_storage_preferences(c.app().settings);
}
Result<recordings::StoragePreferences> set_storage_preferences(Call& c) {
  const nlohmann::json* arg = c.json("preferences");
  // An absent argument reaches the parser as JSON null. If parsing fails, the command ends before
  // anything is saved.
  auto preferences = QL_TRY(recordings::parse_storage_preferences_arg(arg ? *arg : nlohmann::json()));
  QL_TRY(recordings::save_storage_preferences(c.app().settings, preferences));
  // The media roots and the reply are both taken from this second read, not from the argument, so
  // they match what the storage layer made of the saved record.
  auto loaded = QL_TRY(recordings::load_storage_preferences(c.app().settings));
  // The front end may load media from the new root at once, and no longer
  // from the one it left.
  if (auto scope = c.app().state.try_get<config::AssetScope>()) scope->set_roots(recordings::media_roots(loaded));
  // Recordings moved into the new root by hand are found there again.
  app::spawn_relocate_moved_recordings(c.app().runtime, c.app().settings, c.app().state.try_get<db::Database>());
  return loaded;
}

}  // namespace ql::commands::bodies
