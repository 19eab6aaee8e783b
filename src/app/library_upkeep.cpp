// Brings the recordings' rows and their folders back into agreement after an interrupted run or a
// move made elsewhere. The start sequence awaits its steps one after another, while the spawned
// variant runs the relocation step alone. Interrupted moves pass from journal to disk to database:
// the files are settled first, and the side they ended on decides what each row is told. A failed
// step is logged and the work goes on.
#define QL_LOG_TARGET "quillory_recorder_lib::app::storage_paths"
#include "app/library_upkeep.hpp"

#include "app/edit_leftovers.hpp"
#include "app/interrupted_recordings.hpp"
#include "core/logger.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/recording_relocation.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_moves.hpp"
#include "recordings/storage_folders.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::app {

// `settings` is held by reference across the await, so it must outlive the task; the database is
// held by the coroutine's own shared pointer.
Task<void> relocate_moved_recordings(SettingsStores& settings, std::shared_ptr<db::Database> database) {
  if (!database) co_return;
  auto report = co_await db::relocate_missing_recording_folders(settings, *database);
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

// Without a database nothing is read or moved, so the journals stay for a later start.
Task<void> settle_interrupted_recording_moves(Runtime& runtime, SettingsStores& stores,
                                              std::shared_ptr<db::Database> database) {
  if (!database) co_return;
  auto journals = co_await run_blocking(runtime, [] { return recordings::read_recording_moves_journals(); });
  SettingsStores* settings = &stores;
  for (auto& [file, journal] : journals) {
    struct Settled {
      recordings::JournaledMove move;
      // Empty when settling failed: it is then unknown which side holds the files.
      std::optional<recordings::MoveSide> side;
    };
    struct Outcome {
      std::vector<Settled> moves;
      // Stays true for a journal without moves, whose preferences are then still saved.
      bool complete = true;
    };
    auto outcome = co_await run_blocking(runtime, [settings, &journal] {
      Outcome out;
      const auto roots = recordings::known_recording_roots(*settings);
      for (const auto& move : journal.moves) {
        auto side = recordings::settle_recording_dir_move(move.source, move.target, move.id, roots);
        if (!side) QL_WARN("[storage]", "Cannot settle the interrupted move of recording {}: {}", move.id, side.error().message);
        // Settling runs before this test, so one failure does not stop the remaining moves from
        // being settled.
        out.complete = out.complete && side && *side == recordings::MoveSide::target;
        out.moves.push_back({move, side ? std::optional(*side) : std::nullopt});
      }
      if (out.complete) return out;
      // Not every recording got there: the operation is undone.
      for (auto& settled : out.moves) {
        // An empty side compares unequal to `target`, so a move that failed to settle is skipped
        // too. With sides target, source and unknown, only the first is moved back.
        if (settled.side != recordings::MoveSide::target) continue;
        if (auto back = recordings::move_recording_dir(settled.move.target, settled.move.source, roots)) {
          settled.side = recordings::MoveSide::source;
        } else {
          QL_WARN("[storage]", "Cannot move recording {} back to {}: {}", settled.move.id,
                  recordings::path_text(settled.move.source), back.error().message);
        }
      }
      return out;
    });
    for (const auto& settled : outcome.moves) {
      // With the side unknown, the row keeps the folder it names.
      if (!settled.side) continue;
      // Reads the side left after any undo; path and folder id are taken from the same side, so
      // the row cannot mix the two.
      const bool at_target = *settled.side == recordings::MoveSide::target;
      auto pointed = co_await db::point_recording_at_folder(
          *database, settled.move.id, at_target ? settled.move.target : settled.move.source,
          at_target ? settled.move.target_folder_id : settled.move.source_folder_id);
      if (!pointed)
        QL_WARN("[storage]", "Cannot point recording {} at its folder: {}", settled.move.id, pointed.error().message);
    }
    // Saved only after the rows were pointed, and not at all for an undone operation.
    if (outcome.complete && journal.preferences) {
      auto saved = co_await run_blocking(runtime, [settings, &journal] {
        return recordings::save_storage_preferences(*settings, *journal.preferences);
      });
      if (!saved) QL_WARN("[storage]", "Cannot save the folders of an interrupted move: {}", saved.error().message);
    }
    // Comes last: a run killed before this line leaves the journal, and the next start settles the
    // same moves again.
    co_await run_blocking(runtime, [file = file] { recordings::remove_recording_moves_journal(file); });
    QL_INFO("[storage]", "{} an interrupted move of {} recordings", outcome.complete ? "Completed" : "Undid",
            journal.moves.size());
  }
}

Task<void> library_upkeep_at_start(AppServices app, std::shared_ptr<db::Database> database,
                                   std::chrono::system_clock::time_point started,
                                   std::filesystem::file_time_type started_files) {
  // Comes before the relocation, which would otherwise look for folders while a journaled move is
  // still unsettled.
  co_await settle_interrupted_recording_moves(app.runtime, app.settings, database);
  co_await finish_interrupted_recordings(app, database, started);
  co_await relocate_moved_recordings(app.settings, database);
  co_await remove_unfinished_edit_folders(app.runtime, app.settings, database, started_files);
  if (database) {
    // Fractions are dropped: a start at 1000.9 s is passed as 1000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count();
    if (auto marked = co_await db::mark_interrupted_uploads(*database, seconds); !marked)
      QL_WARN("[Upload]", "Could not mark the uploads an earlier run left unfinished: {}", marked.error().message);
    else if (*marked > 0)
      QL_INFO("[Upload]", "{} upload(s) of an earlier run stopped before they finished", *marked);
  }
}

void spawn_relocate_moved_recordings(Runtime& runtime, SettingsStores& settings,
                                     std::shared_ptr<db::Database> database) {
  // Tested before the pointer is moved into the task, which then shares ownership of the database;
  // `settings` must outlive the detached task.
  if (!database) return;
  spawn_detached(runtime.executor(), relocate_moved_recordings(settings, std::move(database)),
                 "relocate moved recordings");
}

}  // namespace ql::app
