#define QL_LOG_TARGET "quillory_recorder_lib::storage_paths"
#include "app/library_upkeep.hpp"

#include "core/logger.hpp"
#include "db/recording_relocation.hpp"

namespace ql::app {

Task<void> relocate_moved_recordings(platform::AppHandle app, std::shared_ptr<db::Database> database) {
  if (!database) co_return;
  auto report = co_await db::relocate_missing_recording_folders(app.settings, *database);
  if (!report) {
    QL_WARN("[storage]", "Cannot look for moved recording folders: {}", report.error().message);
    co_return;
  }
  if (!report->relocated.empty())
    QL_INFO("[storage]", "Found the moved folders of {} recordings", report->relocated.size());
  if (!report->missing.empty())
    QL_WARN("[storage]", "The folders of {} recordings are missing (first: {})", report->missing.size(),
            report->missing.front());
}

void spawn_relocate_moved_recordings(platform::AppHandle app) {
  auto database = app.state.try_get<db::Database>();
  if (!database) return;
  spawn_detached(app.runtime.executor(), relocate_moved_recordings(app, std::move(database)),
                 "relocate moved recordings");
}

}  // namespace ql::app
