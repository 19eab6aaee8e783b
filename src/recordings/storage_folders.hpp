#pragma once
// The recording folders ("local Collections") as the front end sees them,
// the storage-usage walk of the recordings root, and the file-system steps
// that moving recordings between folders is made of: a guarded directory
// move with a verified copy fallback, the recursive copy, a folder's
// directory, unique folder slugs and location checks.
//
// Every operation is synchronous, does its file work on the calling thread,
// holds no lock and keeps no state: callers run them on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::recordings {

// The folder id that stands for the main collection.
inline constexpr std::string_view kMainRecordingsFolderId = "__main_recordings__";

struct RecordingFolder {
  std::string id;
  std::string name;
  std::string description;
  std::string folder_name;  // "folderName"
  bool is_default = false;  // "isDefault"
  bool operator==(const RecordingFolder&) const = default;
};
inline auto json_declaration(std::type_identity<RecordingFolder>) {
  using namespace ql::json::decl;
  using R = RecordingFolder;
  return record<R>("RecordingFolder", field("id", &R::id), field("name", &R::name),
                   field("description", &R::description), field("folderName", &R::folder_name),
                   field("isDefault", &R::is_default));
}

struct RecordingsStorageInfo {
  std::uint64_t total_bytes = 0;
  std::string total_formatted;
  std::uint64_t audio_bytes = 0;
  std::string audio_formatted;
  std::uint64_t recording_count = 0;
  bool operator==(const RecordingsStorageInfo&) const = default;
};
inline auto json_declaration(std::type_identity<RecordingsStorageInfo>) {
  using namespace ql::json::decl;
  using R = RecordingsStorageInfo;
  return record<R>("RecordingsStorageInfo", field("total_bytes", &R::total_bytes),
                   field("total_formatted", &R::total_formatted), field("audio_bytes", &R::audio_bytes),
                   field("audio_formatted", &R::audio_formatted), field("recording_count", &R::recording_count));
}

// "512 B", "1 KB", "1.5 MB", "1.00 GB": steps of 1024, no decimals for KB,
// one for MB, two for GB.
std::string format_storage_size(std::uint64_t bytes);

// True when `name` is `prefix` followed by 8 ASCII digits, "_" and 6 ASCII
// digits (recording_20240131_094512).
bool is_recording_dir_name(std::string_view name, std::string_view prefix);

// True for the folder name of a recording a merge or a split makes:
// "merged_", "split_before_" or "split_after_", then 8 ASCII digits, "_"
// and 15 ASCII digits (the time to the nanosecond).
bool is_edit_recording_dir_name(std::string_view name);

struct StorageUsage {
  std::uint64_t total = 0;
  std::uint64_t audio = 0;  // files with an audio extension
  std::uint64_t count = 0;  // directories named like recordings, at any depth
  bool operator==(const StorageUsage&) const = default;
};
// Sums the regular files below `dir`. Links are not followed (a link to a
// folder counts as nothing), so the walk ends even when a link leads back
// into the tree. Unreadable entries are skipped; never fails.
StorageUsage measure_storage_dir(const std::filesystem::path& dir);

// The storage summary of the root in effect (created when missing) and of
// the recordings' own folders (is_own_recording_folder) the program left
// under the other roots it knows: below one directly or in a project's
// folder, and not inside the root in effect.
Result<RecordingsStorageInfo> recordings_storage_info(SettingsStores& stores);

// One record per folder, in stored order.
std::vector<RecordingFolder> folders_from_preferences(const StoragePreferences& preferences);

// The slug of `text`, made free of every folder's folderName and id by a
// "-2", "-3", ... suffix. Empty when the text slugifies to nothing.
std::string unique_folder_slug(const std::vector<RecordingProject>& folders, std::string_view text);

// The slug of `requested`: "Folder location cannot be empty", or "Another
// folder already uses that location" when a folder other than `folder_id`
// has it as its folderName.
Result<std::string> validate_folder_location(const std::vector<RecordingProject>& folders,
                                             std::string_view folder_id, std::string_view requested);

// Creates <root>/<folder name> with its parents ("Failed to create folder
// directory: ..."). The name must be one path component whose folder leads
// inside the root (project_folder_under_root).
Result<void> create_folder_directory(SettingsStores& stores, std::string_view folder_name);

// <root>/<folder name>/<recording id>; both names must be one component,
// and the folder must lead inside the root (project_folder_under_root).
Result<std::filesystem::path> folder_recording_dir(SettingsStores& stores, std::string_view folder_name,
                                                   std::string_view recording_id);

// The roots a recording directory may be moved from or to: the root in
// effect (created when missing) and every other root the program kept
// recordings under (known_recording_roots).
Result<std::vector<std::filesystem::path>> recording_roots(SettingsStores& stores);

// Moves one recording's directory. Nothing happens when the paths are
// equal. Refused, touching nothing, when the source is not a per-recording
// folder (its name differs from the target's, or it does not lie strictly
// below one of `roots`), when the target does not lead below a root (links
// resolved, as playback judges it: resolves_below_any), or when
// the target lies inside the source. The rename is tried first; only when
// it fails because the paths are on different file systems is the tree
// copied beside the target (staging_dir_for), the copy compared with the
// source (every file present with the same size) and renamed into place,
// and the source then removed; a failed copy is removed again. Any other
// rename failure is "Failed to move recording directory: ...", nothing
// copied.
Result<void> move_recording_dir(const std::filesystem::path& source, const std::filesystem::path& target,
                                std::span<const std::filesystem::path> roots, const Renamer& rename = {});

// Copies a tree, stopping at the first error. Links are copied as files
// (what they point to), never followed as directories.
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// The error of a recording update that failed after its directory moved:
// the directory is moved back first. `database_error` alone when nothing
// moved or the move back worked; otherwise both texts.
std::string rollback_after_metadata_failure(bool moved, const std::filesystem::path& source,
                                            const std::filesystem::path& target, const std::string& database_error,
                                            std::span<const std::filesystem::path> roots, const Renamer& rename = {});

}  // namespace ql::recordings

QL_JSON_EXTERN_RECORD(ql::recordings::RecordingFolder);
QL_JSON_EXTERN_RECORD(ql::recordings::RecordingsStorageInfo);
