#define QL_LOG_TARGET "quillory_recorder_lib::commands::recording"
#include "recording_session/recording_neighbours.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "db/recording_queries.hpp"
#include "db/sqlite.hpp"
#include "db/time.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::recording_session {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The video a stopped recording keeps: a screen capture beside it, else the
// file the stop found, else none.
std::optional<fs::path> stop_video_file(const fs::path& dir, const std::optional<fs::path>& known) {
  for (const char* name : {"screen_capture.mp4", "screen_capture.mov"})
    if (regular_file(dir / name)) return dir / name;
  if (known && regular_file(*known)) return known;
  return recordings::find_screen_capture_file(dir);
}

}  // namespace

Result<void> StandInRecordingNeighbours::start_screen_capture(const ScreenCaptureRequest& request) {
  if (!recorder_) return fail(kScreenRecorderUnavailable);
  return recorder_->start_screen_capture(request);
}

Result<void> StandInRecordingNeighbours::stop_screen_capture() {
  if (!recorder_) return {};
  return recorder_->stop_screen_capture();
}

Task<Result<std::shared_ptr<transcription::LocalTranscriptionServerHandle>>>
StandInRecordingNeighbours::start_local_transcription_server(platform::AppHandle, std::uint16_t) {
  co_return fail(kLocalServerUnavailable);
}

Task<void> StandInRecordingNeighbours::run_stop_background_update(platform::AppHandle app,
                                                                  std::shared_ptr<db::Database> db,
                                                                  StopBackgroundUpdate u) {
  QL_INFO("[STOP]", "Background task: updating database for {}", u.recording_id);
  auto loaded = co_await db::get_recording(*db, u.recording_id);
  if (!loaded || !*loaded) co_return;
  const db::Recording& row = **loaded;
  auto utc = [](std::chrono::system_clock::time_point t) {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(t);
  };
  const db::UtcTime end = u.is_screen ? utc(u.stopped_at) : utc(app.runtime.clock().system_now());
  const db::UtcTime visited = utc(app.runtime.clock().system_now());
  std::optional<std::int64_t> duration;
  if (row.record_start) duration = std::chrono::duration_cast<std::chrono::seconds>(end - *row.record_start).count();
  fs::path dir;
  if (auto resolved = recordings::resolve_recording_dir({row.id, row.storage_dir, row.audio_path})) {
    dir = *resolved;
  } else {
    dir = app_data_dir().value_or(fs::path(".")) / "recordings" / u.recording_id;
  }
  const auto audio_path = recordings::choose_stop_audio_path(dir, u.keep_audio_files, u.is_screen, u.recording_id);
  std::optional<std::string> video_text;
  if (auto video = stop_video_file(dir, u.screen_capture_file)) {
    std::error_code ec;
    const auto size = fs::file_size(*video, ec);
    video_text = recordings::path_text(*video);
    QL_INFO("[STOP]", "Local video for {}: {} ({} bytes)", u.recording_id, *video_text, ec ? 0 : size);
  } else if (u.is_screen) {
    QL_WARN("[STOP]", "Screen recording {} finished with no video file in {}", u.recording_id,
            recordings::path_text(dir));
  }
  auto update = [id = u.recording_id, visited, duration, audio_path, video_text, end](db::Connection& c) -> Result<void> {
    auto st = QL_TRY(c.prepare(
        "UPDATE recordings SET visited_at = ?2, duration = ?3, audio_path = ?4, video_path = ?5, record_end = ?6 "
        "WHERE id = ?1"));
    st.bind_all(id, db::format_rfc3339_offset(visited), duration, audio_path, video_text,
                db::format_rfc3339_offset(end));
    QL_TRY(st.execute());
    return {};
  };
  if (auto updated = co_await db->run(std::move(update)); !updated) {
    QL_ERROR("[STOP]", "Failed to update recording in database: {}", updated.error().message);
    co_return;
  }
  QL_INFO("[STOP]", "Database update complete for {}", u.recording_id);
  if (video_text) (void)app.events.emit("recording-video-ready", nlohmann::json(u.recording_id));
  if (auto checkpoint = co_await db::checkpoint_wal(*db); !checkpoint)
    QL_WARN("[STOP]", "WAL checkpoint failed: {}", checkpoint.error().message);
}

std::shared_ptr<RecordingNeighbours> recording_neighbours(const platform::AppHandle& app) {
  if (auto registered = app.state.try_get<RecordingNeighbours>()) return registered;
  return std::make_shared<StandInRecordingNeighbours>(app.state.try_get<screen_recording::ScreenRecorder>(),
                                                      audio::warm_mic(app));
}

}  // namespace ql::recording_session
