#pragma once
// The one routine that finds a recording's folder from its id, so every
// command agrees on the folder and on the error texts, and the choice of the
// WAV file inside it for the commands that work on WAV audio only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::recordings {

// Loads the folder fields of the recording row with the given id: nullopt
// when no row has it, an error carrying the database's text when the load
// fails. The database supplies the real one; tests supply a fake. The
// callable must outlive the tasks it returns.
using RecordingFolderLoader =
    std::function<Task<Result<std::optional<RecordingFolderFields>>>(std::string recording_id)>;

// The folder of the recording `recording_id`, as resolve_recording_dir gives
// it. Errors: "Failed to load recording: <database error>", "Recording <id>
// not found", or resolve_recording_dir's error unchanged.
Task<Result<std::filesystem::path>> recording_dir_for_id(const RecordingFolderLoader& load, std::string recording_id);

// The WAV file to use in a recording folder: "mixed_audio.wav", else
// "mixed_audio_f32.wav", else the audio file find_recording_audio_file picks
// when its extension is exactly "wav". A missing or unreadable folder gives
// none. Never fails.
std::optional<std::filesystem::path> find_recording_wav_file(const std::filesystem::path& folder);

}  // namespace ql::recordings
