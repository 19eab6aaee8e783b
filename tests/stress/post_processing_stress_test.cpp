// Post-processing on the multi-threaded runtime: many stops of the same
// recordings at once still post-process each recording exactly once, and
// WAV clean-ups of one folder racing each other (as the periodic clean-up
// may race a post-processing run) remove the WAVs once and keep the M4A.

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/managed_states.hpp"
#include "audio_encoder/encoder.hpp"
#include "core/event_bus.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "platform/media_codec.hpp"
#include "post_processing/audio_finalisation.hpp"
#include "post_processing/post_processing.hpp"
#include "recordings/recording_folders.hpp"
#include "stress_app.hpp"
#include "stress_support.hpp"
#include "support/log_capture.hpp"
#include "support/post_processing_services.hpp"
#include "support/wav_bytes.hpp"

namespace ql::stress {
namespace {

namespace fs = std::filesystem;

// Runs many post-processing coroutines at once over the same recordings and checks that the
// lasting effects happen once. The fixture opens a database in the test app's data folder, puts it
// and the dedup set in the registry, and then builds the services from that app. Tests add
// recordings that look already stopped, queue several tasks for each, and hand the whole batch to
// run_all. Results are read back from recorded events, the dedup set, the folder's files and the
// log.
class PostProcessingStress : public StressTest {
 protected:
  PostProcessingStress() {
    auto opened = rt.block_on(db::open_database_in(rt, world.home.app_data()), kHangLimit);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    database = std::make_shared<db::Database>(std::move(*opened));
    world.registry.manage(database);
    world.registry.manage(app::new_dedup_set());
    processing = std::make_shared<post_processing::PostProcessingServices>(test::post_processing_services(world.app));
  }
  // This body runs before the members are destroyed, so the runtime is stopped while the database,
  // services and world its tasks use still exist.
  ~PostProcessingStress() override { rt.stop(); }

  // Creates the folder and the matching database row, with record_end set so the recording counts
  // as ended. No audio is written: audio_path names a mixed_audio.wav that a test must create
  // itself if it needs one.
  fs::path add_stopped(const std::string& id) {
    auto made = recordings::create_new_recording_directory(world.settings, id);
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    db::Recording r;
    r.id = id;
    r.title = "stress";
    r.kind = "recording";
    r.storage_dir = made->path.string();
    r.audio_path = (made->path / "mixed_audio.wav").string();
    r.created_at = *db::parse_rfc3339("2026-12-01T10:00:00Z");
    r.visited_at = r.created_at;
    r.record_end = r.created_at;
    auto inserted = rt.block_on(db::insert_recording(*database, r), kHangLimit);
    EXPECT_TRUE(inserted) << inserted.error().message;
    return made->path;
  }
  // Runs every task at once and waits for all of them.
  void run_all(std::vector<std::function<Task<void>()>> tasks) {
    std::vector<JoinHandle<void>> handles;
    // All tasks are spawned before the first join; joining inside this loop would run them one
    // after another and remove the race. The time limit applies to each join, not to the batch.
    for (auto& t : tasks) handles.push_back(spawn(rt.executor(), std::move(t)));
    for (auto& h : handles) rt.block_on([h]() mutable -> Task<void> { co_await h.join(); }, kHangLimit);
  }

  StressApp world{rt};
  std::shared_ptr<db::Database> database;
  std::shared_ptr<post_processing::PostProcessingServices> processing;
};

TEST_F(PostProcessingStress, ConcurrentStopsOfTheSameRecordingsPostProcessEachOnce) {
  constexpr int kRecordings = 12;
  constexpr int kStopsEach = 6;
  std::vector<std::string> ids;
  for (int i = 0; i < kRecordings; ++i) {
    ids.push_back(fmt::format("recording_{}", i));
    add_stopped(ids.back());
  }
  // Created before any task is spawned, so that no event is missed.
  EventRecorder recorder{world.events};
  std::vector<std::function<Task<void>()>> tasks;
  // Stops form the outer loop, so the 72 tasks go through all 12 recordings six times; recording_0
  // is queued at positions 0, 12, 24 and so on.
  for (int stop = 0; stop < kStopsEach; ++stop)
    for (const auto& id : ids)
      tasks.push_back([this, id]() -> Task<void> {
        co_await post_processing::post_processing_task(*processing, id, std::string("whisper"));
      });
  run_all(std::move(tasks));

  const auto ready = recorder.payloads_of("recording-audio-ready");
  EXPECT_EQ(ready.size(), static_cast<std::size_t>(kRecordings));
  // The total alone would also pass if one id came twice and another not at all, so each is
  // counted.
  for (const auto& id : ids) EXPECT_EQ(std::count(ready.begin(), ready.end(), nlohmann::json(id)), 1) << id;
  const auto finished = recorder.payloads_of("recording-processing-finished");
  // Repeated stops still report a successful finish: 12 recordings times 6 stops gives 72 events,
  // against only 12 for audio ready.
  EXPECT_EQ(finished.size(), static_cast<std::size_t>(kRecordings * kStopsEach));
  for (const auto& p : finished) EXPECT_EQ(p["ok"], true) << p.dump();
  // Ids stay in the set after their run, one entry per recording.
  EXPECT_EQ(world.registry.try_get<app::DedupSet>()->ids.lock_blocking()->size(),
            static_cast<std::size_t>(kRecordings));
}

TEST_F(PostProcessingStress, RacingWavCleanUpsOfOneFolderRemoveTheWavsOnce) {
  const auto codecs = platform::make_ffmpeg_media_codecs();
  const audio_encoder::AudioConverter converter(codecs);
  test::LogCapture logs;
  for (int round = 0; round < 8; ++round) {
    // A new id each round gives a fresh folder and row, so no round sees files from the one
    // before.
    const fs::path folder = add_stopped(fmt::format("recording_{}", round));
    test::WavBytesSpec spec;
    spec.channels = 1;
    // This one has to be a real WAV because the encoder reads it below; the float file only has to
    // exist, so plain text will do.
    test::write_bytes(folder / "mixed_audio.wav",
                      test::wav_bytes(spec, test::tone_pcm16(spec.sample_rate, spec.channels, 0.2)));
    test::write_bytes(folder / "mixed_audio_f32.wav", "float");
    // The M4A is made first, while its source WAV is still there, since the clean-ups are expected
    // to remove the WAVs beside it.
    ASSERT_TRUE(converter.encode_aac_m4a(folder / "mixed_audio.wav", folder / "mixed_audio.m4a"));
    std::vector<std::function<Task<void>()>> tasks;
    for (int i = 0; i < 6; ++i)
      tasks.push_back(
          [this, folder]() -> Task<void> { co_await post_processing::cleanup_float_wav(*processing, folder); });
    run_all(std::move(tasks));
    EXPECT_FALSE(fs::exists(folder / "mixed_audio.wav"));
    EXPECT_FALSE(fs::exists(folder / "mixed_audio_f32.wav"));
    EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a"));
  }
  // Covers all eight rounds: a clean-up that loses the race and finds the WAVs gone must not log
  // that it kept one or will retry.
  EXPECT_FALSE(logs.contains("[post_processing] kept original WAV"));
  EXPECT_FALSE(logs.contains("[post_processing] float WAV cleanup will retry"));
}

}  // namespace
}  // namespace ql::stress
