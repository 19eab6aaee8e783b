// Controls whether the program starts at login, through a platform facility that may be absent.
// Two paths change the setting: a default applied once onboarding is complete, and an explicit
// choice. They share a marker in the settings, which either path sets after the facility has
// succeeded and which stops the default from being applied again.
#define QL_LOG_TARGET "quillory_recorder_lib::app::launch"
#include "app/launch_at_login.hpp"

#include "app/settings_values.hpp"
#include "core/logger.hpp"

namespace ql::app {

// Turns an absent facility into an error, so callers can use the pointer without a null check.
Result<std::shared_ptr<platform::LaunchAtLogin>> launch_at_login_facility(const AppServices& app) {
  if (app.launch_at_login) return app.launch_at_login;
  return fail("launch at login is not available");
}

Result<bool> apply_launch_at_login_default(const AppServices& app) {
  auto store = QL_TRY(open_app_settings_file(app.settings, "settings.json"));
  const auto marker = store->get(kAutoLaunchDefaultAppliedKey);
  // Only a JSON true counts as applied; a missing marker, false, 1 or "true" leaves the default
  // pending.
  const bool pending = !(marker && *marker == nlohmann::json(true));
  const auto onboarding = store->get("onboarding");
  bool completed = false;
  if (onboarding && onboarding->is_object()) {
    auto it = onboarding->find("completed");
    completed = it != onboarding->end() && *it == nlohmann::json(true);
  }
  // Checked before the facility is fetched, so with nothing to do the answer is false even where
  // launch at login is unavailable.
  if (!completed || !pending) return false;

  auto facility = QL_TRY(launch_at_login_facility(app));
  // Enabled before the marker is written: a failure here leaves the default pending for the next
  // call.
  if (auto enabled = facility->enable(); !enabled) {
    QL_ERROR("[AutoLaunch]", "Failed to apply launch-at-login default: {}", enabled.error().message);
    return std::unexpected(enabled.error());
  }
  QL_TRY(mark_launch_at_login_default_applied(app.settings));
  QL_INFO("[AutoLaunch]", "Applied enabled launch-at-login default");
  return true;
}

Result<void> mark_launch_at_login_default_applied(SettingsStores& settings) {
  return write_settings_value(settings, kAutoLaunchDefaultAppliedKey, true);
}

// Disabling sets the marker too. Someone who turns this off before finishing onboarding keeps it
// off, because apply_launch_at_login_default then finds nothing pending.
Result<void> set_auto_launch(const AppServices& app, bool enabled) {
  auto facility = QL_TRY(launch_at_login_facility(app));
  if (enabled) {
    if (auto done = facility->enable(); !done) {
      QL_ERROR("[AutoLaunch]", "Failed to enable auto-launch at login: {}", done.error().message);
      return done;
    }
    QL_INFO("[AutoLaunch]", "Enabled auto-launch at login");
  } else {
    if (auto done = facility->disable(); !done) {
      QL_ERROR("[AutoLaunch]", "Failed to disable auto-launch at login: {}", done.error().message);
      return done;
    }
    QL_INFO("[AutoLaunch]", "Disabled auto-launch at login");
  }
  // Any explicit choice retires the one-time default.
  if (auto marked = mark_launch_at_login_default_applied(app.settings); !marked) {
    // Only a warning, since the choice itself has already taken effect.
    QL_WARN("[AutoLaunch]", "Failed to persist default-applied marker: {}", marked.error().message);
  }
  return {};
}

Result<bool> is_auto_launch_enabled(const AppServices& app) {
  auto facility = QL_TRY(launch_at_login_facility(app));
  auto enabled = facility->is_enabled();
  // Logged here and still returned, so the caller can tell a failed check from "disabled".
  if (!enabled) QL_ERROR("[AutoLaunch]", "Failed to check enabled state: {}", enabled.error().message);
  return enabled;
}

Result<AutoLaunchProgram> auto_launch_program(const AppServices& app) {
  auto facility = QL_TRY(launch_at_login_facility(app));
  auto program = QL_TRY(facility->program());
  return AutoLaunchProgram{program.path.string(), program.installed};
}

Result<nlohmann::json> get_auto_launch_program(const AppServices& app) {
  auto program = QL_TRY(auto_launch_program(app));
  return json::to_value(program);
}

}  // namespace ql::app
