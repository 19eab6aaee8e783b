#pragma once
// What killed merges and splits leave behind: the new recording's folder
// with a partial "mixed_audio.wav" (and maybe transcripts), made before the
// row that would have listed it. No later run would list or remove such a
// folder; a normal start sweeps them away in the background.

#include <filesystem>
#include <memory>

#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"

namespace ql::app {

// Removes every folder named like a merge's or a split's new recording
// (is_edit_recording_dir_name) directly under a recordings root the program
// knows or one folder below it (a project), that was made before `started`
// (an edit of this run makes its folder later; where the file system keeps
// no making time, last changed before it) and that no row
// names by its id. The roots come from `settings`; the folders are walked
// and removed on `runtime`'s blocking pool. Logs what went; never fails.
Task<void> remove_unfinished_edit_folders(Runtime& runtime, SettingsStores& settings,
                                          std::shared_ptr<db::Database> database,
                                          std::filesystem::file_time_type started);

}  // namespace ql::app
