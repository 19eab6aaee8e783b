#pragma once
// Guarded removal of a recording's files. A wrong or stale path must never
// remove anything outside that recording:
//  - delete_recording_storage removes what belongs to a recording deleted
//    from the library (its per-recording folder, else its audio file);
//  - the local media purge removes only the media files of a recording that
//    stays in the library, after building a checked plan; any doubt about a
//    path fails the whole operation before anything is deleted.
// No locks and no state between calls; everything runs in the calling thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/settings_store.hpp"

namespace ql::recordings {

// Extension classes (ASCII case-insensitive).
bool is_audio_media_path(const std::filesystem::path& path);  // wav mp3 m4a aac
bool is_local_media_path(const std::filesystem::path& path);  // + ogg oga mp4 mov m4v flac webm

// The roots under which a recording folder may be removed: every root the
// program kept recordings under (known_recording_roots: the configured one,
// the default one, where rows without a stored folder resolve, and the
// earlier ones). Roots that cannot be determined are left out.
std::vector<std::filesystem::path> deletable_storage_roots(SettingsStores& stores);

// What deleting a recording from the library does to its files, decided
// before its row goes.
struct RecordingFilesDeletion {
  enum class Kind {
    nothing,     // the folder is gone (or unreadable): nothing to delete
    folder,      // the recording's own folder, whole
    audio_file,  // a folder not named by the id: its audio file alone
    kept,        // a folder named by the id that the program did not make for it: nothing
    refused,     // the recording's own folder cannot be deleted: keep the row
  };
  Kind kind = Kind::nothing;
  std::string reason;  // refused: why, as the user reads it
};

// The plan for a deleted recording's files. A folder whose metadata cannot
// be read needs nothing. The recording's own folder (is_own_recording_folder
// over `roots`) is removed whole when it lies strictly below one of `roots`
// with no symbolic link on the way; otherwise the deletion is refused, as
// is that of a folder named by a program-made id that lies under none of
// the roots (it was made under a root the program no longer knows): the
// row must not go while its audio stays. Any other folder named by the id
// (one where the layout puts it that holds the user's files included) is
// not the recording's and keeps everything; a folder of another name
// loses only the recording's audio file. An id that is not a single folder
// name gives a folder plan that removes nothing.
RecordingFilesDeletion plan_recording_files_deletion(std::span<const std::filesystem::path> roots,
                                                     const std::filesystem::path& folder,
                                                     std::string_view recording_id);

// Carries out the plan once the row is gone; never fails, only logs. The
// folder plan removes the folder (as remove_tree_under_roots); the audio
// plan deletes the audio-class file `audio_path` when it is a regular file
// (not a link) below one of `roots`, and says the folder stays.
void delete_recording_files(std::span<const std::filesystem::path> roots, const RecordingFilesDeletion& plan,
                            const std::filesystem::path& folder, std::string_view recording_id,
                            const std::optional<std::filesystem::path>& audio_path);

// Both steps at once, a refusal logged instead of returned.
void delete_recording_storage(std::span<const std::filesystem::path> roots, const std::filesystem::path& folder,
                              std::string_view recording_id, const std::optional<std::filesystem::path>& audio_path);

struct MediaPurgeRequest {
  std::filesystem::path storage_root;      // the recordings root in effect
  std::filesystem::path recording_folder;  // from resolve_recording_dir
  std::string recording_id;
  std::optional<std::filesystem::path> audio_path;  // the row's recorded paths
  std::optional<std::filesystem::path> video_path;
};

// The checked set of files the purge would delete (each path once), or the
// refusal text. Deletes nothing.
Result<std::vector<std::filesystem::path>> plan_local_media_purge(const MediaPurgeRequest& request);

// True when the local media is complete: the plan is not empty and every
// recorded media path given exists as a regular file (not a link).
Result<bool> verify_local_media_purge(const MediaPurgeRequest& request);

// Deletes the planned files; files gone meanwhile are skipped and not
// counted. The first other failure stops with its text (files already
// deleted stay deleted). Returns the number deleted.
Result<std::size_t> purge_local_media(const MediaPurgeRequest& request);

}  // namespace ql::recordings
