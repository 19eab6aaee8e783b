#pragma once
// Start-up health and safe mode. Every start sets an in-progress sentinel in
// "startup_health.json"; the sentinel is cleared when the start is declared
// healthy, when the user continues from the recovery screen, or at a
// graceful exit. A start that finds the sentinel still set counts a failed
// start-up, and one counted failure is enough to start in safe mode.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"

namespace ql::app {

inline constexpr const char* kStartupHealthFile = "startup_health.json";
inline constexpr const char* kStartupHealthKey = "state";
// Reports older than this are not listed.
inline constexpr std::uint64_t kCrashReportWindowMs = 1'209'600'000;  // 14 days
// The core's own health declaration in a normal start.
inline constexpr Duration kMarkHealthyDelay = std::chrono::seconds(10);

struct CrashReportSummary {
  std::string file_name;
  std::uint64_t occurred_at_ms = 0;
  std::optional<std::string> app_version;
  std::optional<std::string> os_version;
  std::optional<std::string> exception_type;
  std::vector<std::string> top_frames;
  bool operator==(const CrashReportSummary&) const = default;
};
// The report's JSON form, in the stored state and in the reply of
// get_startup_crash_reports.
inline auto json_declaration(std::type_identity<CrashReportSummary>) {
  using namespace ql::json::decl;
  using C = CrashReportSummary;
  return record<C>("CrashReportSummary", field("fileName", &C::file_name), field("occurredAtMs", &C::occurred_at_ms),
                   field("appVersion", &C::app_version), field("osVersion", &C::os_version),
                   field("exceptionType", &C::exception_type), field("topFrames", &C::top_frames));
}

struct StartupHealthState {
  bool startup_in_progress = false;
  std::uint64_t startup_started_at_ms = 0;
  std::optional<std::string> version;
  std::uint32_t consecutive_failed_startups = 0;
  bool safe_mode_shown = false;
  std::uint64_t last_harvested_at_ms = 0;
  std::vector<CrashReportSummary> pending_crash_reports;
  bool operator==(const StartupHealthState&) const = default;
};

// Normal, or safe mode with the counted failures and the version that made
// the previous start.
struct StartupMode {
  bool safe_mode = false;
  std::uint32_t failures = 0;
  std::optional<std::string> last_version;

  static StartupMode normal() { return {}; }
  static StartupMode safe(std::uint32_t failures, std::optional<std::string> last_version) {
    return {true, failures, std::move(last_version)};
  }
  bool is_normal() const { return !safe_mode; }
  bool operator==(const StartupMode&) const = default;
};

// {"mode": "normal"} or {"mode": "safeMode", "failures": N, "lastVersion": text or null}.
nlohmann::json to_json(const StartupMode& mode);
nlohmann::json to_json(const CrashReportSummary& report);
nlohmann::json to_json(const StartupHealthState& state);
// Reads a stored "state" value. Missing members take their defaults and
// unknown ones are skipped; a member of the wrong type (or out of range), or
// a report missing "fileName", "occurredAtMs" or "topFrames", makes the whole
// value unreadable (nullopt).
std::optional<StartupHealthState> startup_health_state_from_json(const nlohmann::json& value);
std::optional<CrashReportSummary> crash_report_from_json(const nlohmann::json& value);

struct CrashReportsForFeedback {
  // {"crashReports": [...], "mode": StartupMode}
  nlohmann::json payload;
  std::vector<std::string> file_names;
};

struct StartupHealthOptions {
  // The program's version, recorded by every start.
  std::string running_version;
  // Gives "main" back its normal shape after the recovery screen. Unset:
  // nothing is given back (set-up always sets it).
  std::function<Result<void>()> restore_main_window;
};

// The process-wide health state: the lock serialising every read-modify-
// write of the record, the current start-up mode, and the run's settled and
// front-end-healthy flags. One per process, managed in the state registry.
// The record lives in "startup_health.json" of `settings`, the stores each
// method is given; `clock` stamps a start and dates the crash reports.
// Every method is safe for concurrent use by multiple threads; none fails
// (file problems are logged and the run goes on).
class StartupHealth {
 public:
  explicit StartupHealth(StartupHealthOptions options);

  // The stored record, or the default one when the file cannot be opened or
  // its "state" is missing or unreadable.
  StartupHealthState load_startup_health(SettingsStores& settings);
  // Writes `state` under "state" and saves the file; failures are logged.
  void persist_startup_health(SettingsStores& settings, const StartupHealthState& state);

  // Decides this run's mode from the stored record, sets the sentinel and
  // records the running version. Called first by the setup step.
  StartupMode begin_startup_tracking(SettingsStores& settings, Clock& clock);
  // Clears the sentinel; on every exit path of the event loop and before the
  // tray's quit and restart.
  void record_graceful_exit(SettingsStores& settings);
  // After the recovery window was presented: the sentinel is cleared and the
  // episode remembered, so leaving without a choice keeps the count.
  void mark_safe_mode_presented(SettingsStores& settings);
  // Zeroes the count and both flags (the smoke check, before it ends the run).
  void clear_persisted_startup_state(SettingsStores& settings);

  // Command: the front end declares itself healthy.
  void notify_startup_healthy(SettingsStores& settings);
  // The health declaration without the front-end flag; only the first
  // declaration of a run (or none after the recovery screen) counts.
  void mark_startup_healthy(SettingsStores& settings);
  // Command: "continue anyway" from the recovery screen.
  void reset_startup_failures(SettingsStores& settings);
  // Command: the current mode (normal until begin_startup_tracking).
  StartupMode get_startup_mode() const;
  // Command: reports of the last 14 days, in stored order.
  std::vector<CrashReportSummary> get_startup_crash_reports(SettingsStores& settings, Clock& clock);

  CrashReportsForFeedback crash_reports_for_feedback(SettingsStores& settings, Clock& clock);
  // Removes delivered reports (exact file names).
  void clear_delivered_crash_reports(SettingsStores& settings, const std::vector<std::string>& file_names);

  bool front_end_healthy() const { return front_end_healthy_.load(); }
  bool settled() const { return settled_.load(); }

 private:
  // Runs load, change, persist-if-different under the state lock.
  template <class Change>
  StartupHealthState update(SettingsStores& settings, Change change);
  void set_mode(StartupMode mode);

  StartupHealthOptions options_;
  std::mutex state_lock_;
  mutable std::mutex mode_mutex_;
  StartupMode mode_;
  std::atomic<bool> settled_{false};
  std::atomic<bool> front_end_healthy_{false};
};

// Waits 10 seconds on `clock`, then declares the start healthy (without the
// front-end flag). Spawned at the end of a normal start; `clock` and
// `settings` outlive it.
Task<void> mark_healthy_after_delay(Clock& clock, SettingsStores& settings, std::shared_ptr<StartupHealth> health);

}  // namespace ql::app
