// The periodic audio clean-up: which recordings a pass visits and in how
// many queries, which WAVs it removes, which queued uploads are eligible and
// when their rows leave the queue, and the task's timing on the manual clock.

#include "post_processing/periodic_audio_cleanup.hpp"

#include <fmt/format.h>

#include <mutex>

#include "audio_encoder/encoder.hpp"
#include "platform/media_codec.hpp"
#include "post_processing/post_processing.hpp"
#include "post_processing_fixture.hpp"

namespace ql::post_processing::test {
namespace {

class AudioCleanupTest : public PostProcessingTest {
 protected:
  // The real parts, with every batch query and discard recorded.
  AudioCleanupParts recorded_parts() {
    auto parts = audio_cleanup_parts(services(), database);
    auto read = parts.read_batch;
    parts.read_batch = [this, read](std::string cursor) -> Task<Result<CompressedRecordingBatch>> {
      auto batch = co_await read(cursor);
      batch_sizes.push_back(batch ? static_cast<int>(batch->rows_read) : -1);
      co_return batch;
    };
    parts.discard_upload_staging = [this](const QueuedUploadCleanup& upload) -> Result<bool> {
      std::lock_guard lock(mutex);
      offered.push_back(upload.upload_id);
      if (upload.upload_id.starts_with("fails")) return fail("staged file busy");
      return !upload.upload_id.starts_with("stays");
    };
    return parts;
  }
  void pass() { run_to_end(run_audio_cleanup_pass(services(), *database, recorded_parts())); }

  db::Recording compressed(const std::string& id, const fs::path& folder) {
    auto r = stopped(id, folder);
    r.audio_path = (folder / "mixed_audio.m4a").string();
    return r;
  }
  // A queued upload `age` old (an SQLite time modifier such as "-2 days").
  void queue(const std::string& upload_id, const std::string& age) {
    exec(
        fmt::format("{}; INSERT INTO audio_upload_cleanup (workspace_id, environment, upload_id, created_at) "
                    "VALUES ('ws', 'production', '{}', datetime('now', '{}'))",
                    kUploadCleanupTableSql, upload_id, age));
  }
  void link(const std::string& upload_id, const std::string& status, const char* disposition = "kept") {
    static int part = 0;
    exec(fmt::format("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
                     "recording_upload_id, sync_status, local_copy_disposition) VALUES ('linked', 'ws', "
                     "'production', {}, '{}', '{}', '{}')",
                     part++, upload_id, status, disposition));
  }
  std::vector<std::string> queued() {
    auto rows = runtime->block_on(database->run([](db::Connection& c) -> Result<std::vector<std::string>> {
      auto st = QL_TRY(c.prepare("SELECT upload_id FROM audio_upload_cleanup ORDER BY upload_id"));
      std::vector<std::string> out;
      for (const auto& row : QL_TRY(st.query_all())) out.push_back(*row.text("upload_id"));
      return out;
    }));
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<std::string>{};
  }

  std::vector<int> batch_sizes;
  std::mutex mutex;
  std::vector<std::string> offered;
};

TEST_F(AudioCleanupTest, ALibraryOf130CompressedRecordingsTakesThreeBatchesAndAnEmptyOne) {
  auto root = recordings::default_recordings_root();
  ASSERT_TRUE(root);
  for (int i = 0; i < 130; ++i) {
    const std::string id = fmt::format("recording_{:03}", i);
    insert(compressed(id, *root / id));  // folders that do not exist: skipped silently
  }
  // Never visited: a WAV recording, and a compressed one without stop metadata.
  insert(stopped("recording_wav", own_folder("recording_wav")));
  auto unstopped = compressed("recording_open", own_folder("recording_open"));
  unstopped.record_end.reset();
  insert(unstopped);
  for (const char* id : {"recording_wav", "recording_open"}) put(*root / id / "mixed_audio.wav", "x");

  pass();
  EXPECT_EQ(batch_sizes, (std::vector<int>{64, 64, 2, 0}));
  EXPECT_TRUE(fs::exists(*root / "recording_wav" / "mixed_audio.wav"));
  EXPECT_TRUE(fs::exists(*root / "recording_open" / "mixed_audio.wav"));
  EXPECT_EQ(logged("[post_processing] kept original WAV"), 0u);
}

TEST_F(AudioCleanupTest, LeftoverWavsGoOnceTheirM4aDecodesAndStayOtherwise) {
  // Compressed by an earlier run, whose WAV removal did not happen.
  const auto done = own_folder("recording_done");
  write_recorded_audio(done);
  {
    auto converter = std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs());
    ASSERT_TRUE(converter->encode_aac_m4a(done / "mixed_audio.wav", done / "mixed_audio.m4a"));
  }
  insert(compressed("recording_done", done));
  // Only the float WAV left.
  const auto float_only = own_folder("recording_float");
  fs::copy_file(done / "mixed_audio.m4a", float_only / "mixed_audio.m4a");
  put(float_only / "mixed_audio_f32.wav", "x");
  insert(compressed("recording_float", float_only));
  // An M4A that does not decode.
  const auto broken = own_folder("recording_broken");
  write_recorded_audio(broken);
  put(broken / "mixed_audio.m4a", "not audio");
  insert(compressed("recording_broken", broken));

  pass();
  EXPECT_FALSE(fs::exists(done / "mixed_audio.wav"));
  EXPECT_FALSE(fs::exists(done / "mixed_audio_f32.wav"));
  EXPECT_TRUE(fs::exists(done / "mixed_audio.m4a"));
  EXPECT_FALSE(fs::exists(float_only / "mixed_audio_f32.wav"));
  EXPECT_TRUE(fs::exists(broken / "mixed_audio.wav"));
  EXPECT_TRUE(fs::exists(broken / "mixed_audio_f32.wav"));
  EXPECT_EQ(logged("[post_processing] kept original WAV after compression: "), 1u);
  EXPECT_EQ(row("recording_done").audio_path, (done / "mixed_audio.m4a").string());
}

TEST_F(AudioCleanupTest, QueuedUploadsLeaveTheQueueOnceOldAndSyncedAndDiscarded) {
  // The table is missing before the first upload: the pass creates it.
  pass();
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(offered.empty());

  insert(stopped("linked", own_folder("linked")));
  queue("young", "-23 hours");
  queue("processing", "-2 days");
  link("processing", "processing");
  link("processing", "synced");
  queue("synced", "-2 days");
  link("synced", "synced");
  // Verified, its local copy's decision still waiting: the Delete asks the
  // session again with what is kept.
  queue("undecided", "-2 days");
  link("undecided", "synced", "pending");
  queue("unlinked", "-3 days");
  queue("stays", "-4 days");
  queue("fails", "-5 days");
  pass();
  // Oldest first; the ones still present stay queued without a log line.
  EXPECT_EQ(offered, (std::vector<std::string>{"fails", "stays", "unlinked", "synced"}));
  EXPECT_EQ(queued(), (std::vector<std::string>{"fails", "processing", "stays", "undecided", "young"}));
  EXPECT_EQ(logged("[audio-cleanup] upload cleanup failed"), 0u);

  offered.clear();
  pass();
  EXPECT_EQ(offered, (std::vector<std::string>{"fails", "stays"}));
}

TEST_F(AudioCleanupTest, AFailingStatementIsLoggedAndTheScanStillLetsTheUploadsRun) {
  exec("ALTER TABLE recordings RENAME TO recordings_elsewhere");
  queue("unlinked", "-3 days");
  pass();
  EXPECT_EQ(batch_sizes, std::vector<int>{-1});
  EXPECT_EQ(logged("[audio-cleanup] recording scan failed: "), 1u);
  EXPECT_EQ(offered, std::vector<std::string>{"unlinked"});

  exec("DROP TABLE cloud_recording_links");
  pass();
  EXPECT_EQ(logged("[audio-cleanup] upload cleanup failed: "), 1u);
}

TEST_F(AudioCleanupTest, WithoutTheUploadFlowEveryQueuedRowWaits) {
  queue("unlinked", "-3 days");
  run_to_end(run_audio_cleanup_pass(services(), *database, audio_cleanup_parts(services(), database)));
  EXPECT_EQ(queued(), std::vector<std::string>{"unlinked"});
  EXPECT_EQ(logged("[audio-cleanup]"), 0u);
}

TEST_F(AudioCleanupTest, PassesStartAfter30SecondsAndFollow300SecondsAfterEachEnds) {
  // Parts that answer at once, so that only the task's own waits move time:
  // each pass reads one batch of one row, pauses, reads the empty batch,
  // then cleans up the uploads.
  const Instant start = runtime->clock().now();
  std::vector<Duration> reads;
  std::vector<Duration> uploads;
  auto parts = [&](std::shared_ptr<const db::Database>) {
    AudioCleanupParts p;
    p.read_batch = [&](std::string cursor) -> Task<Result<CompressedRecordingBatch>> {
      reads.push_back(runtime->clock().now() - start);
      CompressedRecordingBatch batch;
      if (cursor.empty()) {
        batch.rows_read = 1;  // a row that does not decode: no folder to look at
        batch.next_cursor = "recording_1";
      }
      co_return batch;
    };
    p.clean_up_uploads = [&]() -> Task<Result<void>> {
      uploads.push_back(runtime->clock().now() - start);
      co_return Result<void>{};
    };
    return p;
  };
  auto task = spawn(runtime->executor(), periodic_audio_cleanup(services(), parts));
  for (int i = 0; i < 7000 && uploads.size() < 3; ++i) {
    runtime->run_until_idle();
    runtime->advance(100ms);
  }
  task.cancel();
  runtime->run_until_idle();
  EXPECT_EQ(reads, (std::vector<Duration>{30s, 30100ms, 330100ms, 330200ms, 630200ms, 630300ms}));
  EXPECT_EQ(uploads, (std::vector<Duration>{30100ms, 330200ms, 630300ms}));
  EXPECT_EQ(kFirstCleanupDelay, 30s);
  EXPECT_EQ(kCleanupPassInterval, 300s);
  EXPECT_EQ(kCleanupBatchPause, 100ms);
}

TEST_F(AudioCleanupTest, TheTaskEndsWhenNoLibraryIsOpen) {
  ::ql::test::RealApp bare;
  auto task = spawn(bare.runtime->executor(), periodic_audio_cleanup(::ql::test::post_processing_services(bare.app)));
  bare.runtime->advance(31s);
  EXPECT_TRUE(task.is_finished());
}

}  // namespace
}  // namespace ql::post_processing::test
