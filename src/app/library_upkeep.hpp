#pragma once
// Keeping the library's rows in step with the recordings' folders when the
// folders moved outside the program: at a normal start, and after the
// recordings root changed.

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/app_services.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"

namespace ql::app {

// Settles the folder moves of operations an earlier run was killed in
// (recordings::read_recording_moves_journals): each recording's files end
// whole on one side; when every recording of an operation reached its
// target the operation is complete (its storage preferences are saved),
// otherwise those that reached it are moved back (a move back that fails
// leaves them there). Every row then names the folder that holds its
// files, and the journal goes. The roots and the preferences are kept in
// `settings`; the files are handled on `runtime`'s blocking pool. Logs
// what it did; never fails.
Task<void> settle_interrupted_recording_moves(Runtime& runtime, SettingsStores& settings,
                                              std::shared_ptr<db::Database> database);

// What a normal start does for the library, in this order: settles
// interrupted moves, finishes interrupted recordings (started before
// `started`), relocates moved folders and sweeps away unfinished merges
// and splits (folders older than `started_files`).
Task<void> library_upkeep_at_start(AppServices app, std::shared_ptr<db::Database> database,
                                   std::chrono::system_clock::time_point started,
                                   std::filesystem::file_time_type started_files);

// Runs db::relocate_missing_recording_folders over the roots in `settings`
// and logs its outcome (the recordings found again, those still missing).
// Never fails.
Task<void> relocate_moved_recordings(SettingsStores& settings, std::shared_ptr<db::Database> database);

// The same as a detached task on `runtime`, when the library is open
// (`database` not null: a root change may have brought moved folders back
// within reach). Returns at once.
void spawn_relocate_moved_recordings(Runtime& runtime, SettingsStores& settings,
                                     std::shared_ptr<db::Database> database);

}  // namespace ql::app
