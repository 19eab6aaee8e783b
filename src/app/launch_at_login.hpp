#pragma once
// What the program itself decides about launch at login: the one-time
// default (switched on once onboarding is complete, exactly once, recorded
// by a marker in "settings.json") and the settings page's two commands.
// Whether launch at login is on is never stored: the facility is asked.

#include <memory>
#include <string>

#include "core/nlohmann.hpp"

#include "app/app_services.hpp"
#include "core/error.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"
#include "platform/launch_at_login.hpp"

namespace ql::app {

inline constexpr const char* kAutoLaunchDefaultAppliedKey = "auto_launch_default_applied_v1";
// The start argument the facility is configured with.
inline constexpr const char* kMinimizedArgument = "--minimized";

// The record's facility, as the process entry made it; "launch at login is
// not available" without one.
Result<std::shared_ptr<platform::LaunchAtLogin>> launch_at_login_facility(const AppServices& app);

// Switches launch at login on when onboarding is completed and the marker
// is not yet `true`. true: applied now; false: nothing to do; error: the
// store or the facility failed (the marker then stays unset, so the next
// start tries again).
Result<bool> apply_launch_at_login_default(const AppServices& app);

// Sets the marker to `true` and saves "settings.json".
Result<void> mark_launch_at_login_default_applied(SettingsStores& settings);

// Command: enables or disables; on success the marker is set too (a marker
// failure is only logged). The error is the facility's text.
Result<void> set_auto_launch(const AppServices& app, bool enabled);

// Command: asks the facility.
Result<bool> is_auto_launch_enabled(const AppServices& app);

// The program a start at login runs, as the settings page shows it: its
// path, and whether it is an installed copy.
struct AutoLaunchProgram {
  std::string program;
  bool installed = false;
};
// The reply has always listed its two keys by name: "installed" first.
inline auto json_declaration(std::type_identity<AutoLaunchProgram>) {
  using namespace json::decl;
  using P = AutoLaunchProgram;
  return record<P>("AutoLaunchProgram", field("installed", &P::installed), field("program", &P::program));
}
// Command: asks the facility; get_auto_launch_program gives the record as a
// value tree.
Result<AutoLaunchProgram> auto_launch_program(const AppServices& app);
Result<nlohmann::json> get_auto_launch_program(const AppServices& app);

}  // namespace ql::app
