// The next start finishing the rows of recordings a crash interrupted, over
// a real library and killed WAV files in temporary folders.

#include "app/interrupted_recordings.hpp"

#include <gtest/gtest.h>

#include "audio/audio_save.hpp"
#include "audio/wav_file.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "support/log_capture.hpp"
#include "support/real_app.hpp"

namespace ql::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InterruptedRecordingsTest : public ::testing::Test, public ql::test::RealApp {
 protected:
  InterruptedRecordingsTest() {
    db::test::seed_library(home.app_data());
    auto opened = runtime->block_on(db::open_database_in(*runtime, home.app_data()));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    database = std::make_shared<db::Database>(std::move(*opened));
  }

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
  void finish() { runtime->block_on(finish_interrupted_recordings(app, database, now)); }

  ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "recordings";
  std::shared_ptr<db::Database> database;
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
