#define QL_LOG_TARGET "quillory_recorder_lib::meeting"
#include "meeting/meeting_end_settings.hpp"

#include <algorithm>

#include "core/logger.hpp"
#include "meeting/detection_levels.hpp"
#include "meeting/settings_writes.hpp"

namespace ql::meeting {

namespace {

using DelayCell = app::SharedCell<std::uint64_t> app::AppState::*;

Task<std::uint64_t> read_delay(std::shared_ptr<app::SharedAppState> shared, DelayCell cell) {
  auto state = co_await shared->lock();
  co_return co_await ((*state).*cell)->get();
}

Task<Result<void>> write_delay(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared, DelayCell cell,
                               const char* key, std::uint64_t seconds) {
  auto state = co_await shared->lock();
  co_await ((*state).*cell)->set(seconds);
  co_return store_meeting_settings(settings, {{key, seconds}});
}

std::uint64_t clamp_grace_seconds(std::uint64_t seconds) { return std::min(seconds, kMaxMeetingGraceSeconds); }

bool is_allowed_fixed_delay(std::uint64_t seconds) {
  return seconds == 15 || seconds == 30 || seconds == 60 || seconds == 120;
}

// Whether the stored onboarding state lets the first-run defaults apply:
// no state at all, or one that is neither completed nor carried over.
bool onboarding_allows_first_run_defaults(const SettingsStore& store) {
  auto onboarding = store.get("onboarding");
  if (!onboarding || !onboarding->is_object()) return true;
  auto completed_at = onboarding->find("completed_at");
  if (completed_at != onboarding->end() && !completed_at->is_null()) return false;
  auto migrated = onboarding->find("migrated_from_legacy");
  return !(migrated != onboarding->end() && *migrated == nlohmann::json(true));
}

}  // namespace

Duration meeting_grace_duration(std::uint64_t seconds) {
  return std::chrono::seconds(static_cast<std::int64_t>(clamp_grace_seconds(seconds)));
}

bool meeting_grace_elapsed(Duration elapsed, std::uint64_t seconds) { return elapsed >= meeting_grace_duration(seconds); }

Task<std::string> get_meeting_end_behavior(std::shared_ptr<app::SharedAppState> shared) {
  auto state = co_await shared->lock();
  co_return std::string(meeting_end_behavior_name(co_await state->meeting_end_behavior->get()));
}

Task<Result<void>> set_meeting_end_option(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                          std::string behavior, std::optional<std::uint64_t> grace_seconds) {
  MeetingEndBehavior wanted;
  std::optional<std::uint64_t> delay;
  if (behavior == "fixed") {
    if (!grace_seconds) co_return fail(kFixedMeetingEndDelayRequired);
    if (!is_allowed_fixed_delay(*grace_seconds)) co_return fail(kMeetingEndDelayInvalid);
    wanted = MeetingEndBehavior::Fixed;
    delay = grace_seconds;
  } else if (behavior == "auto") {
    wanted = MeetingEndBehavior::Auto;
  } else {
    co_return fail(kMeetingEndBehaviorInvalid);
  }
  QL_INFO("[MeetingDetect]", "set_meeting_end_option: {} {}", meeting_end_behavior_name(wanted),
          delay ? fmt::format("Some({})", *delay) : std::string("None"));

  auto state = co_await shared->lock();
  auto store = open_meeting_settings_store(settings);
  if (!store) co_return std::unexpected(std::move(store).error());
  (*store)->set("meeting_end_behavior", std::string(meeting_end_behavior_name(wanted)));
  if (delay) (*store)->set("meeting_end_grace_period", *delay);
  if (auto saved = save_meeting_settings_store(**store); !saved) co_return saved;
  co_await state->meeting_end_behavior->set(wanted);
  if (delay) co_await state->meeting_end_grace_period->set(*delay);
  co_return Result<void>{};
}

Task<std::uint64_t> get_meeting_end_grace_period(std::shared_ptr<app::SharedAppState> shared) {
  return read_delay(std::move(shared), &app::AppState::meeting_end_grace_period);
}

Task<Result<void>> set_meeting_end_grace_period(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                                std::uint64_t seconds) {
  seconds = clamp_grace_seconds(seconds);
  QL_INFO("[MeetingDetect]", "set_meeting_end_grace_period: {}s", seconds);
  return write_delay(settings, std::move(shared), &app::AppState::meeting_end_grace_period, "meeting_end_grace_period",
                     seconds);
}

Task<std::uint64_t> get_auto_meeting_end_fallback_grace_period(std::shared_ptr<app::SharedAppState> shared) {
  return read_delay(std::move(shared), &app::AppState::auto_meeting_end_fallback_grace_period);
}

Task<Result<void>> set_auto_meeting_end_fallback_grace_period(SettingsStores& settings,
                                                              std::shared_ptr<app::SharedAppState> shared,
                                                              std::uint64_t seconds) {
  seconds = clamp_grace_seconds(seconds);
  QL_INFO("[MeetingDetect]", "set_auto_meeting_end_fallback_grace_period: {}s", seconds);
  return write_delay(settings, std::move(shared), &app::AppState::auto_meeting_end_fallback_grace_period,
                     "auto_meeting_end_fallback_grace_period", seconds);
}

Task<std::uint64_t> get_covered_meeting_end_grace_period(std::shared_ptr<app::SharedAppState> shared) {
  return read_delay(std::move(shared), &app::AppState::covered_meeting_end_grace_period);
}

Task<Result<void>> set_covered_meeting_end_grace_period(SettingsStores& settings,
                                                        std::shared_ptr<app::SharedAppState> shared,
                                                        std::uint64_t seconds) {
  seconds = clamp_grace_seconds(seconds);
  QL_INFO("[MeetingDetect]", "set_covered_meeting_end_grace_period: {}s", seconds);
  return write_delay(settings, std::move(shared), &app::AppState::covered_meeting_end_grace_period,
                     "covered_meeting_end_grace_period", seconds);
}

Task<Result<void>> initialize_meeting_automation_defaults(SettingsStores& settings,
                                                          std::shared_ptr<app::SharedAppState> shared) {
  auto store = open_meeting_settings_store(settings);
  if (!store) co_return std::unexpected(std::move(store).error());
  if (!onboarding_allows_first_run_defaults(**store)) co_return Result<void>{};

  const bool advanced = !(*store)->has("advanced_detection");
  const bool auto_record = !(*store)->has("auto_record_on_meeting");
  const bool auto_stop = !(*store)->has("auto_stop_enabled");
  const bool end_behavior = !(*store)->has("meeting_end_behavior");
  if (!advanced && !auto_record && !auto_stop && !end_behavior) co_return Result<void>{};

  if (advanced) (*store)->set("advanced_detection", true);
  if (auto_record) (*store)->set("auto_record_on_meeting", true);
  if (auto_stop) (*store)->set("auto_stop_enabled", true);
  if (end_behavior) (*store)->set("meeting_end_behavior", "auto");
  if (auto saved = save_meeting_settings_store(**store); !saved) co_return saved;

  auto state = co_await shared->lock();
  if (advanced) co_await state->detection_mode->set(DetectionMode::Advanced);
  if (auto_record) co_await state->auto_record_on_meeting->set(true);
  if (auto_stop) co_await state->auto_stop_enabled->set(true);
  if (end_behavior) co_await state->meeting_end_behavior->set(MeetingEndBehavior::Auto);
  QL_INFO("[MeetingDetect]",
          "Initialized first-run meeting defaults (advanced={}, auto-record={}, auto-stop={}, end-behavior={})",
          advanced, auto_record, auto_stop, end_behavior);
  co_return Result<void>{};
}

}  // namespace ql::meeting
