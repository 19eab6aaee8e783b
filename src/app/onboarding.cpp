#define QL_LOG_TARGET "quillory_recorder_lib::app::onboarding"
#include "app/onboarding.hpp"

#include <mutex>

#include "app/launch_at_login.hpp"
#include "app/settings_values.hpp"
#include "core/logger.hpp"
#include "core/runtime.hpp"
#include "window/presenters.hpp"

namespace ql::app {

using nlohmann::json;

namespace {

// One process-wide lock per record: the store serialises single reads and
// writes, this serialises whole read-merge-write cycles.
std::mutex& onboarding_record_lock() {
  static std::mutex lock;
  return lock;
}

bool is_completed(const json& record) {
  if (!record.is_object()) return false;
  auto it = record.find("completed");
  return it != record.end() && *it == json(true);
}

}  // namespace

json default_onboarding_state() {
  return json{{"version", 2},
              {"completed", false},
              {"completed_at", nullptr},
              {"started_at", nullptr},
              {"current_step", "welcome"},
              {"goals", json{{"meetings", false}, {"dictation", false}, {"screen", false}}},
              {"account_choice", nullptr},
              {"launch_at_login_opt_in", true},
              {"migrated_from_legacy", false},
              {"step_times", json::object()},
              {"first_recording_at", nullptr}};
}

json migrated_onboarding_state() {
  json record = default_onboarding_state();
  record["completed"] = true;
  record["current_step"] = "done";
  record["migrated_from_legacy"] = true;
  return record;
}

Result<json> apply_onboarding_patch(const json& current, const json& patch) {
  json record = current.is_object() ? current : default_onboarding_state();
  if (!patch.is_object()) return fail(kOnboardingPatchNotObject);
  auto source = patch.find("source");
  const bool user_choice = source != patch.end() && *source == json("user_choice");
  // nlohmann objects iterate in ascending byte order of their keys.
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const std::string& key = it.key();
    if (key == "source" || key == "version" || key == "migrated_from_legacy") continue;
    if (key == "launch_at_login_opt_in" && !user_choice) return fail(kOnboardingOptInNeedsUserChoice);
    record[key] = it.value();
  }
  return record;
}

Result<json> get_onboarding_state(SettingsStores& settings) {
  auto stored = QL_TRY(read_settings_value(settings, kOnboardingKey));
  return stored ? std::move(*stored) : default_onboarding_state();
}

Result<json> set_onboarding_state(const AppServices& app, const json& patch) {
  json merged;
  bool was_completed = false;
  {
    std::lock_guard lock(onboarding_record_lock());
    auto stored = QL_TRY(read_settings_value(app.settings, kOnboardingKey));
    json current = stored ? std::move(*stored) : default_onboarding_state();
    was_completed = is_completed(current);
    merged = QL_TRY(apply_onboarding_patch(current, patch));
    QL_TRY(write_settings_value(app.settings, kOnboardingKey, merged));
  }
  if (log::enabled(log::Level::Info)) {
    auto step = merged.find("current_step");
    QL_INFO("[Onboarding]", "State updated (step: {}, completed: {})",
            step != merged.end() && step->is_string() ? step->get<std::string>() : std::string("?"),
            is_completed(merged));
  }
  if (!was_completed && is_completed(merged)) open_dashboard_after_onboarding(app.runtime, app.shell);
  return merged;
}

Result<json> mark_onboarding_migrated(const AppServices& app) {
  json migrated = migrated_onboarding_state();
  {
    std::lock_guard lock(onboarding_record_lock());
    auto stored = QL_TRY(read_settings_value(app.settings, kOnboardingKey));
    if (stored) return std::move(*stored);
    QL_TRY(write_settings_value(app.settings, kOnboardingKey, migrated));
  }
  QL_INFO("[Onboarding]", "Migrated legacy completion flag into settings store");
  if (auto applied = apply_launch_at_login_default(app); !applied) {
    QL_WARN("[Onboarding]", "Failed to apply launch-at-login default after legacy migration: {}",
            applied.error().message);
  }
  open_dashboard_after_onboarding(app.runtime, app.shell);
  return migrated;
}

void open_dashboard_after_onboarding(Runtime& runtime, platform::Shell& shell) {
  spawn_detached(
      runtime.executor(),
      [&shell]() -> Task<void> {
        (void)window::show_dashboard_window(shell);
        co_return;
      },
      "open_dashboard_after_onboarding");
}

}  // namespace ql::app
