#pragma once
// The front end's first-run progress, one JSON record under "onboarding" in
// "settings.json": its default and migrated forms, the rules by which the
// front end may patch it, the migration from the older first-run flag, and
// what completion does (the dashboard opens; the launch-at-login default
// comes into play). Read-modify-write cycles of the record are serialised
// within the process, so concurrent patches never overwrite each other.

#include "core/nlohmann.hpp"

#include "app/app_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/shell.hpp"

namespace ql::app {

inline constexpr const char* kOnboardingKey = "onboarding";
inline constexpr const char* kOnboardingPatchNotObject = "onboarding patch must be an object";
inline constexpr const char* kOnboardingOptInNeedsUserChoice =
    "launch_at_login_opt_in may only be set with source: \"user_choice\"";

// The record of a fresh install (never stored by itself).
nlohmann::json default_onboarding_state();
// The record stored for a user of the older first-run flow.
nlohmann::json migrated_onboarding_state();
// Merges `patch` into `current` (a non-object current value counts as the
// default record): "source", "version" and "migrated_from_legacy" are
// dropped, "launch_at_login_opt_in" needs "source": "user_choice", every
// other member replaces the record's member whole. Errors carry the exact
// texts above.
Result<nlohmann::json> apply_onboarding_patch(const nlohmann::json& current, const nlohmann::json& patch);

// Command: the stored value as stored (any JSON type), or the default
// record when nothing is stored (not written back).
Result<nlohmann::json> get_onboarding_state(SettingsStores& settings);
// Command: merges, stores and replies the record; a change from not
// completed to completed opens the dashboard once.
Result<nlohmann::json> set_onboarding_state(const AppServices& app, const nlohmann::json& patch);
// Command: stores the migrated record unless one is stored (then replies it
// unchanged), applies the launch-at-login default and opens the dashboard.
Result<nlohmann::json> mark_onboarding_migrated(const AppServices& app);

// Spawns a task on `runtime` that shows the dashboard window of `shell`
// once, ignoring the outcome.
void open_dashboard_after_onboarding(Runtime& runtime, platform::Shell& shell);

}  // namespace ql::app
