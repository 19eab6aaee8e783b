#pragma once
// Keeping the library's rows in step with the recordings' folders when the
// folders moved outside the program: at a normal start, and after the
// recordings root changed.

#include <memory>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "platform/app_handle.hpp"

namespace ql::app {

// Runs db::relocate_missing_recording_folders and logs its outcome (the
// recordings found again, those still missing). Never fails.
Task<void> relocate_moved_recordings(platform::AppHandle app, std::shared_ptr<db::Database> database);

// The same as a detached task, when the library is open (a root change
// may have brought moved folders back within reach). Returns at once.
void spawn_relocate_moved_recordings(platform::AppHandle app);

}  // namespace ql::app
