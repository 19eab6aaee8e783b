// Turns a recording id, the storage preferences and a row's stored paths into a folder on disk,
// and decides whether a folder that already exists belongs to that recording. New locations come
// from folder_under_root, which checks each name before joining it, and the two create functions
// then make the folder. Ownership rests on the marker file first and, failing that, on the id's
// form, the folder's place and its contents. The finders at the end probe fixed file names in
// order. Nothing is cached: the functions that need preferences load them afresh on each call.
#define QL_LOG_TARGET "quillory_recorder_lib::recordings::storage_paths"
#include "recordings/recording_folders.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::recordings {

namespace fs = std::filesystem;

namespace {

// The result points into preferences.projects, so it is valid only while that object lives
// unchanged; callers keep the preferences in a local for as long as they use it.
const RecordingProject* find_project(const StoragePreferences& preferences, std::string_view id) {
  for (const auto& project : preferences.projects) {
    if (project.id == id) return &project;
  }
  return nullptr;
}

// <root>[/<project folder>]/<recording id>, with both names checked: the
// stored projects are read back without normalisation, so their folder
// names are outside input here.
Result<fs::path> folder_under_root(const StoragePreferences& preferences, const RecordingProject* project,
                                   std::string_view recording_id) {
  // The id is checked before any join, because joining an absolute path with operator/ would
  // discard the root altogether.
  QL_TRY(check_folder_name(recording_id, "recording id"));
  fs::path folder = QL_TRY(resolve_storage_root(preferences.storage_root));
  if (project) folder = QL_TRY(project_folder_under_root(folder, project->folder_name));
  return folder / recording_id;
}

// The order of names is the priority: with both mixed_audio.wav and audio.wav present,
// kAudioFileNames yields mixed_audio.wav.
std::optional<fs::path> first_existing(const fs::path& folder, std::span<const std::string_view> names) {
  for (auto name : names) {
    fs::path candidate = folder / name;
    if (metadata_readable(candidate)) return candidate;
  }
  return std::nullopt;
}

bool blank(const std::optional<std::string>& text) { return !text || ql::text::is_blank(*text); }

}  // namespace

Result<fs::path> project_folder_under_root(const fs::path& root, std::string_view folder_name) {
  QL_TRY(check_folder_name(folder_name, "project folder name"));
  fs::path folder = root / fs::path(std::string(folder_name));
  const fs::path roots[] = {root};
  // The test looks at where links lead, but the path returned is the plain join, so links in it
  // stay unresolved.
  if (!resolves_below_any(folder, roots))
    return fail(fmt::format("Refusing folder location {}: it leads outside the recordings storage root",
                            quoted_text(folder_name)));
  return folder;
}

Result<fs::path> recording_dir_for_project(SettingsStores& stores, const std::optional<std::string>& project_id,
                                           std::string_view recording_id) {
  const auto preferences = QL_TRY(load_storage_preferences(stores));
  // An id that matches no project ends as a null pointer, just like no id at all, and
  // folder_under_root then leaves out the project level.
  const RecordingProject* project = project_id ? find_project(preferences, *project_id) : nullptr;
  return folder_under_root(preferences, project, recording_id);
}

Result<fs::path> create_recording_directory(SettingsStores& stores, std::string_view recording_id) {
  const auto preferences = QL_TRY(load_storage_preferences(stores));
  const RecordingProject* project =
      preferences.default_project_id ? find_project(preferences, *preferences.default_project_id) : nullptr;
  fs::path folder = QL_TRY(folder_under_root(preferences, project, recording_id));
  std::error_code ec;
  // An existing directory is no error here, so a second call with the same id returns the same
  // folder. Callers that must know whether the folder is new need create_new_recording_directory,
  // which also writes the marker.
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create recording directory: {}", ec.message()));
  return folder;
}

Result<NewRecordingDirectory> create_new_recording_directory(SettingsStores& stores, std::string_view recording_id) {
  const auto preferences = QL_TRY(load_storage_preferences(stores));
  const RecordingProject* project =
      preferences.default_project_id ? find_project(preferences, *preferences.default_project_id) : nullptr;
  NewRecordingDirectory out{QL_TRY(folder_under_root(preferences, project, recording_id)), false};
  std::error_code ec;
  // Only the parents are made here. If this call went down to the folder itself, create_directory
  // below would find it present and created would come out false even for a new recording.
  fs::create_directories(out.path.parent_path(), ec);
  if (ec) return fail(fmt::format("Failed to create recording directory: {}", ec.message()));
  // create_directory reports an existing entry as "not created" without an
  // error: that is how two starts in one second tell their folders apart.
  out.created = fs::create_directory(out.path, ec);
  if (ec) return fail(fmt::format("Failed to create recording directory: {}", ec.message()));
  // The entry is examined without following links, so a link to a folder is logged as well. The
  // log line is the only effect; the caller just sees created as false.
  if (!out.created && !fs::is_directory(fs::symlink_status(out.path, ec)))
    QL_DEBUG("[STORAGE]", "recording folder name {} is taken by another entry", quoted_path(out.path));
  if (out.created) {
    if (auto marked = write_recording_marker(out.path, recording_id); !marked) {
      // The marker goes before the folder because fs::remove deletes a directory only when it is
      // empty. Errors of both removals are ignored, so the caller gets the reason the marker could
      // not be written.
      fs::remove(out.path / kRecordingFolderMarkerFile, ec);
      fs::remove(out.path, ec);
      return fail(fmt::format("Failed to create recording directory: {}", marked.error().message));
    }
  }
  return out;
}

// The comparison after trimming is exact: a marker text of "recording_17" plus a newline matches
// the id recording_17 but not recording_170.
bool has_recording_marker(const fs::path& folder, std::string_view recording_id) {
  auto text = read_file(folder / kRecordingFolderMarkerFile);
  return text && ql::text::trim_white_space(*text) == recording_id;
}

Result<void> write_recording_marker(const fs::path& folder, std::string_view recording_id) {
  return write_file_atomically(folder / kRecordingFolderMarkerFile, recording_id);
}

bool is_program_recording_id(std::string_view recording_id) {
  for (std::string_view prefix : {"recording_", "snippet_", "merged_", "split_before_", "split_after_"}) {
    // The size test keeps the index below in range, so a bare "recording_" is refused. Only the
    // first character after the prefix counts: "recording_1abc" passes and "recording_x" does not.
    // No prefix begins another, so the first match can decide.
    if (recording_id.size() > prefix.size() && recording_id.starts_with(prefix)) {
      const char next = recording_id[prefix.size()];
      return next >= '0' && next <= '9';
    }
  }
  return false;
}

namespace {

// Names are matched exactly, case included: "transcript.json" passes, "transcripts.json" does not.
// A new kind of file written into recording folders has to be added here, or folders without a
// marker that contain it stop counting as the recording's own.
bool is_program_file_name(std::string_view name) {
  const auto in = [&](std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  static constexpr std::string_view kOtherFiles[] = {
      kRecordingFolderMarkerFile, "mixed_audio_f32.wav", "notes.md",           "enhanced_notes.md",
      "chat_history.json",        "capture_audio.json",  "capture_failure.json"};
  if (in(kAudioFileNames) || in(kScreenCaptureFileNames) || in(kCameraCaptureFileNames) || in(kOtherFiles))
    return true;
  if (name.starts_with("transcript.")) return true;
  if (name.starts_with("summary_") && name.ends_with(".md")) return true;
  // What an atomic write killed halfway leaves beside its file.
  return is_atomic_write_temporary_name(name);
}

}  // namespace

bool holds_only_program_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code type_ec;
    // is_regular_file follows links, so a link to an ordinary file would pass without the second
    // test. The separate error code keeps these queries from overwriting the listing's own error.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) return false;
    if (!is_program_file_name(path_text(it->path().filename()))) return false;
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so a listing
  // that broke off halfway is turned into a no here.
  return !ec;
}

bool lies_where_layout_puts(const fs::path& folder, std::span<const fs::path> roots) {
  // Absolute, without "." or ".." steps or a trailing separator.
  const auto plain = [](const fs::path& path) -> std::optional<fs::path> {
    std::error_code ec;
    fs::path out = fs::absolute(path, ec).lexically_normal();
    if (ec) return std::nullopt;
    // A trailing separator leaves an empty last name: "/rec/work/" becomes "/rec/work", so that
    // parent_path below really climbs one level.
    if (out.filename().empty()) out = out.parent_path();
    return out;
  };
  const auto at = plain(folder);
  if (!at) return false;
  const fs::path parent = at->parent_path();
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    // With root /rec, /rec/recording_1 matches by its parent and /rec/work/recording_1 by its
    // grandparent, while /rec/a/b/recording_1 matches neither. The name in between is not compared
    // with the known projects.
    const auto r = plain(root);
    return r && (same_path(parent, *r) || same_path(parent.parent_path(), *r));
  });
}

bool is_own_recording_folder(const fs::path& folder, std::string_view recording_id, std::span<const fs::path> roots) {
  const auto name = last_name(folder);
  // The name is tested before the marker, so a folder copied or renamed to something else is not
  // accepted on the strength of the marker inside it.
  if (!name || *name != recording_id || !check_folder_name(recording_id, "recording id")) return false;
  // A matching marker settles the question alone; roots matter only for the fallback below, which
  // lists the folder last.
  if (has_recording_marker(folder, recording_id)) return true;
  return is_program_recording_id(recording_id) && lies_where_layout_puts(folder, roots) &&
         holds_only_program_files(folder);
}

Result<void> check_claimed_recording_dir(SettingsStores& stores, std::string_view recording_id,
                                         const std::optional<std::string>& storage_dir) {
  if (blank(storage_dir)) return {};
  const fs::path folder(*storage_dir);
  const auto refuse = [&](std::string_view why) {
    return fail(fmt::format("Recording {} cannot use {} as its folder: {}", recording_id, path_text(folder), why));
  };
  if (auto named = check_folder_name(recording_id, "recording id"); !named) return refuse(named.error().message);
  const auto preferences = QL_TRY(load_storage_preferences(stores));
  const auto roots = known_recording_roots(stores);
  bool laid_out = false;
  for (const auto& root : roots) {
    laid_out = laid_out || same_path(folder, root / recording_id);
    for (const auto& project : preferences.projects)
      laid_out = laid_out || (check_folder_name(project.folder_name, "project folder name") &&
                              same_path(folder, root / project.folder_name / recording_id));
  }
  if (!laid_out) return refuse("it is not where the recordings folder keeps that recording");
  // A folder that does not exist yet passes on its location alone. The fallback of
  // is_own_recording_folder for folders without a marker is not applied here.
  if (metadata_readable(folder) && !has_recording_marker(folder, recording_id))
    return refuse("the folder there was not made for that recording");
  return {};
}

// The precedence must stay the same as in resolve_recording_dir; otherwise the claim check would
// examine one folder while the file commands use another.
std::optional<std::string> claimed_folder_text(const RecordingFolderFields& row) {
  if (!blank(row.storage_dir)) return row.storage_dir;
  if (!blank(row.audio_path)) {
    // A bare "audio.wav" has an empty parent path and falls through to no folder.
    const fs::path parent = fs::path(*row.audio_path).parent_path();
    if (!parent.empty()) return path_text(parent);
  }
  return std::nullopt;
}

Result<void> check_claimed_recording_folder(SettingsStores& stores, const RecordingFolderFields& row) {
  return check_claimed_recording_dir(stores, row.id, claimed_folder_text(row));
}

std::optional<std::string> existing_default_project_id(SettingsStores& stores) {
  auto preferences = load_storage_preferences(stores);
  if (!preferences || !preferences->default_project_id) return std::nullopt;
  if (!find_project(*preferences, *preferences->default_project_id)) return std::nullopt;
  return preferences->default_project_id;
}

Result<fs::path> resolve_recording_dir(const RecordingFolderFields& recording) {
  // The stored folder is returned without testing that it exists or belongs to the recording;
  // check_claimed_recording_folder does that for rows from outside.
  if (!blank(recording.storage_dir)) return fs::path(*recording.storage_dir);
  if (!blank(recording.audio_path)) {
    fs::path parent = fs::path(*recording.audio_path).parent_path();
    if (!parent.empty()) return parent;
  }
  const fs::path root = QL_TRY(default_recordings_root());
  // The id becomes part of a path only in this last case, so a row with a stored folder resolves
  // even if its id is no valid folder name.
  QL_TRY(check_folder_name(recording.id, "recording id"));
  return root / recording.id;
}

std::optional<fs::path> find_recording_audio_file(const fs::path& folder) {
  return first_existing(folder, kAudioFileNames);
}

std::optional<fs::path> find_screen_capture_file(const fs::path& folder) {
  return first_existing(folder, kScreenCaptureFileNames);
}

std::optional<fs::path> find_camera_capture_file(const fs::path& folder) {
  return first_existing(folder, kCameraCaptureFileNames);
}

// Narrower than find_screen_capture_file: a screen_capture_raw.mp4 in the folder is returned only
// when it is passed in as known.
std::optional<fs::path> find_stop_video_file(const fs::path& folder, const std::optional<fs::path>& known) {
  const auto regular = [](const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  };
  for (const char* name : {"screen_capture.mp4", "screen_capture.mov"})
    if (regular(folder / name)) return folder / name;
  if (known && regular(*known)) return known;
  return std::nullopt;
}

std::optional<std::string> choose_stop_audio_path(const fs::path& folder, bool keep_audio_files, bool screen_capture,
                                                  std::string_view recording_id) {
  // A screen capture alone is enough to go on: with keep_audio_files false and screen_capture
  // true, an audio path is still returned.
  if (!keep_audio_files && !screen_capture) {
    QL_INFO("[STOP]", "keep_audio_files=false, deferring audio cleanup until post-processing for recording {}",
            recording_id);
    return std::nullopt;
  }
  if (auto found = find_recording_audio_file(folder)) {
    QL_INFO("[STOP]", "Setting audio path for recording {}: {}", recording_id, quoted_path(*found));
    return path_text(*found);
  }
  // This file may not exist yet. Its name is one of kAudioFileNames, so find_recording_audio_file
  // can find it once it is written.
  const fs::path expected = folder / "mixed_audio.wav";
  QL_INFO("[STOP]", "Audio not finalized yet for {}; recording expected path {}", recording_id,
          quoted_path(expected));
  return path_text(expected);
}

}  // namespace ql::recordings
