// The next start finishing the rows of recordings a crash interrupted, over
// a real library and killed WAV files in temporary folders.

#include "app/interrupted_recordings.hpp"

#include <gtest/gtest.h>

#include "audio/audio_save.hpp"
#include "audio/wav_file.hpp"
#include "core/fs_util.hpp"
#include "app_library.hpp"
#include "db/recording_queries.hpp"
#include "support/app_services.hpp"
#include "support/log_capture.hpp"

namespace ql::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InterruptedRecordingsTest : public ql::test::AppLibraryTest {
 protected:
  // A row as the start makes it, started `ago` before now, with the folder
  // named after it.
  fs::path add_row(const std::string& id, Duration ago, std::string kind = "recording") {
    db::Recording row;
    row.id = id;
    const auto start = std::chrono::time_point_cast<std::chrono::nanoseconds>(now - ago);
    row.created_at = row.visited_at = start;
    row.record_start = start;
    row.title = "Recording " + id;
    row.kind = kind;
    const fs::path folder = root / id;
    fs::create_directories(folder);
    row.storage_dir = folder.string();
    EXPECT_TRUE(runtime->block_on(db::insert_recording(*database, row)));
    return folder;
  }
  // Both files as a killed save leaves them: `flushed` samples under the
  // header, `more` written after its last rewrite.
  static void kill_writers(const fs::path& folder, int flushed, int more) {
    for (auto [name, format] : {std::pair{audio::kMixedAudioFile, audio::WavSampleFormat::Pcm16},
                                std::pair{audio::kMixedAudioF32File, audio::WavSampleFormat::Float32}}) {
      auto w = audio::WavWriter::create(folder / name, {48000, 1, format}).value();
      auto put = [&](float v) {
        if (format == audio::WavSampleFormat::Pcm16)
          ASSERT_TRUE(w.write_i16(audio::save_sample_to_i16(v)));
        else
          ASSERT_TRUE(w.write_f32(v));
      };
      for (int i = 0; i < flushed; ++i) put(0.1f);
      ASSERT_TRUE(w.flush());
      for (int i = 0; i < more; ++i) put(0.2f);
    }
  }
  std::optional<db::Recording> row(const std::string& id) {
    auto loaded = runtime->block_on(db::get_recording(*database, id));
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : std::nullopt;
  }
  void finish() { runtime->block_on(finish_interrupted_recordings(ql::test::app_services(app), database, now)); }

  ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "recordings";
  std::chrono::system_clock::time_point now = runtime->clock().system_now();
};

TEST_F(InterruptedRecordingsTest, AKilledRecordingGetsItsEndDurationAndAudioFromItsFiles) {
  const fs::path folder = add_row("recording_20260101_090000", 1h);
  // 2.5 s under the headers, and a full write buffer more of each file on disk.
  kill_writers(folder, 120'000, 8192);
  ql::test::LogCapture log;
  finish();

  auto r = row("recording_20260101_090000");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->record_end);
  // The 16-bit file decides: everything it holds, in whole samples.
  const auto samples = (fs::file_size(folder / audio::kMixedAudioFile) - audio::kWavHeaderBytes) / 2;
  EXPECT_GE(samples, 120'000u + 4096u);
  EXPECT_EQ(*r->record_end - *r->record_start, std::chrono::nanoseconds(samples * 1'000'000'000ull / 48'000));
  EXPECT_EQ(r->duration, static_cast<std::int64_t>(samples / 48'000));
  EXPECT_EQ(r->audio_path, (folder / audio::kMixedAudioFile).string());
  const auto debug = nlohmann::json::parse(r->auto_trigger_debug.value());
  EXPECT_EQ(debug["recordingEnd"]["captureComplete"], false);
  EXPECT_EQ(debug["recordingEnd"]["origin"], "interrupted");
  EXPECT_EQ(debug["recordingEnd"]["triggerStage"], "recovered-at-start");
  EXPECT_EQ(debug["recordingEnd"]["recordingId"], "recording_20260101_090000");
  // Both headers now announce what their files hold.
  for (auto [name, format] : {std::pair{audio::kMixedAudioFile, audio::WavSampleFormat::Pcm16},
                              std::pair{audio::kMixedAudioF32File, audio::WavSampleFormat::Float32}}) {
    const auto completed = audio::WavWriter::complete_header(folder / name);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->samples,
              (fs::file_size(folder / name) - audio::wav_header_bytes(format)) / audio::wav_sample_bytes(format))
        << name;
  }
  EXPECT_TRUE(log.contains("[Recovery] Finished interrupted recording recording_20260101_090000"));
  // The files are final now: the capture status says so, as a stop would
  // have left it (every sample written is non-silent here).
  EXPECT_EQ(read_file(folder / audio::kCaptureAudioStatusFile).value_or(""),
            audio::capture_audio_status_json({true, samples, samples}));
}

TEST_F(InterruptedRecordingsTest, AKilledScreenRecordingGetsItsVideoAndItsSilenceCounted) {
  const fs::path folder = add_row("recording_20260101_090000", 1h);
  {
    auto r = row("recording_20260101_090000").value();
    r.capture_mode = "screen";
    ASSERT_TRUE(runtime->block_on(db::update_recording(*database, r)));
  }
  ASSERT_TRUE(write_file_atomically(folder / audio::kCaptureAudioStatusFile,
                                    audio::capture_audio_status_json({false, 0, 0})));
  // Silence under the header, then a stretch of sound the header never saw.
  for (auto [name, format] : {std::pair{audio::kMixedAudioFile, audio::WavSampleFormat::Pcm16},
                              std::pair{audio::kMixedAudioF32File, audio::WavSampleFormat::Float32}}) {
    auto w = audio::WavWriter::create(folder / name, {48000, 1, format}).value();
    for (int i = 0; i < 48'000 + 8192; ++i) {
      const float v = i < 48'000 ? 0.0f : (i % 2 ? 0.5f : -0.5f);
      ASSERT_TRUE(format == audio::WavSampleFormat::Pcm16 ? w.write_i16(audio::save_sample_to_i16(v)) : w.write_f32(v));
      if (i == 48'000) ASSERT_TRUE(w.flush());
    }
  }
  ASSERT_TRUE(write_file_atomically(folder / "screen_capture.mp4", "fragmented pictures"));
  // A folder a stop never saw: no video path on the row yet.
  finish();

  auto r = row("recording_20260101_090000");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->video_path, (folder / "screen_capture.mp4").string());
  const auto samples = (fs::file_size(folder / audio::kMixedAudioFile) - audio::kWavHeaderBytes) / 2;
  const auto status = nlohmann::json::parse(read_file(folder / audio::kCaptureAudioStatusFile).value_or("{}"));
  EXPECT_EQ(status["complete"], true);
  EXPECT_EQ(status["samples"], samples);
  EXPECT_EQ(status["nonzero_samples"], samples - 48'000);

  // A screen recording that left no audio still gets its video.
  const fs::path silent = add_row("recording_20260101_080000", 2h);
  ASSERT_TRUE(write_file_atomically(silent / "screen_capture.mp4", "pictures"));
  finish();
  EXPECT_EQ(row("recording_20260101_080000")->video_path, (silent / "screen_capture.mp4").string());
  EXPECT_FALSE(row("recording_20260101_080000")->record_end);
}

TEST_F(InterruptedRecordingsTest, FinishedNewerAndSilentRecordingsAreLeftAsTheyAre) {
  const fs::path ended = add_row("recording_20260101_080000", 2h);
  kill_writers(ended, 48'000, 0);
  {
    auto r = row("recording_20260101_080000").value();
    r.record_end = *r.record_start + 1s;
    r.duration = 1;
    ASSERT_TRUE(runtime->block_on(db::update_recording(*database, r)));
  }
  // Started in this run: its capture is still running.
  kill_writers(add_row("recording_20260101_100000", -1s), 48'000, 0);
  add_row("recording_20260101_070000", 3h);  // no audio files
  ql::test::LogCapture log;
  finish();

  EXPECT_EQ(row("recording_20260101_080000")->duration, 1);
  EXPECT_FALSE(row("recording_20260101_100000")->record_end);
  EXPECT_FALSE(row("recording_20260101_070000")->record_end);
  EXPECT_TRUE(log.contains("[Recovery] Interrupted recording recording_20260101_070000 left no audio to recover"));
  // A snippet killed the same way is finished too.
  kill_writers(add_row("snippet_20260101_060000", 4h, "snippet"), 9'600, 0);
  finish();
  EXPECT_EQ(row("snippet_20260101_060000")->duration, 0);
  EXPECT_TRUE(row("snippet_20260101_060000")->record_end);
}

}  // namespace
}  // namespace ql::app
