// Closes database rows that have a start but no end, taking the missing values from the files in
// the recording's folder. The open ids are listed first; then each row is loaded again, checked
// against the running recording, and its files are repaired on the blocking pool before the row is
// updated. The end and duration come from the number of samples found, not from the time of the
// recovery. A failure is logged and leaves the row open, so a later pass selects it again.
#define QL_LOG_TARGET "quillory_recorder_lib::app::recovery"
#include "app/interrupted_recordings.hpp"

#include <system_error>

#include "app/app_state.hpp"
#include "audio/audio_save.hpp"
#include "audio/wav_file.hpp"
#include "audio_encoder/wav_pcm.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "recording_core/recording_debug_records.hpp"
#include "db/recording_queries.hpp"
#include "db/sqlite.hpp"
#include "db/time.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::app {

namespace fs = std::filesystem;

namespace {

// Collects ids only: finish_one loads each row when its turn comes, because a row may change while
// earlier ones are being finished.
Task<Result<std::vector<std::string>>> rows_without_end(const db::Database& database) {
  co_return co_await database.run([](db::Connection& c) -> Result<std::vector<std::string>> {
    auto st = QL_TRY(c.prepare("SELECT id FROM recordings WHERE record_end IS NULL ORDER BY id"));
    auto rows = QL_TRY(st.query_all());
    std::vector<std::string> ids;
    for (const auto& row : rows)
      if (auto id = row.text("id")) ids.push_back(std::move(*id));
    return ids;
  });
}

// Falls back to the id of a recording that is still starting, so one being set up is protected as
// well. Both ids are read under the same hold of the state's lock.
Task<std::optional<std::string>> current_recording(const AppServices& app) {
  auto shared = app.app_state->get();
  if (!shared) co_return std::nullopt;
  auto locked = co_await shared->lock();
  auto current = co_await locked->current_recording_id->get();
  if (!current) current = co_await locked->starting_recording_id->get();
  co_return current;
}

// The screen capture a killed screen recording left (its fragmented MP4
// plays up to the kill), found as the stop would have found it.
std::optional<fs::path> interrupted_video(const fs::path& folder) {
  if (auto video = recordings::find_stop_video_file(folder, std::nullopt)) return video;
  return recordings::find_screen_capture_file(folder);
}

// Sets a video path the row does not have yet.
Task<void> fill_in_video_path(const db::Database& database, const std::string& id, const fs::path& video) {
  auto update = [id, video = recordings::path_text(video)](db::Connection& c) -> Result<void> {
    // The NULL test keeps a path that was stored after the row was loaded.
    auto st = QL_TRY(c.prepare("UPDATE recordings SET video_path = ?2 WHERE id = ?1 AND video_path IS NULL"));
    st.bind_all(id, video);
    QL_TRY(st.execute());
    return {};
  };
  if (auto updated = co_await database.run(std::move(update)); !updated)
    QL_WARN("[Recovery]", "Cannot record the video of interrupted recording {}: {}", id, updated.error().message);
}

// Samples whose 16-bit value is not 0; none when the file cannot be read.
std::optional<std::uint64_t> count_nonzero_samples(const fs::path& file) {
  // The reader delivers 16-bit values whichever file was recovered, so a float file is counted by
  // its converted samples.
  auto reader = audio_encoder::WavPcmReader::open(file);
  if (!reader) return std::nullopt;
  std::vector<std::int16_t> block;
  std::uint64_t nonzero = 0;
  for (;;) {
    auto read = reader->read_pcm16(48'000, block);
    // A read error discards the partial count, which would otherwise pass for the total.
    if (!read) return std::nullopt;
    if (*read == 0) return nonzero;
    // The comparison adds 0 or 1: a block of 0, 5, -3, 0 adds 2.
    for (std::int16_t v : block) nonzero += v != 0;
  }
}

Task<void> finish_one(const AppServices& app, const db::Database& database, const std::string& id,
                      std::chrono::system_clock::time_point started) {
  auto loaded = co_await db::get_recording(database, id);
  if (!loaded) {
    QL_WARN("[Recovery]", "Cannot read interrupted recording {}: {}", id, loaded.error().message);
    co_return;
  }
  // The row was deleted after its id was listed.
  if (!*loaded) co_return;
  db::Recording row = std::move(**loaded);
  // Without a start no end can be computed, and an end may have been set since the listing. A
  // start at or after `started` belongs to this run.
  if (!row.record_start || row.record_end || *row.record_start >= started) co_return;
  // Must come before any file work: recovery rewrites WAV headers and the capture status, which a
  // running recording still uses.
  if (co_await current_recording(app) == id) co_return;
  auto dir = recordings::resolve_recording_dir({row.id, row.storage_dir, row.audio_path});
  if (!dir) {
    QL_WARN("[Recovery]", "Interrupted recording {} has no folder: {}", id, dir.error().message);
    co_return;
  }
  struct Recovered {
    std::optional<RecoveredAudio> audio;
    std::optional<fs::path> video;
  };
  // Counting reads the whole audio file, so this runs off the coroutine's thread, with its own
  // copy of the folder path.
  auto recovered = co_await run_blocking(app.runtime, [folder = *dir] {
    return Recovered{recover_interrupted_audio(folder), interrupted_video(folder)};
  });
  // Done before the audio check, so that a row without audio still gets its video.
  if (recovered.video && !row.video_path) co_await fill_in_video_path(database, id, *recovered.video);
  const auto& audio = recovered.audio;
  if (!audio) {
    QL_INFO("[Recovery]", "Interrupted recording {} left no audio to recover", id);
    co_return;
  }
  // Worked out in floating point because samples times 1e9 can exceed 64 bits. 2,424,000 samples
  // at 48,000 Hz give 50,500,000,000 ns, or 50.5 seconds.
  const auto length = std::chrono::nanoseconds(static_cast<std::int64_t>(
      static_cast<long double>(audio->samples) * 1e9L / static_cast<long double>(audio->sample_rate)));
  const db::UtcTime end = *row.record_start + length;
  // Whole seconds, cut off rather than rounded: 50.5 s is stored as 50, while the end time keeps
  // the fraction.
  const std::int64_t duration = std::chrono::duration_cast<std::chrono::seconds>(length).count();
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(app.clock().system_now());
  // The end record is merged into what the row already holds. The replace handler substitutes
  // invalid UTF-8; the default one would throw out of dump.
  const std::string debug = recording_core::merge_recording_end_into_debug_payload(
                                row.auto_trigger_debug, interrupted_recording_end_record(id, db::format_rfc3339_offset(now)))
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Only while the row still has no end: whatever set one meanwhile wins.
  auto update = [id, end = db::format_rfc3339_offset(end), duration, audio_path = recordings::path_text(audio->audio_file),
                 debug](db::Connection& c) -> Result<void> {
    // One statement sets all four columns, so no reader finds an end without its duration and
    // audio path.
    auto st = QL_TRY(c.prepare(
        "UPDATE recordings SET record_end = ?2, duration = ?3, audio_path = ?4, auto_trigger_debug = ?5 "
        "WHERE id = ?1 AND record_end IS NULL"));
    st.bind_all(id, end, duration, audio_path, debug);
    QL_TRY(st.execute());
    return {};
  };
  if (auto updated = co_await database.run(std::move(update)); !updated) {
    QL_WARN("[Recovery]", "Cannot finish interrupted recording {}: {}", id, updated.error().message);
    co_return;
  }
  QL_INFO("[Recovery]", "Finished interrupted recording {}: {} samples of audio at {} Hz", id, audio->samples,
          audio->sample_rate);
}

}  // namespace

// Tries both files even though one result is returned, so that each header gets completed. If the
// 16-bit file fails, the float result from the earlier round stands.
std::optional<RecoveredAudio> recover_interrupted_audio(const fs::path& folder) {
  std::optional<RecoveredAudio> found;
  // The float file first, so the 16-bit one (the file the library plays)
  // decides when both can be read.
  for (std::string_view name : {audio::kMixedAudioF32File, audio::kMixedAudioFile}) {
    const fs::path file = folder / name;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    auto completed = audio::WavWriter::complete_header(file);
    if (!completed) {
      QL_WARN("[Recovery]", "Cannot complete {}: {}", recordings::path_text(file), completed.error().message);
      continue;
    }
    found = RecoveredAudio{file, completed->samples, completed->spec.sample_rate};
  }
  // With nothing recovered, the capture status file is left as it was.
  if (!found) return found;
  // A failed count leaves nonzero_samples at 0 but still returns the audio, since the row's
  // duration and path don't depend on it.
  if (auto nonzero = count_nonzero_samples(found->audio_file)) {
    found->nonzero_samples = *nonzero;
  } else {
    QL_WARN("[Recovery]", "Cannot read the recovered audio {}", recordings::path_text(found->audio_file));
  }
  const audio::CaptureAudioStatus status{true, found->samples, found->nonzero_samples};
  const fs::path status_file = folder / audio::kCaptureAudioStatusFile;
  if (auto written = write_file_atomically(status_file, audio::capture_audio_status_json(status)); !written)
    QL_WARN("[Recovery]", "Cannot update {}: {}", recordings::path_text(status_file), written.error().message);
  return found;
}

// `recorded_at` is the time of the recovery, not the end of the audio. "captureComplete" is false
// although the status file is marked complete: the file is final, but the recording was cut short.
nlohmann::json interrupted_recording_end_record(const std::string& recording_id, const std::string& recorded_at) {
  return nlohmann::json{
      {"eventType", "stop"},
      {"triggerStage", "recovered-at-start"},
      {"recordedAt", recorded_at},
      {"recordingId", recording_id},
      {"origin", "interrupted"},
      {"reason",
       "The program ended while this recording was running; its audio up to the interruption was recovered at the "
       "next start."},
      {"meetingDetected", false},
      {"autoStopEnabled", false},
      {"detector", nullptr},
      {"captureComplete", false},
  };
}

// Takes `app` and `database` by value so the coroutine frame keeps them alive across suspensions;
// finish_one borrows them by reference and is awaited here.
Task<void> finish_interrupted_recordings(AppServices app, std::shared_ptr<db::Database> database,
                                         std::chrono::system_clock::time_point started) {
  if (!database) co_return;
  auto ids = co_await rows_without_end(*database);
  if (!ids) {
    QL_WARN("[Recovery]", "Cannot look for interrupted recordings: {}", ids.error().message);
    co_return;
  }
  // One row at a time; finish_one reports no error, so a row that fails doesn't stop the next.
  for (const auto& id : *ids) co_await finish_one(app, *database, id, started);
}

}  // namespace ql::app
