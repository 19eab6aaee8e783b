// Keeps a persistent record of whether the last start finished, and turns it into this run's
// choice between normal and safe mode. Each change to the record goes through update(), which
// loads it, applies a callback and saves the result while holding one lock.
// begin_startup_tracking() has to run before the other calls of a run, because it judges the
// previous run's flags and then overwrites them. After that, the run is settled once, by a health
// declaration, by the recovery screen or by the user continuing. The same record carries pending
// crash reports, which are listed, packed for feedback and removed once delivered.
#define QL_LOG_TARGET "quillory_recorder_lib::app::startup_health"
#include "app/startup_health.hpp"

#include <limits>

#include "app/settings_values.hpp"
#include "core/logger.hpp"

namespace ql::app {

using nlohmann::json;

namespace {

// A time before 1970 gives a negative count and becomes 0; cast directly, -5 would wrap to a huge
// unsigned number.
std::uint64_t unix_millis(SystemTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Member readers: nullopt member means "missing"; false means "wrong type".
bool read_bool(const json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  // A missing key succeeds and leaves `out` alone, so the field keeps the default it was
  // constructed with. The other keyed readers do the same.
  if (it == obj.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// Accepts both integer forms the JSON library uses, since a value built from a signed integer can
// be non-negative without being tagged unsigned. Negative numbers and floating-point ones, even
// 5.0, are refused.
bool read_u64(const json& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return true;
  }
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(v.get<std::int64_t>());
    return true;
  }
  return false;
}

bool read_u64(const json& obj, const char* key, std::uint64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  return read_u64(*it, out);
}

bool read_u32(const json& obj, const char* key, std::uint32_t& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  // Read wide first so that an oversized value is refused instead of truncated: 4294967295 passes,
  // while 4294967296 would otherwise become 0.
  std::uint64_t wide = 0;
  if (!read_u64(*it, wide) || wide > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(wide);
  return true;
}

bool read_optional_string(const json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  // Null counts as missing because optional_string_json() writes an empty optional as null, so a
  // written record reads back equal.
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

json optional_string_json(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// Rust-style debug form of an optional text, as the safe-mode log line shows it.
std::string debug_optional(const std::optional<std::string>& s) {
  return s ? fmt::format("Some({:?})", *s) : std::string("None");
}

}  // namespace

json to_json(const StartupMode& mode) {
  if (mode.is_normal()) return json{{"mode", "normal"}};
  return json{{"mode", "safeMode"}, {"failures", mode.failures}, {"lastVersion", optional_string_json(mode.last_version)}};
}

json to_json(const CrashReportSummary& r) { return ql::json::to_value(r); }

json to_json(const StartupHealthState& s) {
  // Starting from an explicit array makes an empty list serialise as [] and not as null, which the
  // reader would reject.
  json reports = json::array();
  for (const auto& r : s.pending_crash_reports) reports.push_back(to_json(r));
  return json{{"startupInProgress", s.startup_in_progress},
              {"startupStartedAtMs", s.startup_started_at_ms},
              {"version", optional_string_json(s.version)},
              {"consecutiveFailedStartups", s.consecutive_failed_startups},
              {"safeModeShown", s.safe_mode_shown},
              {"lastHarvestedAtMs", s.last_harvested_at_ms},
              {"pendingCrashReports", std::move(reports)}};
}

std::optional<CrashReportSummary> crash_report_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  CrashReportSummary r;
  auto name = v.find("fileName");
  if (name == v.end() || !name->is_string()) return std::nullopt;
  r.file_name = name->get<std::string>();
  auto at = v.find("occurredAtMs");
  // The two-argument read_u64() is used here because this member is mandatory; the keyed overload
  // would let a missing one through as 0.
  if (at == v.end() || !read_u64(*at, r.occurred_at_ms)) return std::nullopt;
  auto frames = v.find("topFrames");
  if (frames == v.end() || !frames->is_array()) return std::nullopt;
  for (const auto& f : *frames) {
    if (!f.is_string()) return std::nullopt;
    r.top_frames.push_back(f.get<std::string>());
  }
  if (!read_optional_string(v, "appVersion", r.app_version) || !read_optional_string(v, "osVersion", r.os_version) ||
      !read_optional_string(v, "exceptionType", r.exception_type)) {
    return std::nullopt;
  }
  return r;
}

// All or nothing: the partly filled state is dropped at the first bad member. One malformed crash
// report therefore also discards the failure count and the sentinel, and load_startup_health()
// then hands out a default record, which leads to a normal start.
std::optional<StartupHealthState> startup_health_state_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  StartupHealthState s;
  if (!read_bool(v, "startupInProgress", s.startup_in_progress) ||
      !read_u64(v, "startupStartedAtMs", s.startup_started_at_ms) ||
      !read_optional_string(v, "version", s.version) ||
      !read_u32(v, "consecutiveFailedStartups", s.consecutive_failed_startups) ||
      !read_bool(v, "safeModeShown", s.safe_mode_shown) ||
      !read_u64(v, "lastHarvestedAtMs", s.last_harvested_at_ms)) {
    return std::nullopt;
  }
  if (auto it = v.find("pendingCrashReports"); it != v.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& item : *it) {
      auto report = crash_report_from_json(item);
      if (!report) return std::nullopt;
      s.pending_crash_reports.push_back(std::move(*report));
    }
  }
  return s;
}

StartupHealth::StartupHealth(StartupHealthOptions options) : options_(std::move(options)) {}

StartupHealthState StartupHealth::load_startup_health(SettingsStores& settings) {
  auto store = open_app_settings_file(settings, kStartupHealthFile);
  if (!store) {
    QL_WARN("[StartupHealth]", "Failed to open {}: {}", kStartupHealthFile, store.error().message);
    return {};
  }
  auto value = (*store)->get(kStartupHealthKey);
  if (!value) return {};
  // An unreadable value counts as the default; the next write replaces it.
  return startup_health_state_from_json(*value).value_or(StartupHealthState{});
}

// Takes no lock itself; update() calls it with state_lock_ held.
void StartupHealth::persist_startup_health(SettingsStores& settings, const StartupHealthState& state) {
  json value = to_json(state);
  // A trial serialisation, done before the store is opened or changed. dump() throws on text that
  // is not valid UTF-8, and catching that here leaves the previously stored record in place.
  try {
    (void)value.dump();
  } catch (const json::exception& e) {
    QL_WARN("[StartupHealth]", "Failed to serialize state: {}", e.what());
    return;
  }
  auto store = open_app_settings_file(settings, kStartupHealthFile);
  if (!store) {
    QL_WARN("[StartupHealth]", "Failed to open {}: {}", kStartupHealthFile, store.error().message);
    return;
  }
  (*store)->set(kStartupHealthKey, std::move(value));
  if (auto saved = (*store)->save(); !saved) {
    QL_WARN("[StartupHealth]", "Failed to persist state: {}", saved.error().message);
  }
}

template <class Change>
StartupHealthState StartupHealth::update(SettingsStores& settings, Change change) {
  // Held across load, change and save, so two concurrent updates cannot overwrite each other's
  // work. The mutex is not recursive: `change` must not call update() or
  // get_startup_crash_reports(), or the thread would lock it twice.
  std::lock_guard lock(state_lock_);
  const StartupHealthState loaded = load_startup_health(settings);
  StartupHealthState next = loaded;
  change(next);
  // An unchanged record causes no file write. The caller gets the record as it was before the
  // change.
  if (next != loaded) persist_startup_health(settings, next);
  return loaded;
}

void StartupHealth::set_mode(StartupMode mode) {
  // The mode has its own mutex, so get_startup_mode() never waits for file work done under
  // state_lock_.
  std::lock_guard lock(mode_mutex_);
  mode_ = std::move(mode);
}

StartupMode StartupHealth::begin_startup_tracking(SettingsStores& settings, Clock& clock) {
  const std::string& running = options_.running_version;
  StartupMode mode;
  std::uint32_t failures = 0;
  update(settings, [&](StartupHealthState& s) {
    // A set sentinel adds one failure, stopping at the 32-bit maximum so the count cannot wrap to
    // 0 and look normal. For example, a stored count of 1 with the sentinel set gives 2. With the
    // sentinel clear but safe_mode_shown set, 1 stays 1. With neither set, `failures` stays 0, so
    // an old count is forgotten.
    if (s.startup_in_progress) {
      // The previous start never finished.
      failures = s.consecutive_failed_startups == std::numeric_limits<std::uint32_t>::max()
                     ? s.consecutive_failed_startups
                     : s.consecutive_failed_startups + 1;
    } else if (s.safe_mode_shown) {
      // A safe-mode run that ended without a decision: same episode.
      failures = s.consecutive_failed_startups;
    }
    // Must come before s.version is overwritten below, because the mode reports the version that
    // made the previous start.
    mode = failures >= 1 ? StartupMode::safe(failures, s.version) : StartupMode::normal();
    s.startup_in_progress = true;
    s.startup_started_at_ms = unix_millis(clock.system_now());
    s.version = running;
    s.consecutive_failed_startups = failures;
    // Cleared on every start; mark_safe_mode_presented() sets it again if the recovery screen
    // appears in this run.
    s.safe_mode_shown = false;
  });
  if (mode.is_normal()) {
    QL_INFO("[StartupHealth]", "Normal startup (version={})", running);
  } else {
    QL_ERROR("[StartupHealth]",
             "Entering SAFE MODE: {} consecutive failed startup(s); last failing version={}, running version={}",
             failures, debug_optional(mode.last_version), running);
  }
  set_mode(mode);
  return mode;
}

void StartupHealth::record_graceful_exit(SettingsStores& settings) {
  // Only the sentinel changes. If safe_mode_shown is set it survives, so quitting from the
  // recovery screen still leads back to safe mode with the same count.
  update(settings, [](StartupHealthState& s) { s.startup_in_progress = false; });
  QL_INFO("[StartupHealth]", "Graceful exit: cleared in-progress sentinel");
}

void StartupHealth::mark_safe_mode_presented(SettingsStores& settings) {
  update(settings, [](StartupHealthState& s) {
    s.startup_in_progress = false;
    s.safe_mode_shown = true;
  });
  // Settling the run here turns a later mark_startup_healthy(), including the delayed one, into a
  // no-op; otherwise the timer would erase the failure count while the user is still deciding.
  settled_.store(true);
  QL_INFO("[StartupHealth]",
          "Safe-mode recovery screen presented; holding in safe mode until the user chooses Continue or Install");
}

namespace {
void clear_counter_and_flags(StartupHealthState& s) {
  s.consecutive_failed_startups = 0;
  s.startup_in_progress = false;
  s.safe_mode_shown = false;
}
}  // namespace

void StartupHealth::clear_persisted_startup_state(SettingsStores& settings) {
  // Changes the stored record only: neither the in-memory mode nor settled_ is touched. Pending
  // crash reports stay.
  update(settings, clear_counter_and_flags);
  QL_INFO("[SmokeCheck]", "Cleared persisted startup state");
}

void StartupHealth::notify_startup_healthy(SettingsStores& settings) {
  // Set even when the run is already settled, so the flag tells a front-end declaration apart from
  // the timer's.
  front_end_healthy_.store(true);
  mark_startup_healthy(settings);
}

void StartupHealth::mark_startup_healthy(SettingsStores& settings) {
  // The atomic exchange lets exactly one caller through when the front end and the timer declare
  // health at about the same time.
  if (settled_.exchange(true)) return;
  update(settings, clear_counter_and_flags);
  QL_INFO("[StartupHealth]", "Startup marked healthy");
}

void StartupHealth::reset_startup_failures(SettingsStores& settings) {
  // The record and mode are reset before the window is touched, so a failed restore is only logged
  // and does not bring safe mode back.
  update(settings, clear_counter_and_flags);
  set_mode(StartupMode::normal());
  settled_.store(true);
  Result<void> restored;
  if (options_.restore_main_window) restored = options_.restore_main_window();
  if (!restored) {
    QL_WARN("[StartupHealth]", "Failed to restore main window after safe mode: {}", restored.error().message);
  }
  QL_INFO("[StartupHealth]", "Failure counter reset by user (continue anyway)");
}

StartupMode StartupHealth::get_startup_mode() const {
  std::lock_guard lock(mode_mutex_);
  return mode_;
}

std::vector<CrashReportSummary> StartupHealth::get_startup_crash_reports(SettingsStores& settings, Clock& clock) {
  const std::uint64_t now = unix_millis(clock.system_now());
  // Guards the unsigned subtraction: a clock near the epoch, say now = 1000, gives cutoff 0 and
  // lists everything instead of wrapping. With now = 1700000000000 the cutoff is 1698790400000,
  // and a report dated exactly then is still listed.
  const std::uint64_t cutoff = now > kCrashReportWindowMs ? now - kCrashReportWindowMs : 0;
  StartupHealthState state;
  {
    std::lock_guard lock(state_lock_);
    state = load_startup_health(settings);
  }
  std::vector<CrashReportSummary> recent;
  // Moving out of `state` is fine because it is a local copy; old reports are filtered from the
  // result but stay in the stored record.
  for (auto& r : state.pending_crash_reports) {
    if (r.occurred_at_ms >= cutoff) recent.push_back(std::move(r));
  }
  return recent;
}

CrashReportsForFeedback StartupHealth::crash_reports_for_feedback(SettingsStores& settings, Clock& clock) {
  auto reports = get_startup_crash_reports(settings, clock);
  CrashReportsForFeedback out;
  json list = json::array();
  for (const auto& r : reports) {
    // The names match the payload's reports one for one, so passing them to
    // clear_delivered_crash_reports() removes what was sent and keeps reports outside the window.
    out.file_names.push_back(r.file_name);
    list.push_back(to_json(r));
  }
  out.payload = json{{"crashReports", std::move(list)}, {"mode", to_json(get_startup_mode())}};
  return out;
}

void StartupHealth::clear_delivered_crash_reports(SettingsStores& settings,
                                                  const std::vector<std::string>& file_names) {
  if (file_names.empty()) return;
  std::size_t removed = 0;
  // The callback runs before update() returns, so `removed` is final when it is logged. Stored
  // reports sharing a listed name all go, and names with no match are ignored.
  update(settings, [&](StartupHealthState& s) {
    auto& reports = s.pending_crash_reports;
    const auto before = reports.size();
    std::erase_if(reports, [&](const CrashReportSummary& r) {
      return std::find(file_names.begin(), file_names.end(), r.file_name) != file_names.end();
    });
    removed = before - reports.size();
  });
  if (removed > 0) {
    QL_INFO("[StartupHealth]", "Cleared {} delivered crash report(s) after feedback submission", removed);
  }
}

Task<void> mark_healthy_after_delay(Clock& clock, SettingsStores& settings, std::shared_ptr<StartupHealth> health) {
  co_await sleep_for(clock, kMarkHealthyDelay);
  health->mark_startup_healthy(settings);
}

}  // namespace ql::app
