#pragma once
// The two background tasks that look after the database and the recordings
// on disk while the program runs: the write-ahead-log checkpoint every
// minute, and the automatic deletion of old recordings' audio (or whole
// recordings) every hour. Both run their first pass at once and later
// passes at fixed steps of their period counted from the first; passes
// missed while the machine slept or a pass ran long run one after another
// until the schedule has caught up. A pass logs its failures and the task
// goes on; nothing reaches the front end.
//
// Automatic deletion never deletes anything outside the recordings roots:
// in audio-only mode only audio files directly inside the recording's own
// folder (a folder named by the recording id below a root); in whole-
// recording mode only such a folder, whole.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"

namespace ql::db {

using namespace std::chrono_literals;

inline constexpr Duration kWalCheckpointPeriod = 60s;
inline constexpr Duration kAutoDeletePeriod = 3600s;

inline constexpr const char* kAutoDeleteEnabledKey = "auto_delete_enabled";
inline constexpr const char* kAutoDeleteDaysKey = "auto_delete_days";
inline constexpr const char* kAutoDeleteAudioOnlyKey = "auto_delete_audio_only";

struct AutoDeleteSettings {
  bool enabled = false;
  std::uint64_t days = 30;
  bool audio_only = true;

  bool operator==(const AutoDeleteSettings&) const = default;
};

// Reads the three keys from "settings.json"; a value of another JSON type
// (a text, negative or fractional day count) takes the default. A store
// that cannot be opened gives the defaults (deletion disabled).
AutoDeleteSettings read_auto_delete_settings(SettingsStores& stores);

// One checkpoint pass: "PRAGMA wal_checkpoint(PASSIVE)", logged.
Task<void> run_wal_checkpoint_pass(const Database& db);
// One automatic-deletion pass with the settings read now. Recordings
// qualify when created more than the set number of days before the
// runtime clock's wall time and not favourites; oldest first. Any day
// count is taken: 0 makes every recording made before now old, and one
// reaching back past what the timestamps hold (1677) finds nothing.
Task<void> run_auto_delete_pass(SettingsStores& stores, const Database& db);

// Called after each pass with the instant the pass was due (tests).
using PassObserver = std::function<void(Instant due)>;

// The tasks themselves; they run until the runtime stops.
Task<void> run_wal_checkpoint_task(Database db, PassObserver after_pass = {});
Task<void> run_auto_delete_cleanup(SettingsStores& stores, Database db, PassObserver after_pass = {});

// Spawns the checkpoint task, then the automatic-deletion task (reading
// `stores`, which must outlive it), on `rt`.
void start_maintenance_tasks(Runtime& rt, SettingsStores& stores, const std::shared_ptr<Database>& db);

}  // namespace ql::db
