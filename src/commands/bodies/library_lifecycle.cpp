// Guards and carries out the end of a recording's life in the library. Archive and delete first
// pass refuse_recording_in_use, which asks the locked recording state, then RecordingActivity,
// then the running re-transcriptions, and stops at the first hit. Delete then reads the row to
// find the folder, plans the file deletion, removes the row and finally the files. That order must
// hold, because the row is what leads to the files and a refused plan has to leave it in place.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::recordings"
#include "commands/bodies/library_lifecycle.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "commands/neighbour_services.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/library_lists.hpp"
#include "db/recording_edits.hpp"
#include "db/recording_queries.hpp"
#include "recording_flows/recording_controls.hpp"
#include "recordings/media_purge.hpp"
#include "recordings/recording_activity.hpp"
#include "recordings/recording_folders.hpp"
#include "transcription/retranscription_support.hpp"

namespace ql::commands::bodies {
namespace {

constexpr const char* kLifecycleStateLockTimeout = "Timeout waiting for state lock";

db::Database& lifecycle_db(Call& call) { return *call.state<db::Database>("db"); }

// Whether `id` is the recording being recorded or being started.
Task<Result<bool>> lifecycle_is_recording(Call& call, const std::string& id) {
  auto shared = call.app().state.try_get<app::SharedAppState>();
  if (!shared) co_return false;
  // The lock is held until the function returns, so both ids come from the same locked state. A
  // recording that is still starting counts before it becomes the current one.
  auto locked = co_await shared->try_lock_for(call.app().runtime.clock(), recording_flows::kStatusLockWait);
  if (!locked) co_return fail(kLifecycleStateLockTimeout);
  const auto current = co_await (*locked)->current_recording_id->get();
  const auto starting = co_await (*locked)->starting_recording_id->get();
  co_return current == id || starting == id;
}

// The work running on `id`, as a sentence names it; none when idle.
Result<std::optional<std::string_view>> lifecycle_running_work(Call& call, const std::string& id) {
  using std::optional;
  if (auto activity = call.app().state.try_get<recordings::RecordingActivity>()) {
    if (auto work = activity->running(id)) return optional<std::string_view>(recordings::recording_work_text(*work));
  }
  // These are tracked apart from RecordingActivity, so they are asked whenever that names no work
  // for the id or is not managed at all.
  const auto ids = transcription::active_retranscription_ids();
  if (std::find(ids.begin(), ids.end(), id) != ids.end())
    return optional<std::string_view>(recordings::recording_work_text(recordings::RecordingWork::retranscription));
  return optional<std::string_view>();
}

}  // namespace

Task<Result<void>> refuse_recording_in_use(Call& call, const std::string& id, std::string_view action) {
  auto recording = co_await lifecycle_is_recording(call, id);
  // A timeout on the state lock stops the caller too: not knowing is treated like being in use.
  if (!recording) co_return std::unexpected(recording.error());
  // With id "r1" and action "deleting" this reads "Recording r1 is still being recorded; stop it
  // before deleting it.", so the action has to be an -ing form.
  if (*recording) co_return fail(fmt::format("Recording {} is still being recorded; stop it before {} it.", id, action));
  auto work = lifecycle_running_work(call, id);
  if (!work) co_return std::unexpected(work.error());
  if (*work) {
    co_return fail(fmt::format("Recording {} is busy with {}; try {} it again when that has finished.", id, **work,
                               action));
  }
  co_return Result<void>{};
}

Task<Result<std::vector<db::Recording>>> list_archived_recordings(Call& call) {
  co_return co_await db::list_archived_recordings(lifecycle_db(call), call.get<std::int64_t>("limit"),
                                                  call.get<std::int64_t>("offset"));
}

Task<Result<void>> archive_recording(Call& call) {
  const auto id = call.get<std::string>("id");
  if (auto free = co_await refuse_recording_in_use(call, id, "archiving"); !free) co_return free;
  co_return co_await db::archive_recording(lifecycle_db(call), id);
}

Task<Result<void>> unarchive_recording(Call& call) {
  // Runs without the in-use check that archiving makes.
  co_return co_await db::unarchive_recording(lifecycle_db(call), call.get<std::string>("id"));
}

Task<Result<void>> delete_recording(Call& call) {
  const auto id = call.get<std::string>("id");
  if (auto free = co_await refuse_recording_in_use(call, id, "deleting"); !free) co_return free;
  db::Database& database = lifecycle_db(call);

  // Where its files are, read before the row goes; without the row (or
  // when it cannot be read) no file is touched.
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> audio_path;
  // A failed read and an unknown id both leave the folder unset. That skips the file steps further
  // down, while the row deletion still runs.
  if (auto row = co_await db::get_recording(database, id); row && *row) {
    const auto& r = **row;
    const recordings::RecordingFolderFields fields{r.id, r.storage_dir, r.audio_path};
    auto resolved = recordings::resolve_recording_dir(fields);
    if (resolved) {
      folder = std::move(*resolved);
      if (r.audio_path) audio_path = std::filesystem::path(*r.audio_path);
    } else {
      // Not a failure of the command: the row is still deleted, and the log line is the trace of
      // files left behind.
      QL_WARN("[delete_recording]", "could not resolve dir for {}: {}", id, resolved.error().message);
    }
  }

  // What happens to the files is decided while the row is still there: a
  // folder of the recording's own that cannot be removed keeps the row, so
  // the library never loses track of audio still on disk.
  struct Plan {
    // Kept with the plan so that the later deletion works with the same roots the plan was made
    // for, even if the settings change in between.
    std::vector<std::filesystem::path> roots;
    recordings::RecordingFilesDeletion files;
  };
  std::optional<Plan> plan;
  if (folder) {
    // The settings can be captured by reference because the coroutine waits here until the closure
    // has run; the folder and id are copies.
    plan = co_await run_blocking(call.app().runtime, [&settings = call.app().settings, folder = *folder, id] {
      Plan p{recordings::deletable_storage_roots(settings), {}};
      p.files = recordings::plan_recording_files_deletion(p.roots, folder, id);
      return p;
    });
    // Returns before the row is touched, with the plan's reason as the reply.
    if (plan->files.kind == recordings::RecordingFilesDeletion::Kind::refused) co_return fail(plan->files.reason);
  }

  // If the database refuses, the files have not been touched yet, so row and files both stay.
  if (auto deleted = co_await db::delete_recording(database, id); !deleted) co_return deleted;

  if (folder) {
    // The plan is set exactly when the folder is, so reading it here is valid. The closure takes
    // everything it needs by value.
    auto remove_files = [plan = std::move(*plan), folder = *folder, id, audio_path] {
      recordings::delete_recording_files(plan.roots, plan.files, folder, id, audio_path);
    };
    co_await run_blocking(call.app().runtime, std::move(remove_files));
  }
  co_return Result<void>{};
}

}  // namespace ql::commands::bodies
