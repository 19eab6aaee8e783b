// Finds recordings whose folder is gone from where their row points, and rewrites the row for the
// folder's new place. relocate_missing_recording_folders works in three stages: one database job
// reads the rows, one blocking job tests the folders and searches the roots through a
// RecordingDirIndex, then each row that was found gets its own small update. A row can change
// between the first stage and the last, so the update compares the old paths again.
// point_recording_at_folder is the unconditional form, for a caller that already knows the folder.
#define QL_LOG_TARGET "quillory_recorder_lib::db::storage_paths"
#include "db/recording_relocation.hpp"

#include <system_error>

#include "core/logger.hpp"
#include "db/sqlite.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::db {

namespace fs = std::filesystem;

namespace {

struct LocatedRow {
  std::string id;
  std::optional<std::string> storage_dir;
  std::optional<std::string> audio_path;
  std::optional<std::string> video_path;
};

bool blank(const std::optional<std::string>& text) {
  return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

// symlink_status looks at the entry itself, so a link to a directory gives false. An entry that
// cannot be examined gives false too.
bool is_real_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && !ec;
}

// The media path of the moved row: the file of the same name in the new
// folder when it is there, else what the new folder holds of that kind.
std::optional<std::string> moved_media(const std::optional<std::string>& stored, const fs::path& folder,
                                       std::optional<fs::path> (*find)(const fs::path&)) {
  // A path that was null or only whitespace comes back as null, even when the new folder holds a
  // file of that kind.
  if (blank(stored)) return std::nullopt;
  const fs::path same = folder / fs::path(*stored).filename();
  if (recordings::metadata_readable(same)) return recordings::path_text(same);
  if (auto found = find(folder)) return recordings::path_text(*found);
  return std::nullopt;
}

}  // namespace

// A root that cannot be opened adds nothing, and a listing that breaks off keeps the folders seen
// so far; the other roots are still read.
RecordingDirIndex::RecordingDirIndex(std::vector<fs::path> roots) : roots_(std::move(roots)) {
  const auto each_folder = [](const fs::path& dir, auto&& visit) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return;
      if (is_real_directory(it->path())) visit(it->path());
    }
  };
  for (const auto& root : roots_) {
    std::vector<fs::path> direct;
    each_folder(root, [&](const fs::path& folder) {
      folders_[folder.filename().string()].push_back(folder);
      direct.push_back(folder);
    });
    // Runs after the root's whole first level is stored, so for the name r1 the folder root/r1
    // stands before root/project/r1 in the list. find() relies on that order.
    for (const auto& project : direct)
      each_folder(project, [&](const fs::path& folder) { folders_[folder.filename().string()].push_back(folder); });
  }
}

std::optional<fs::path> RecordingDirIndex::find(std::string_view recording_id) const {
  const auto it = folders_.find(recording_id);
  if (it == folders_.end()) return std::nullopt;
  // Several folders can share the name, for example a copy under a second root. Those that fail
  // the ownership test are passed over and the first that passes wins.
  for (const auto& folder : it->second)
    if (recordings::is_own_recording_folder(folder, recording_id, roots_)) return folder;
  return std::nullopt;
}

Task<Result<void>> point_recording_at_folder(const Database& db, std::string recording_id, fs::path folder,
                                             std::optional<std::string> folder_id) {
  co_return co_await db.run([id = std::move(recording_id), folder = std::move(folder),
                             folder_id = std::move(folder_id)](Connection& c) -> Result<void> {
    std::optional<std::string> audio, video;
    // A kind with no file leaves its optional empty, and binding that puts null over the path
    // stored before.
    if (auto found = recordings::find_recording_audio_file(folder)) audio = recordings::path_text(*found);
    if (auto found = recordings::find_screen_capture_file(folder)) video = recordings::path_text(*found);
    auto st = QL_TRY(c.prepare(
        "UPDATE recordings SET storage_dir = ?2, audio_path = ?3, video_path = ?4, folder_id = ?5 WHERE id = ?1"));
    st.bind(1, id);
    st.bind(2, recordings::path_text(folder));
    st.bind(3, audio);
    st.bind(4, video);
    st.bind(5, folder_id);
    QL_TRY(st.execute());
    return {};
  });
}

Task<Result<RelocationReport>> relocate_missing_recording_folders(SettingsStores& stores, const Database& db) {
  auto rows = co_await db.run([](Connection& c) -> Result<std::vector<LocatedRow>> {
    auto st = QL_TRY(c.prepare("SELECT id, storage_dir, audio_path, video_path FROM recordings ORDER BY id"));
    std::vector<LocatedRow> out;
    for (const auto& row : QL_TRY(st.query_all())) {
      LocatedRow r{row.text("id").value_or(""), row.text("storage_dir"), row.text("audio_path"),
                   row.text("video_path")};
      if (blank(r.storage_dir) && blank(r.audio_path) && blank(r.video_path)) continue;  // no files of its own
      out.push_back(std::move(r));
    }
    return out;
  });
  if (!rows) co_return std::unexpected(rows.error());

  struct Move {
    LocatedRow from;
    std::optional<fs::path> to;
  };
  // The job holds stores by reference, so the caller must keep it alive until this coroutine is
  // done.
  auto moves = co_await run_blocking(db.pool().runtime(), [&stores, rows = std::move(*rows)] {
    std::vector<Move> out;
    std::optional<RecordingDirIndex> index;  // built once something is missing
    for (const auto& row : rows) {
      auto folder = recordings::resolve_recording_dir({row.id, row.storage_dir, row.audio_path});
      // A folder that resolves but cannot be read counts as gone, just like a row for which no
      // folder resolves.
      if (folder && recordings::metadata_readable(*folder)) continue;
      if (!index) index.emplace(recordings::known_recording_roots(stores));
      out.push_back({row, index->find(row.id)});
    }
    return out;
  });

  RelocationReport report;
  for (const auto& move : moves) {
    if (!move.to) {
      report.missing.push_back(move.from.id);
      continue;
    }
    const fs::path& to = *move.to;
    const std::string folder_text = recordings::path_text(to);
    const auto audio = moved_media(move.from.audio_path, to, &recordings::find_recording_audio_file);
    const auto video = moved_media(move.from.video_path, to, &recordings::find_screen_capture_file);
    // The captured references point into this coroutine's frame, which lives on while the job is
    // awaited below.
    auto update = [&move, &folder_text, &audio, &video](Connection& c) -> Result<std::int64_t> {
      // Only while the row still names what was read: a move or an edit
      // that ran meanwhile wins.
      auto st = QL_TRY(c.prepare(
          "UPDATE recordings SET storage_dir = ?2, audio_path = ?3, video_path = ?4 WHERE id = ?1 AND "
          "storage_dir IS ?5 AND audio_path IS ?6 AND video_path IS ?7"));
      st.bind(1, move.from.id);
      st.bind(2, folder_text);
      st.bind(3, audio);
      st.bind(4, video);
      // IS treats two nulls as equal, where = would give null and never match. A row with a null
      // storage_dir and only an audio_path can therefore be updated too.
      st.bind(5, move.from.storage_dir);
      st.bind(6, move.from.audio_path);
      st.bind(7, move.from.video_path);
      return st.execute();
    };
    auto updated = co_await db.run(std::move(update));
    // One failed update does not end the pass: the remaining rows are still tried.
    if (!updated) {
      QL_WARN("[storage]", "Cannot point recording {} at its folder {}: {}", move.from.id, folder_text,
              updated.error().message);
      report.missing.push_back(move.from.id);
      continue;
    }
    // Such a row goes into neither list of the report.
    if (*updated == 0) continue;  // changed meanwhile
    QL_INFO("[storage]", "Found the folder of recording {} at {}", move.from.id, recordings::quoted_path(to));
    report.relocated.push_back(move.from.id);
  }
  co_return report;
}

}  // namespace ql::db
