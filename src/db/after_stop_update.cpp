/*
 * Completes a recording's row once it has stopped: end time, duration and the media files found on
 * disk. The row is read first, the folder is searched without a transaction open, and a short
 * write transaction then compares the audio path with the one read at the start, so that a change
 * made in between survives. The video event and the WAL checkpoint follow only after a successful
 * write.
 */
#include "db/after_stop_update.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>

#include "core/logger.hpp"
#include "db/recording_queries.hpp"
#include "db/transaction.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::db {

namespace fs = std::filesystem;

// `audio_as_read` must be the path loaded before the file search, not a fresh one, or a change
// made meanwhile would go unnoticed. Reading and updating in one transaction ties the comparison
// to the value being replaced.
Result<AfterStopWrite> write_after_stop_row(Connection& c, const std::string& id,
                                            const std::optional<std::string>& audio_as_read,
                                            const AfterStopRow& update) {
  // Post-processing may have set the audio path since it was read (a
  // compressed copy, a deferred clean-up): its path is the newer one.
  return in_write_transaction(c, [&](Connection& tx) -> Result<AfterStopWrite> {
    std::optional<std::string> current_audio;
    {
      auto st = QL_TRY(tx.prepare("SELECT audio_path FROM recordings WHERE id = ?1"));
      st.bind(1, id);
      if (!QL_TRY(st.step())) return AfterStopWrite::row_gone;
      current_audio = st.row().text("audio_path");
    }
    // Read as a.wav and now a.mp3: a.mp3 stays. Two absent paths count as equal, so the new path
    // is written. The other columns are updated in both cases.
    const bool keep_audio = current_audio != audio_as_read;
    auto st = QL_TRY(tx.prepare(
        "UPDATE recordings SET visited_at = ?2, duration = ?3, audio_path = ?4, video_path = ?5, record_end = ?6 "
        "WHERE id = ?1"));
    st.bind_all(id, format_rfc3339_offset(update.visited_at), update.duration,
                keep_audio ? current_audio : update.audio_path, update.video_path,
                format_rfc3339_offset(update.record_end));
    QL_TRY(st.execute());
    return keep_audio ? AfterStopWrite::audio_kept : AfterStopWrite::updated;
  });
}

// `db` and `events` are references used after suspensions, so both must outlive the task. A row
// that cannot be loaded or is already gone ends it quietly.
Task<void> update_recording_after_stop(const Database& db, EventBus& events, AfterStopInputs in) {
  QL_INFO("[STOP]", "Background task: updating database for {}", in.recording_id);
  auto loaded = co_await get_recording(db, in.recording_id);
  if (!loaded || !*loaded) co_return;
  const Recording& row = **loaded;

  const auto now = [&db] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(db.clock().system_now()); };
  AfterStopRow update;
  // A screen recording ends at the stop time handed in, any other at the moment this task runs.
  update.record_end = in.screen_recording ? in.stop_time : now();
  update.visited_at = now();
  if (row.record_start) {
    // A start stored after the end (a clock moved back) counts as no time.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(update.record_end - *row.record_start);
    // Whole seconds, cut off: 90.9 s is stored as 90, and an end 5 s before the start gives -5,
    // stored as 0. Without a start the duration stays unset.
    update.duration = std::max<std::int64_t>(seconds.count(), 0);
  }

  std::optional<fs::path> dir;
  if (auto resolved = recordings::resolve_recording_dir({row.id, row.storage_dir, row.audio_path})) {
    // A relative folder would make the paths stored below relative to
    // whatever the current folder happens to be.
    if (resolved->is_absolute()) dir = *resolved;
  }

  std::optional<fs::path> video;
  if (dir) {
    update.audio_path = recordings::choose_stop_audio_path(*dir, in.keep_audio, in.screen_recording, in.recording_id);
    // The known path and the usual stop video are tried first; a screen capture file is only the
    // second choice.
    video = recordings::find_stop_video_file(*dir, in.known_video_path);
    if (!video) video = recordings::find_screen_capture_file(*dir);
  } else {
    QL_WARN("[STOP]", "No folder could be determined for recording {}; its stored media paths are kept",
            in.recording_id);
    // These start from the stored paths because the update writes both columns regardless; left
    // unset, they would replace what the row holds.
    update.audio_path = row.audio_path;
    update.video_path = row.video_path;
    std::error_code ec;
    // Without a folder, only an absolute path to an existing regular file is accepted. The `ec`
    // overload turns a file system error into a plain no instead of an exception.
    if (in.known_video_path && in.known_video_path->is_absolute() && fs::is_regular_file(*in.known_video_path, ec))
      video = in.known_video_path;
  }
  if (video) {
    std::error_code ec;
    // On failure file_size returns the largest possible value, so the log prints 0 instead. The
    // path is stored either way.
    const auto size = fs::file_size(*video, ec);
    update.video_path = recordings::path_text(*video);
    QL_INFO("[STOP]", "Local video for {}: {} ({} bytes)", in.recording_id, *update.video_path, ec ? 0 : size);
  } else if (in.screen_recording) {
    QL_WARN("[STOP]", "Screen recording {} finished with no video file in {}", in.recording_id,
            dir ? recordings::path_text(*dir) : std::string("(unknown folder)"));
  }

  // Copies everything it needs, so the queued work does not depend on this function's locals.
  auto write = [id = in.recording_id, as_read = row.audio_path, update](Connection& c) {
    return write_after_stop_row(c, id, as_read, update);
  };
  auto written = co_await db.run(std::move(write));
  if (!written) {
    QL_ERROR("[STOP]", "Failed to update recording in database: {}", written.error().message);
    co_return;
  }
  if (*written == AfterStopWrite::row_gone) {
    QL_INFO("[STOP]", "Recording {} was deleted before its stop update", in.recording_id);
    co_return;
  }
  if (*written == AfterStopWrite::audio_kept)
    QL_INFO("[STOP]", "Audio path of {} changed since the stop; keeping the newer one", in.recording_id);
  QL_INFO("[STOP]", "Database update complete for {}", in.recording_id);
  // Sent after the write, so a listener that reads the row finds the video path in it.
  if (video) (void)events.emit("recording-video-ready", EventBus::Payload(in.recording_id));
  // The row is already written by now, so a failed checkpoint is only worth a warning.
  if (auto checkpoint = co_await checkpoint_wal(db); !checkpoint)
    QL_WARN("[STOP]", "WAL checkpoint failed: {}", checkpoint.error().message);
}

}  // namespace ql::db
