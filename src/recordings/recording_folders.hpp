#pragma once
// The folder of each recording and the media files inside it.
//
//   in no project: <root>/<recording id>
//   in a project:  <root>/<project folderName>/<recording id>
//
// A folder whose last name is the recording id is a per-recording folder;
// the guarded deletions rely on that. Every operation is synchronous, holds
// no lock and may run on any thread.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/settings_store.hpp"

namespace ql::recordings {

// The fields of a recording's database row that locate its folder.
struct RecordingFolderFields {
  std::string id;
  std::optional<std::string> storage_dir;  // the stored folder
  std::optional<std::string> audio_path;   // the stored audio file
};

// Media file names, first existing wins.
inline constexpr std::string_view kAudioFileNames[] = {"mixed_audio.m4a", "mixed_audio.wav", "recording.wav",
                                                       "audio.wav", "mixed_audio_f32.wav"};
inline constexpr std::string_view kScreenCaptureFileNames[] = {"screen_capture.mp4", "screen_capture.mov",
                                                               "screen_capture_raw.mp4", "recording.mp4", "final.mp4"};
inline constexpr std::string_view kCameraCaptureFileNames[] = {"camera_capture.mov", "camera_capture.mp4",
                                                               "webcam_capture.mov", "webcam_capture.mp4"};

// The folder of the project whose sub-folder of `root` is `folder_name`
// (one folder name). It must lead to a place inside the root, links
// resolved: a name taken by a symbolic link to another disk would put
// recordings where playback, which resolves links, refuses them. Error:
// "Refusing folder location "<name>": it leads outside the recordings
// storage root". Touches the file system to resolve links; creates nothing.
Result<std::filesystem::path> project_folder_under_root(const std::filesystem::path& root,
                                                        std::string_view folder_name);

// The folder a recording gets in the project `project_id` (the first project
// with exactly that id), or directly under the root when no id is given or
// no project has it. Creates nothing. The recording id and the project's
// folder name must each be a single folder name, and the project's folder
// must lead inside the root (project_folder_under_root); otherwise an error
// says so.
Result<std::filesystem::path> recording_dir_for_project(SettingsStores& stores,
                                                        const std::optional<std::string>& project_id,
                                                        std::string_view recording_id);

// Creates (with its parents) and returns the folder of a new recording, in
// the default project when one is set. "Failed to create recording
// directory: ..." when the folder cannot be created.
Result<std::filesystem::path> create_recording_directory(SettingsStores& stores, std::string_view recording_id);

// The marker a new recording's folder gets when the program makes it: a
// hidden file holding the recording id. It is what tells the program's own
// folder from any other folder that happens to carry the id's name.
inline constexpr std::string_view kRecordingFolderMarkerFile = ".quillory-recording";

// A new recording's folder, created by this call and no other: the same
// place as create_recording_directory (missing parents are created), but
// the folder itself must not exist yet. Gives the path and whether this
// call created it (false: a folder or file of that name was already there,
// and nothing was touched). A folder this call created holds the marker
// naming `recording_id` (when it cannot be written the folder is removed
// again and the call fails). Errors as create_recording_directory.
struct NewRecordingDirectory {
  std::filesystem::path path;
  bool created = false;
};
Result<NewRecordingDirectory> create_new_recording_directory(SettingsStores& stores, std::string_view recording_id);

// Whether `folder` holds the marker naming `recording_id` (its text, trimmed
// of white space). Never fails: anything unreadable is no.
bool has_recording_marker(const std::filesystem::path& folder, std::string_view recording_id);
// Writes the marker naming `recording_id` into the existing `folder`.
Result<void> write_recording_marker(const std::filesystem::path& folder, std::string_view recording_id);

// True for an id of the form the program gives its own recordings:
// "recording_", "snippet_", "merged_", "split_before_" or "split_after_"
// followed by a digit.
bool is_program_recording_id(std::string_view recording_id);

// Whether every entry of `folder` is a file the program writes into a
// recording's folder (its media, transcripts, notes, summaries, chat, status
// files and the leftovers of an interrupted atomic write); a sub-folder or
// any other file is not. An empty folder holds only the program's files.
// Never fails: an unreadable folder is no.
bool holds_only_program_files(const std::filesystem::path& folder);

// Whether `folder` is the recording's own folder, made by the program for
// it and for nothing else: its last name is the id, and either it holds the
// marker naming the id, or (folders made before there was a marker) the id
// is a program-made one, the folder lies where the layout puts it below one
// of `roots` (directly, or with one project folder between) and it holds
// only the program's files (holds_only_program_files): a user's folder that
// merely has a program-shaped name is never the recording's. Touches the
// disk to read the marker and list the folder; never fails.
bool is_own_recording_folder(const std::filesystem::path& folder, std::string_view recording_id,
                             std::span<const std::filesystem::path> roots);
// Whether `folder` lies directly below one of `roots`, or with one folder
// between (a project's). Paths are compared as written, made absolute.
bool lies_where_layout_puts(const std::filesystem::path& folder, std::span<const std::filesystem::path> roots);

// Refuses a stored folder that a row handed in from outside (the front end's
// create_recording) may not claim: one the program did not make for the
// recording. A blank or absent folder passes. Otherwise it must lie where
// the layout puts the id below a root the program knows (directly, or in
// one of the projects' folders) and, when it exists, be the recording's own
// folder: a folder that is already there must hold the marker naming the
// id, since a row from outside did not make it. Error: "Recording <id>
// cannot use <folder> as its folder: ...".
Result<void> check_claimed_recording_dir(SettingsStores& stores, std::string_view recording_id,
                                         const std::optional<std::string>& storage_dir);

// The folder a row's fields lead the file commands to, in the text the row
// stores: its stored folder, else the folder of its stored audio file; none
// when the row names neither (it then gets the default place for its id).
std::optional<std::string> claimed_folder_text(const RecordingFolderFields& row);

// check_claimed_recording_dir over the folder the row leads to
// (claimed_folder_text): what create_recording and an update_recording that
// moves a row's folder must pass.
Result<void> check_claimed_recording_folder(SettingsStores& stores, const RecordingFolderFields& row);

// The default project id of the storage preferences when it names an
// existing project; none otherwise (also when the preferences cannot be read).
std::optional<std::string> existing_default_project_id(SettingsStores& stores);

// The folder of an existing recording: its stored folder as stored; else the
// folder holding its stored audio file; else the default recordings root
// (not the configured one) joined with the id. Blank stored texts and an
// audio path without a folder part count as absent.
Result<std::filesystem::path> resolve_recording_dir(const RecordingFolderFields& recording);

// The first media file of the kind that exists in `folder` (metadata
// readable, following links; a directory counts), or nullopt. Never fails.
std::optional<std::filesystem::path> find_recording_audio_file(const std::filesystem::path& folder);
std::optional<std::filesystem::path> find_screen_capture_file(const std::filesystem::path& folder);
std::optional<std::filesystem::path> find_camera_capture_file(const std::filesystem::path& folder);

// The video a stopped recording keeps, by the stop's rule: "screen_capture.mp4",
// then "screen_capture.mov" in `folder`, then `known` (a video file known at
// stop time, returned unchanged); each only when it is a regular file (a
// directory of that name is passed over). None otherwise. Never fails.
std::optional<std::filesystem::path> find_stop_video_file(const std::filesystem::path& folder,
                                                          const std::optional<std::filesystem::path>& known);

// The audio path recorded for a recording when it stops: none (deferred to
// post-processing) when neither flag is set; else the audio file found in
// the folder, or the expected <folder>/mixed_audio.wav. Logs its choice.
std::optional<std::string> choose_stop_audio_path(const std::filesystem::path& folder, bool keep_audio_files,
                                                  bool screen_capture, std::string_view recording_id);

}  // namespace ql::recordings
