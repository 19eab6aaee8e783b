#pragma once
// Recordings whose folder is no longer where their row says: the user moved
// the recordings folder (or a project's folder) and pointed the program at
// the new place. Rows keep absolute paths, so such a recording has no audio
// and no transcript until its row names the folder again. A recording's
// folder carries its id as its name, so it can be found again under the
// roots the program knows.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"

namespace ql::db {

// Where recordings' folders may lie below `roots`: every folder directly
// under a root or one folder deeper (a project, whatever it is called now),
// by name, roots in order and the shallower first. Links are not followed.
// Blocking; never fails.
class RecordingDirIndex {
 public:
  explicit RecordingDirIndex(std::vector<std::filesystem::path> roots);
  // The first indexed folder named `recording_id` that is the recording's
  // own (recordings::is_own_recording_folder over the roots).
  std::optional<std::filesystem::path> find(std::string_view recording_id) const;

 private:
  std::vector<std::filesystem::path> roots_;
  std::map<std::string, std::vector<std::filesystem::path>, std::less<>> folders_;
};

// Points the row of `recording_id` at `folder`: its stored folder, the
// audio and screen capture the folder holds (none when it holds none) and
// its collection `folder_id`. A missing row changes nothing.
Task<Result<void>> point_recording_at_folder(const Database& db, std::string recording_id,
                                             std::filesystem::path folder, std::optional<std::string> folder_id);

struct RelocationReport {
  std::vector<std::string> relocated;  // rows that name their folder again
  std::vector<std::string> missing;    // rows whose folder is nowhere to be found
};

// Every row that names files of its own (a stored folder, audio or video
// path) but whose folder (recordings::resolve_recording_dir) is gone is
// looked for under recordings::known_recording_roots: when found, its
// stored folder, audio path and video path are rewritten for the new
// folder (the same file names when they are there, else the media found
// there; a path the row did not have stays absent), only while the row
// still names the old folder. Logs each recording it relocates; the error
// is the database's (a failed row update is logged and the row counted
// missing).
Task<Result<RelocationReport>> relocate_missing_recording_folders(SettingsStores& stores, const Database& db);

}  // namespace ql::db
