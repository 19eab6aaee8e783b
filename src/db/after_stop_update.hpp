#pragma once
// The update a recording's row gets once the recording has stopped: its end
// time, duration, audio path and video path, then "recording-video-ready"
// when a video file is there, then a checkpoint of the write-ahead log. The
// stop flow starts it and does not wait for it; it runs beside the
// recording's post-processing, which may change the audio path meanwhile
// (a compressed copy, a deferred clean-up): a path changed since this update
// read the row is left as it is.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/event_bus.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "db/time.hpp"

namespace ql::db {

// What the stop flow fixed when it handled the stop.
struct AfterStopInputs {
  std::string recording_id;
  // A video file known at stop time (the row's stored video, when that file
  // existed then).
  std::optional<std::filesystem::path> known_video_path;
  UtcTime stop_time{};
  // The row's capture_mode, as the stop flow loaded it, was exactly "screen".
  bool screen_recording = false;
  // The keep_audio_files setting as the stop flow read it.
  bool keep_audio = true;
};

// The five columns the update writes.
struct AfterStopRow {
  UtcTime visited_at{};
  std::optional<std::int64_t> duration;
  std::optional<std::string> audio_path;
  std::optional<std::string> video_path;
  UtcTime record_end{};
};

enum class AfterStopWrite { updated, audio_kept, row_gone };

// Writes `row` to recording `id` in one write transaction. The audio path
// is written only while the row still holds `audio_as_read` (the value the
// update's decision was based on); otherwise the newer stored path stays
// (audio_kept). row_gone when no row has the id (nothing written).
Result<AfterStopWrite> write_after_stop_row(Connection& c, const std::string& id,
                                            const std::optional<std::string>& audio_as_read, const AfterStopRow& row);

// Runs the update once; nothing is retried. A row that cannot be read or is
// gone ends it silently. The end time is the stop time for a screen
// recording and the time the update runs otherwise; the duration is the
// whole seconds from record_start to the end time (0 when the start lies
// after the end; NULL without record_start). The media paths come from the
// recording's folder (choose_stop_audio_path, find_stop_video_file, then the
// screen capture names); a recording whose folder cannot be determined as
// an absolute path keeps its stored paths. "recording-video-ready" (the id
// as payload) is sent on `events` only after a successful update that found
// a video. Uses the database's clock for "now".
Task<void> update_recording_after_stop(const Database& db, EventBus& events, AfterStopInputs inputs);

}  // namespace ql::db
