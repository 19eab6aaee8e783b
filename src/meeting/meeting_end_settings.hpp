#pragma once
// When a recording that runs for a meeting stops after the meeting ends:
// the end behaviour ("auto": stop on meeting-end evidence; "fixed": stop a
// fixed delay after the meeting's signals disappear), the fixed delay, the
// auto behaviour's wait after end evidence, the covered-meeting delay
// (stored and reported only), and the first-run meeting defaults that the
// last onboarding step asks for.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"

namespace ql::meeting {

// The longest grace delay in force, in seconds (a week, longer than any
// meeting). A larger request is stored as this; it keeps every delay far
// inside what the clock's durations can hold.
inline constexpr std::uint64_t kMaxMeetingGraceSeconds = app::kMaxMeetingGraceSeconds;

// `seconds` as a duration, clamped to kMaxMeetingGraceSeconds.
Duration meeting_grace_duration(std::uint64_t seconds);
// Whether a grace window that has run for `elapsed` has used up a delay of
// `seconds`: the elapsed time is compared with the (clamped) delay, never
// added to an instant.
bool meeting_grace_elapsed(Duration elapsed, std::uint64_t seconds);

inline constexpr const char* kMeetingEndBehaviorInvalid = "Meeting end behavior must be 'auto' or 'fixed'";
inline constexpr const char* kFixedMeetingEndDelayRequired = "A fixed meeting end delay is required";
inline constexpr const char* kMeetingEndDelayInvalid = "Meeting end delay must be 15, 30, 60, or 120 seconds";

// "auto" or "fixed".
Task<std::string> get_meeting_end_behavior(std::shared_ptr<app::SharedAppState> shared);
// `behavior` exactly "fixed" needs `grace_seconds` of 15, 30, 60 or 120 and
// stores both keys; exactly "auto" ignores `grace_seconds` and keeps the
// fixed delay as it is. Refused requests change and log nothing. The cells
// change only after the store was saved.
Task<Result<void>> set_meeting_end_option(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                          std::string behavior, std::optional<std::uint64_t> grace_seconds);

// The three delays, in seconds. A setter accepts any value (clamped to
// kMaxMeetingGraceSeconds) and writes the cell before it stores it, so the
// new delay is in force even when storing fails.
Task<std::uint64_t> get_meeting_end_grace_period(std::shared_ptr<app::SharedAppState> shared);
Task<Result<void>> set_meeting_end_grace_period(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                                std::uint64_t seconds);
Task<std::uint64_t> get_auto_meeting_end_fallback_grace_period(std::shared_ptr<app::SharedAppState> shared);
Task<Result<void>> set_auto_meeting_end_fallback_grace_period(SettingsStores& settings,
                                                              std::shared_ptr<app::SharedAppState> shared,
                                                              std::uint64_t seconds);
Task<std::uint64_t> get_covered_meeting_end_grace_period(std::shared_ptr<app::SharedAppState> shared);
Task<Result<void>> set_covered_meeting_end_grace_period(SettingsStores& settings,
                                                        std::shared_ptr<app::SharedAppState> shared,
                                                        std::uint64_t seconds);

// First-run defaults: unless the stored onboarding state is completed (a
// non-null `completed_at`) or carried over (`migrated_from_legacy` true),
// writes each of `advanced_detection` (true), `auto_record_on_meeting`
// (true), `auto_stop_enabled` (true) and `meeting_end_behavior` ("auto")
// that is absent from the store, saves once, and only then updates the
// matching cells. Keys already stored, with any value, are left alone.
Task<Result<void>> initialize_meeting_automation_defaults(SettingsStores& settings,
                                                          std::shared_ptr<app::SharedAppState> shared);

}  // namespace ql::meeting
