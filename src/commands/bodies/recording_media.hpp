#pragma once
// Bodies of the commands that hand the front end a local recording's media:
// whether its audio is ready, its folder, its audio bytes, its transcript
// text, and the paths of its audio, screen video, camera video and primary
// medium. Each takes the database as its managed state "db" (declared
// first, so a closed database fails before "recordingId" is read). Every
// media path replied has been granted to the web view's playback scope
// (the managed recordings::MediaPlaybackScope) and lies inside a recordings
// root; the folder path of get_recording_path is not granted.

#include "core/nlohmann.hpp"

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// True when the recording's folder holds an audio file by one of the audio
// file names; the folder lookup's error ("Recording {} not found", ...).
Task<Result<bool>> check_recording_ready(Call& call);
// The recording's folder as text; "Recording {} not found" also when the
// folder does not exist.
Task<Result<std::string>> get_recording_path(Call& call);
// The audio file's bytes as an array of numbers, or null without one;
// refused above recordings::kAudioBytesReplyLimit.
Task<Result<JsonText>> get_recording_audio_bytes(Call& call);
// The row's transcript column, or null (also for a missing row or a
// database error).
Task<std::optional<std::string>> get_recording_transcript(Call& call);
// A media path or null.
Task<Result<std::optional<std::string>>> get_recording_audio_path(Call& call);
Task<Result<std::optional<std::string>>> get_recording_video_path(Call& call);
Task<Result<std::optional<std::string>>> get_recording_camera_video_path(Call& call);
Task<Result<std::optional<std::string>>> get_recording_primary_media_path(Call& call);
// The still of a screen recording's video for its row in the recordings
// list: a JPEG data URL, null when the recording has no video.
Task<Result<std::optional<std::string>>> get_recording_video_still(Call& call);

// "sessionId": true when the recording's folder holds an audio file.
Task<Result<bool>> audio_exist(Call& call);

}  // namespace ql::commands::bodies
