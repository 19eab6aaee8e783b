#pragma once
// Where a local recording's media is, for playback: its audio file, its
// screen video, its camera video and its primary medium. Each lookup tries
// the path stored in the recording's row first, then searches the
// recording's folder by the media file names; every path it returns has
// been granted to the web view (media_playback.hpp). The video lookup also
// stores a path it had to search for, so the next call finds it at once.
//
// The lookups keep no state and hold no lock; several may run at once for
// one recording. The file-system checks run on the calling task.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "recordings/media_playback.hpp"

namespace ql::recordings {

// The fields of a recording's row the lookups read.
struct MediaRow {
  std::string id;
  std::optional<std::string> storage_dir;
  std::optional<std::string> audio_path;
  std::optional<std::string> video_path;
  std::string capture_mode = "audio";
};

// The recording rows, as the database serves them (db/recording_media_rows
// gives the real one; tests give fakes). The callables must outlive the
// tasks they return.
struct MediaRows {
  // The row with the id; none when no row has it; an error carrying the
  // database's text when the read fails.
  std::function<Task<Result<std::optional<MediaRow>>>(std::string id)> load;
  // Sets the row's video_path and no other column.
  std::function<Task<Result<void>>(std::string id, std::string video_path)> store_video_path;
};

// What a lookup needs: the rows, the web view's scope (null: nothing can be
// granted) and the recordings roots a granted file must lie in.
struct MediaAccess {
  MediaRows rows;
  std::shared_ptr<MediaPlaybackScope> scope;
  std::vector<std::filesystem::path> roots;
};

// The audio file's path: the stored audio_path when it exists, else the
// audio file found in the recording's folder; none when there is none (a
// database error, a missing row or a folder that cannot be resolved count as
// none). The error is the grant's refusal. Never changes the row.
Task<Result<std::optional<std::string>>> lookup_recording_audio_path(const MediaAccess& access, std::string id);

// The same for the screen video (video_path, then the screen capture file
// names). A file found by the folder search whose path differs from the
// stored video_path is written to the row; a failure of that write is
// ignored.
Task<Result<std::optional<std::string>>> lookup_recording_video_path(const MediaAccess& access, std::string id);

// The camera video found in the recording's folder (no stored column), or
// none; the error is the grant's refusal. Logs nothing.
Task<Result<std::optional<std::string>>> lookup_recording_camera_video_path(const MediaAccess& access,
                                                                            std::string id);

// How long the primary medium of a screen recording is waited for, and how
// often it is looked for meanwhile: the screen recorder finishes its file
// after the recording has stopped.
inline constexpr Duration kScreenMediaWait = std::chrono::seconds(610);
inline constexpr Duration kScreenMediaRetry = std::chrono::milliseconds(500);

// The medium to play: for a screen recording (capture_mode exactly
// "screen") the screen video, looked for every kScreenMediaRetry until
// kScreenMediaWait has passed (then none); for anything else the audio, with
// one video lookup first when the row could not be read. Waits on `clock`'s
// timers, holding no thread between attempts.
Task<Result<std::optional<std::string>>> lookup_recording_primary_media_path(const MediaAccess& access, Clock& clock,
                                                                             std::string id);

}  // namespace ql::recordings
