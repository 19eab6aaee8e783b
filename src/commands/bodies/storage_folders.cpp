/*
 * Serves the commands for recording folders, for moving recordings between them on disk, and for
 * the local templates. The folder list lives in the storage preferences, which are loaded, changed
 * and saved as one record, while a recording's place is kept in its database row. Disk and
 * settings work goes through the blocking runner, with the database calls awaited in between. A
 * move runs in a fixed order: plan, journal, files, row. The journal is removed once rows and
 * files agree again, so one left behind marks a move to settle at the next start.
 */
#include "commands/bodies/storage_folders.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "commands/bodies/library_lifecycle.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "db/folder_rows.hpp"
#include "db/recording_queries.hpp"
#include "platform/opener.hpp"
#include "recording_flows/recording_controls.hpp"
#include "recordings/folder_inputs.hpp"
#include "recordings/local_template_store.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_moves.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::commands::bodies {
namespace {

namespace fs = std::filesystem;
using recordings::RecordingFolder;
using recordings::StoragePreferences;

db::Database& folders_db(Call& call) { return *call.state<db::Database>("db"); }

template <class F>
auto blocking(Call& call, F fn) {
  // Callers await the result in the same expression. That is what lets their lambdas capture
  // locals by reference: the locals sit in the suspended coroutine's frame until the work is done.
  // Work started without awaiting it would need its own copies.
  return run_blocking(call.app().runtime, std::move(fn));
}

std::string trimmed(std::string_view text) { return std::string(text::trim_white_space(text)); }

// The pointer leads into `preferences.projects`, so it holds only until that list changes or goes
// away. Null means no folder has this id.
const recordings::RecordingProject* find_folder(const StoragePreferences& preferences, std::string_view id) {
  auto it = std::find_if(preferences.projects.begin(), preferences.projects.end(),
                         [&](const recordings::RecordingProject& p) { return p.id == id; });
  return it == preferences.projects.end() ? nullptr : &*it;
}

// The row as it is after its files moved to `target`: the folder, the media
// files found there and a fresh visit.
db::Recording moved_row(db::Recording row, const fs::path& target, Clock& clock) {
  // `row` is a copy, so the caller keeps the row as loaded and can write it back when a move is
  // undone.
  row.storage_dir = recordings::path_text(target);
  // The media paths are searched for anew, not rewritten from the old ones. A file that is not
  // found at the target clears its path in the row.
  auto audio = recordings::find_recording_audio_file(target);
  row.audio_path = audio ? std::optional(recordings::path_text(*audio)) : std::nullopt;
  auto video = recordings::find_screen_capture_file(target);
  row.video_path = video ? std::optional(recordings::path_text(*video)) : std::nullopt;
  row.visited_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.system_now());
  return row;
}

recordings::RecordingFolderFields folder_fields(const db::Recording& row) {
  return {row.id, row.storage_dir, row.audio_path};
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  // Links are not followed, so a link whose target is gone still counts as something. A path whose
  // status cannot be read counts as nothing there.
  return fs::exists(fs::symlink_status(path, ec));
}

// One planned move of update_recording_folder.
struct FolderMove {
  db::Recording row;  // as loaded
  fs::path source;
  fs::path target;
  // Whether files have to change place. False when source and target are the same folder, or when
  // the files were found at the target already; the row is written in both cases.
  bool moved = false;
};

// The target of a move is taken. When it holds the recording's own files
// from a move that was cut short, they are settled there (the source's
// remains go) and the move counts as done; otherwise `refusal`.
Result<void> recognise_own_files_at_target(const FolderMove& m, std::span<const fs::path> roots,
                                           const std::string& refusal) {
  // Only files settled at the target let the move count as done. A failed settling and one that
  // ends at the source both give the caller's refusal text.
  auto side = recordings::settle_recording_dir_move(m.source, m.target, m.row.id, roots);
  if (!side || *side != recordings::MoveSide::target) return fail(refusal);
  return {};
}

// What undoing the completed moves found: the error to report, and whether
// every row again names the folder that holds its files.
struct Rollback {
  std::string error;
  bool consistent = true;
};

// Puts back the completed moves, last first: the row, then the files. A
// row that cannot be restored keeps its files where it names them; files
// that cannot be moved back get their row pointed at them again. Every
// undo step is tried; each failure is named after `error`.
Task<Rollback> rollback_completed_moves(Call& call, const std::vector<FolderMove>& completed,
                                        std::vector<fs::path> roots, std::string error) {
  std::vector<std::string> failures;
  bool consistent = true;
  // Goes backwards through the list: with A, B and C completed, C is undone first and A last.
  for (auto it = completed.rbegin(); it != completed.rend(); ++it) {
    auto restored = co_await db::update_recording(folders_db(call), it->row);
    if (!restored) {
      failures.push_back(
          fmt::format("Failed to restore database metadata for {}: {}", it->row.id, restored.error().message));
      continue;  // the row still names the new folder, which holds the files
    }
    // No files were moved for this entry, so restoring the row was all there was to undo.
    if (!it->moved) continue;
    // `roots` is a by-value parameter and so lives in this coroutine's frame, which makes the
    // reference good until the await ends.
    auto back = co_await blocking(call, [&roots, source = it->source, target = it->target] {
      return recordings::move_recording_dir(target, source, roots);
    });
    if (back) continue;
    failures.push_back(
        fmt::format("Failed to move {} back to its original location: {}", it->row.id, back.error().message));
    auto again = co_await db::update_recording(folders_db(call), moved_row(it->row, it->target, call.app().runtime.clock()));
    // The one case that leaves a row naming a folder without its files: the row was restored, the
    // files stayed at the target, and the row could not be pointed there again.
    if (!again) consistent = false;  // the next start settles it from the journal
  }
  // The original error stays at the front. With the error "disk full" and two failures A and B the
  // text is "disk full. Rollback also failed: A | B".
  if (failures.empty()) co_return Rollback{std::move(error), consistent};
  co_return Rollback{fmt::format("{}. Rollback also failed: {}", error, fmt::join(failures, " | ")), consistent};
}

// The journal of an operation's moves, written before the first one.
Task<Result<fs::path>> journal_moves(Call& call, recordings::RecordingMovesJournal journal) {
  auto written = co_await blocking(call, [journal = std::move(journal)] {
    return recordings::write_recording_moves_journal(journal);
  });
  // Both callers return on this error, so no planned move starts without a journal on disk.
  if (!written) co_return fail(fmt::format("Failed to record the move before starting it: {}", written.error().message));
  co_return written;
}

Task<void> end_journal(Call& call, std::optional<fs::path> journal) {
  // An empty optional means no journal was written, so callers need not tell the cases apart.
  if (!journal) co_return;
  co_await blocking(call, [file = std::move(*journal)] { recordings::remove_recording_moves_journal(file); });
}

}  // namespace

Task<Result<recordings::RecordingsStorageInfo>> get_recordings_storage_info(Call& call) {
  SettingsStores& stores = call.app().settings;
  co_return co_await blocking(call, [&stores] { return recordings::recordings_storage_info(stores); });
}

Task<Result<std::vector<RecordingFolder>>> list_recording_folders(Call& call) {
  SettingsStores& stores = call.app().settings;
  // The return type is spelled out because QL_TRY may leave the lambda early with an error, which
  // has to share one type with the list.
  co_return co_await blocking(call, [&stores]() -> Result<std::vector<RecordingFolder>> {
    return recordings::folders_from_preferences(QL_TRY(recordings::load_storage_preferences(stores)));
  });
}

Task<Result<RecordingFolder>> create_recording_folder(Call& call) {
  auto input = json::from_value<recordings::CreateRecordingFolderInput>(*call.json("input"));
  if (!input) co_return std::unexpected(input.error());
  SettingsStores& stores = call.app().settings;
  co_return co_await blocking(call, [&stores, input = std::move(*input)]() -> Result<RecordingFolder> {
    auto preferences = QL_TRY(recordings::load_storage_preferences(stores));
    const std::string name = trimmed(input.name);
    if (name.empty()) return fail("Folder name cannot be empty");
    // The directory name comes from the given folder name, or from the display name if there is
    // none. It is made unique among the known folders, and an empty result is refused like an
    // empty name.
    const std::string slug =
        recordings::unique_folder_slug(preferences.projects, input.folder_name ? *input.folder_name : name);
    if (slug.empty()) return fail("Folder name cannot be empty");
    // Id and directory name start out equal. Only the directory name can change later: a folder
    // created as "notes" and relocated to "talks" keeps the id "notes", which is what the
    // recordings' rows refer to.
    recordings::RecordingProject folder{slug, name, input.description ? trimmed(*input.description) : "", slug};
    // The directory comes before the saved record, so the preferences never gain a folder whose
    // directory could not be made. If the save then fails, the directory stays but the list is
    // unchanged.
    QL_TRY(recordings::create_folder_directory(stores, slug));
    preferences.projects.push_back(folder);
    // An absent flag and an explicit false both leave the present default alone.
    if (input.use_as_default == true) preferences.default_project_id = slug;
    QL_TRY(recordings::save_storage_preferences(stores, preferences));
    return RecordingFolder{folder.id, folder.name, folder.description, folder.folder_name,
                           preferences.default_project_id == slug};
  });
}

Task<Result<std::vector<RecordingFolder>>> set_default_recording_folder(Call& call) {
  auto folder_id = call.get_optional<std::string>("folderId");
  SettingsStores& stores = call.app().settings;
  co_return co_await blocking(call, [&stores, folder_id]() -> Result<std::vector<RecordingFolder>> {
    auto preferences = QL_TRY(recordings::load_storage_preferences(stores));
    // An id that is absent or matches no folder clears the default; it is not an error.
    preferences.default_project_id =
        folder_id && find_folder(preferences, *folder_id) ? folder_id : std::optional<std::string>();
    QL_TRY(recordings::save_storage_preferences(stores, preferences));
    return recordings::folders_from_preferences(preferences);
  });
}

Task<Result<std::vector<RecordingFolder>>> remove_recording_folder(Call& call) {
  const auto folder_id = call.get<std::string>("folderId");
  // Checked by id up front, before the state is locked or the settings are read.
  if (folder_id == recordings::kMainRecordingsFolderId) co_return fail("The main Recordings Collection cannot be removed.");

  // The state stays locked to the end, so no recording starts into the
  // folder while its rows leave it.
  std::optional<app::SharedAppState::Locked> locked;
  // Where no shared state is registered, there is no lock to take and the removal goes on without
  // the check for a current recording.
  if (auto shared = call.app().state.try_get<app::SharedAppState>()) {
    locked = co_await shared->try_lock_for(call.app().runtime.clock(), recording_flows::kStatusLockWait);
    if (!locked) co_return fail("Timeout waiting for state lock");
    if (co_await (*locked)->current_recording_id->get())
      co_return fail("Stop the current recording before removing a local Collection.");
  }

  SettingsStores& stores = call.app().settings;
  auto preferences = co_await blocking(call, [&stores] { return recordings::load_storage_preferences(stores); });
  if (!preferences) co_return std::unexpected(preferences.error());
  if (!find_folder(*preferences, folder_id))
    co_return fail("Local Collection not found. The main Recordings Collection cannot be removed.");
  // The rows leave the folder before it leaves the preferences. If the save below fails, the
  // folder is still listed, so a retry passes the lookup above and detaches whatever is left. In
  // the reverse order a failure would leave rows naming a folder that no longer exists.
  auto detached = co_await db::detach_folder_recordings(folders_db(call), folder_id);
  if (!detached) co_return std::unexpected(detached.error());

  std::erase_if(preferences->projects, [&](const recordings::RecordingProject& p) { return p.id == folder_id; });
  // A default must not name the folder just removed; a default on another folder is kept.
  if (preferences->default_project_id == folder_id) preferences->default_project_id.reset();
  auto saved = co_await blocking(
      call, [&stores, &preferences] { return recordings::save_storage_preferences(stores, *preferences); });
  if (!saved)
    co_return fail(fmt::format(
        "Recordings are safe in the main view, but Collection settings could not be saved. Retry removal: {}",
        saved.error().message));
  co_return recordings::folders_from_preferences(*preferences);
}

Task<Result<db::Recording>> move_recording_to_folder(Call& call) {
  const auto recording_id = call.get<std::string>("recordingId");
  const auto folder_id = call.get_optional<std::string>("folderId");
  db::Database& database = folders_db(call);
  auto loaded = co_await db::get_recording(database, recording_id);
  if (!loaded) co_return std::unexpected(loaded.error());
  if (!*loaded) co_return fail(fmt::format("Recording {} not found", recording_id));
  // Moving the folder a recording is being written into would split it.
  if (auto busy = co_await refuse_recording_in_use(call, recording_id, "moving"); !busy)
    co_return std::unexpected(busy.error());
  db::Recording row = std::move(**loaded);

  struct Moved {
    fs::path source;
    fs::path target;
    bool moved = false;
    std::optional<std::string> folder;
    std::vector<fs::path> roots;
  };
  SettingsStores& stores = call.app().settings;
  // Works out the whole move before the journal is written. The lambda takes `row` and the
  // settings by reference, which holds because it is awaited here.
  auto move = co_await blocking(call, [&stores, &row, folder_id]() -> Result<Moved> {
    const auto preferences = QL_TRY(recordings::load_storage_preferences(stores));
    Moved m;
    // A folder id that is absent or unknown leaves `folder` empty; the row's folder id is then
    // cleared below and the recording belongs to no folder.
    if (folder_id && find_folder(preferences, *folder_id)) m.folder = folder_id;
    m.source = QL_TRY(recordings::resolve_recording_dir(folder_fields(row)));
    m.target = QL_TRY(recordings::recording_dir_for_project(stores, m.folder, row.id));
    m.roots = QL_TRY(recordings::recording_roots(stores));
    // When both paths are the same folder, the journal and the file move are skipped and only the
    // row is updated.
    m.moved = !recordings::same_path(m.source, m.target);
    if (m.moved && something_at(m.target)) {
      QL_TRY(recognise_own_files_at_target({row, m.source, m.target, true}, m.roots,
                                           "A recording already exists at the target folder"));
      m.moved = false;  // already there
    }
    return m;
  });
  if (!move) co_return std::unexpected(move.error());

  std::optional<fs::path> journal;
  if (move->moved) {
    // The entry carries the old and the new folder id beside the two paths. The second part stays
    // empty because this command does not change the preferences.
    auto written = co_await journal_moves(call, {{{row.id, move->source, move->target, row.folder_id, move->folder}},
                                                 std::nullopt});
    if (!written) co_return std::unexpected(written.error());
    journal = std::move(*written);
    auto moved = co_await blocking(call, [&move] {
      return recordings::move_recording_dir(move->source, move->target, move->roots);
    });
    // The row has not been written yet and still names the source, so the journal is dropped and
    // the move's own error is replied.
    if (!moved) {
      co_await end_journal(call, std::move(journal));
      co_return std::unexpected(moved.error());
    }
  }

  db::Recording updated = moved_row(row, move->target, call.app().runtime.clock());
  updated.folder_id = move->folder;
  auto written = co_await db::update_recording(database, updated);
  if (!written) {
    // The helper gives back the text to report. Text equal to the database error means nothing
    // remains to be settled; any other text means the files could not go back, and that difference
    // decides below whether the journal is kept.
    const std::string error = co_await blocking(call, [&move, error = written.error().message] {
      return recordings::rollback_after_metadata_failure(move->moved, move->source, move->target, error,
                                                         move->roots);
    });
    // When the files could not go back, the journal stays for the next
    // start, which points the row at them.
    if (error == written.error().message) co_await end_journal(call, std::move(journal));
    co_return fail(error);
  }
  // Files and row agree now. If nothing was moved, there is no journal and this returns at once.
  co_await end_journal(call, std::move(journal));
  co_return updated;
}

// Changes are made on a loaded copy of the preferences and saved at the end of one of three paths:
// the location is unchanged, the location is new but the recordings stay, or the recordings move
// along. Only the last one uses the journal and needs undoing when a step fails.
Task<Result<std::vector<RecordingFolder>>> update_recording_folder(Call& call) {
  const auto folder_id = call.get<std::string>("folderId");
  auto input = json::from_value<recordings::UpdateRecordingFolderInput>(*call.json("input"));
  if (!input) co_return std::unexpected(input.error());
  SettingsStores& stores = call.app().settings;

  auto preferences = co_await blocking(call, [&stores] { return recordings::load_storage_preferences(stores); });
  if (!preferences) co_return std::unexpected(preferences.error());
  const std::string name = trimmed(input->name);
  if (name.empty()) co_return fail("Folder name cannot be empty");
  auto folder_it = std::find_if(preferences->projects.begin(), preferences->projects.end(),
                                [&](const recordings::RecordingProject& p) { return p.id == folder_id; });
  if (folder_it == preferences->projects.end()) co_return fail("Folder not found");

  std::string location = folder_it->folder_name;
  if (input->folder_name) {
    // The check gets the folder's own id beside the full list, and its result, not the raw input,
    // becomes the location.
    auto checked = recordings::validate_folder_location(preferences->projects, folder_id, *input->folder_name);
    if (!checked) co_return std::unexpected(checked.error());
    location = std::move(*checked);
  }
  // Has to be worked out before the new location is written into the record below, or the two
  // would always be equal.
  const bool location_changed = location != folder_it->folder_name;
  folder_it->name = name;
  // An absent description empties the stored one; it does not keep the old text.
  folder_it->description = input->description ? trimmed(*input->description) : "";
  folder_it->folder_name = location;
  // Three cases: true makes this folder the default, false takes the default away only if this
  // folder holds it, and an absent flag changes nothing.
  if (input->use_as_default == true) {
    preferences->default_project_id = folder_id;
  } else if (input->use_as_default == false && preferences->default_project_id == folder_id) {
    preferences->default_project_id.reset();
  }

  // A coroutine lambda reads its captures through the closure object. Keeping the closure in a
  // named local keeps them alive across the awaits.
  auto save = [&]() -> Task<Result<void>> {
    co_return co_await blocking(call, [&stores, &preferences] {
      return recordings::save_storage_preferences(stores, *preferences);
    });
  };
  if (!location_changed) {
    if (auto saved = co_await save(); !saved) co_return std::unexpected(saved.error());
    co_return recordings::folders_from_preferences(*preferences);
  }
  // The directory exists before the preferences name it; if it cannot be made, the saved record
  // stays as it was.
  auto created = co_await blocking(call, [&stores, &location] {
    return recordings::create_folder_directory(stores, location);
  });
  if (!created) co_return std::unexpected(created.error());
  // The recordings are left where they are, and their rows keep the folder paths they already
  // hold.
  if (input->move_existing_recordings != true) {
    if (auto saved = co_await save(); !saved) co_return std::unexpected(saved.error());
    co_return recordings::folders_from_preferences(*preferences);
  }

  db::Database& database = folders_db(call);
  auto rows = co_await db::list_folder_recordings(database, folder_id);
  if (!rows) co_return std::unexpected(rows.error());
  // Every recording is checked before the plan is made, so one in use stops the command while all
  // files are still in place.
  for (const auto& row : *rows) {
    if (auto busy = co_await refuse_recording_in_use(call, row.id, "moving"); !busy)
      co_return std::unexpected(busy.error());
  }

  // The whole plan is checked before anything moves.
  struct Plan {
    std::vector<FolderMove> moves;
    std::vector<fs::path> roots;
  };
  auto plan = co_await blocking(call, [&stores, &rows, &location]() -> Result<Plan> {
    Plan p;
    p.roots = QL_TRY(recordings::recording_roots(stores));
    for (const auto& row : *rows) {
      FolderMove m{row, QL_TRY(recordings::resolve_recording_dir(folder_fields(row))),
                   QL_TRY(recordings::folder_recording_dir(stores, location, row.id))};
      // Rows whose files are already in the right folder stay in the plan. They need no file move
      // and no journal entry, but are rewritten like the others.
      m.moved = !recordings::same_path(m.source, m.target);
      if (m.moved && something_at(m.target)) {
        // One target taken by something else refuses the whole plan, and the message names the
        // recording by its title.
        QL_TRY(recognise_own_files_at_target(
            m, p.roots, fmt::format("A recording already exists at the new location for {}", row.title)));
        m.moved = false;  // already there
      }
      p.moves.push_back(std::move(m));
    }
    return p;
  });
  if (!plan) co_return std::unexpected(plan.error());

  recordings::RecordingMovesJournal planned;
  // The journal also carries the new preferences, since they are saved only after the last
  // recording has moved.
  planned.preferences = *preferences;
  // Old and new folder id are the same here: the folder keeps its id and only its directory
  // changes.
  for (const auto& m : plan->moves)
    if (m.moved) planned.moves.push_back({m.row.id, m.source, m.target, m.row.folder_id, m.row.folder_id});
  auto journal = co_await journal_moves(call, std::move(planned));
  if (!journal) co_return std::unexpected(journal.error());

  std::vector<FolderMove> completed;
  std::optional<std::string> failure;
  bool consistent = true;
  for (auto& m : plan->moves) {
    if (m.moved) {
      auto moved = co_await blocking(call, [&m, &plan] {
        return recordings::move_recording_dir(m.source, m.target, plan->roots);
      });
      // Ends the loop with this recording not in `completed`. Those before it are undone below.
      if (!moved) {
        failure = moved.error().message;
        break;
      }
    }
    // Runs for entries without a file move too, so each row gets the target folder and the media
    // paths found there.
    auto written = co_await db::update_recording(database, moved_row(m.row, m.target, call.app().runtime.clock()));
    if (!written) {
      // This recording is not in `completed` yet, so its files are put back here and not by the
      // later rollback.
      failure = co_await blocking(call, [&m, &plan, error = written.error().message] {
        return recordings::rollback_after_metadata_failure(m.moved, m.source, m.target, error, plan->roots);
      });
      // Unchanged text means the files are back where the row names them. Anything else keeps the
      // journal for the next start.
      consistent = *failure == written.error().message;
      break;
    }
    // Added only once files and row are both done, so the rollback can rely on having both to
    // undo.
    completed.push_back(m);
  }
  if (!failure) {
    // Saved last, so the preferences name the new location only when every row does. A failed save
    // undoes all the moves.
    auto saved = co_await save();
    if (saved) {
      co_await end_journal(call, std::move(*journal));
      co_return recordings::folders_from_preferences(*preferences);
    }
    failure = saved.error().message;
  }
  // Example: A and B are done and C fails. C was dealt with in the loop, and this call then
  // restores B and after it A.
  auto undone = co_await rollback_completed_moves(call, completed, plan->roots, std::move(*failure));
  // Rows that could not be made to name their files again are settled from
  // the journal at the next start.
  if (consistent && undone.consistent) co_await end_journal(call, std::move(*journal));
  co_return fail(std::move(undone.error));
}

Task<Result<void>> open_recordings_folder(Call& call) {
  SettingsStores& stores = call.app().settings;
  auto root = co_await blocking(call, [&stores]() -> Result<fs::path> {
    fs::path dir = QL_TRY(recordings::ensure_recordings_root(stores));
    std::error_code ec;
    // A folder that already exists is no error; a missing one is made, so there is something to
    // open.
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    return dir;
  });
  if (!root) co_return std::unexpected(root.error());
  auto opener = call.app().state.try_get<platform::Opener>();
  if (!opener) co_return fail("Failed to open recordings folder: No file manager is available");
  auto opened = opener->open_folder(fs::path(recordings::path_text(*root)));
  if (!opened) co_return fail(fmt::format("Failed to open recordings folder: {}", opened.error().message));
  co_return Result<void>{};
}

Task<Result<void>> reveal_local_collection_folder(Call& call) {
  SettingsStores& stores = call.app().settings;
  auto folder = co_await blocking(call, [&stores, folder_id = call.get<std::string>("folderId")]() -> Result<fs::path> {
    const fs::path root = QL_TRY(recordings::ensure_recordings_root(stores));
    // The main collection stands for the root itself and is answered before the lookup among the
    // folders.
    if (folder_id == recordings::kMainRecordingsFolderId) return root;
    // The page names the Collection, never a path: the folder is the one the
    // library keeps for it, and it must still lie under the recordings root.
    const StoragePreferences preferences = QL_TRY(recordings::load_storage_preferences(stores));
    const recordings::RecordingProject* project = find_folder(preferences, folder_id);
    if (!project) return fail("This Collection no longer exists.");
    auto dir = recordings::project_folder_under_root(root, project->folder_name);
    if (!dir)
      return fail(fmt::format("The folder of {} leads outside the recordings folder, so it is not opened.",
                              project->name));
    std::error_code ec;
    // A missing folder is reported, not created, unlike the root in open_recordings_folder. A file
    // in its place or an unreadable status gives the same answer.
    if (!fs::is_directory(*dir, ec))
      return fail(fmt::format("The folder of {} is missing. It may have been moved or deleted.", project->name));
    return *dir;
  });
  if (!folder) co_return std::unexpected(folder.error());
  // Looked up only after the folder is settled, so a problem with the folder is reported ahead of
  // a missing file manager.
  auto opener = call.app().state.try_get<platform::Opener>();
  if (!opener) co_return fail("Failed to open the Collection's folder: No file manager is available");
  auto opened = opener->open_folder(fs::path(recordings::path_text(*folder)));
  if (!opened) co_return fail(fmt::format("Failed to open the Collection's folder: {}", opened.error().message));
  co_return Result<void>{};
}

Task<Result<std::vector<recordings::Template>>> get_templates(Call& call) {
  co_return co_await blocking(call, [] { return recordings::load_local_templates(); });
}

Task<Result<void>> save_template(Call& call) {
  auto added = json::from_value<recordings::Template>(*call.json("template"));
  // A template that cannot be parsed ends the command before the store is touched.
  if (!added) co_return std::unexpected(added.error());
  co_return co_await blocking(call, [added = std::move(*added)] { return recordings::save_template(added); });
}

Task<Result<void>> delete_template(Call& call) {
  // The id is read from the call while the closure is built, so the work holds its own copy.
  co_return co_await blocking(call, [id = call.get<std::string>("templateId")] {
    return recordings::delete_template(id);
  });
}

}  // namespace ql::commands::bodies
