// A stopped recording's media bookkeeping under concurrent use: the update
// after the stop racing the post-processing that rewrites the audio path,
// and several playback lookups of one recording storing the video they
// found at once.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.hpp"
#include "db/after_stop_update.hpp"
#include "db/database.hpp"
#include "db/recording_media_rows.hpp"
#include "recordings/fake_playback_scope.hpp"
#include "recordings/media_lookup.hpp"
#include "stress_support.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

namespace fs = std::filesystem;

// Runs database jobs against a library opened in a temporary folder, with small placeholder files
// standing for the media. A test round writes the files, inserts the row, spawns the racing tasks
// on the runtime, joins them all and only then reads the row back, so the checks see settled
// columns. Each round has its own id and folder, which keeps earlier rounds out of its result.
// Paths are compared as strings, so root is canonical; it is declared after dir because its
// initializer reads dir.
class RecordingMediaStress : public StressTest {
 protected:
  test::TempDir dir;
  fs::path root = fs::canonical(dir.path());

  std::shared_ptr<db::Database> open_library() {
    auto opened = rt.block_on(db::open_database_in(rt, root), kHangLimit);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    // A function that returns a value cannot use ASSERT, so failure is recorded above and callers
    // assert on the null pointer.
    if (!opened) return nullptr;
    return std::make_shared<db::Database>(std::move(*opened));
  }
  static void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "media";
  }
  // A recording row whose folder is `folder`, started a minute before now.
  void add_row(db::Database& db, const std::string& id, const fs::path& folder,
               std::optional<std::string> audio_path) {
    // The job owns copies of its inputs, so it does not depend on the caller's references while
    // the database runs it.
    auto insert = [id, folder = folder.string(), audio_path](db::Connection& c) -> Result<void> {
      auto st = QL_TRY(c.prepare(
          "INSERT INTO recordings (id, title, storage_dir, audio_path, record_start) "
          "VALUES (?1, 'stress', ?2, ?3, strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-60 seconds'))"));
      st.bind_all(id, folder, audio_path);
      QL_TRY(st.execute());
      return {};
    };
    auto added = rt.block_on(db.run(std::move(insert)), kHangLimit);
    ASSERT_TRUE(added) << added.error().message;
  }
  struct MediaColumns {
    std::optional<std::string> audio_path, video_path, record_end;
    std::optional<std::int64_t> duration;
  };
  MediaColumns columns(db::Database& db, const std::string& id) {
    auto read = [id](db::Connection& c) -> Result<MediaColumns> {
      auto st = QL_TRY(c.prepare("SELECT audio_path, video_path, record_end, duration FROM recordings WHERE id = ?1"));
      st.bind(1, id);
      // A missing row becomes an error, which keeps it apart from a row whose columns are unset.
      if (!QL_TRY(st.step())) return fail("no row");
      const auto row = st.row();
      return MediaColumns{row.text("audio_path"), row.text("video_path"), row.text("record_end"),
                          row.integer("duration")};
    };
    auto got = rt.block_on(db.run(std::move(read)), kHangLimit);
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : MediaColumns{};
  }
};

// Each round races the after-stop update of one recording against a write of
// a new audio path: the update lands whole (end, duration, video) and the
// audio path ends as one of the two writers' values, never torn or lost to a
// busy database.
TEST_F(RecordingMediaStress, TheAfterStopUpdateRacingPostProcessingLandsWhole) {
  auto db = open_library();
  ASSERT_TRUE(db);
  EventBus events;
  // Must exist before the first update is spawned, or that round's event would be missed by the
  // count at the end.
  EventRecorder recorded{events};
  constexpr int kMediaRounds = 30;
  for (int round = 0; round < kMediaRounds; ++round) {
    const std::string id = "after-stop-" + std::to_string(round);
    const fs::path folder = root / "recordings" / id;
    touch(folder / "audio.wav");
    touch(folder / "screen_capture.mp4");
    add_row(*db, id, folder, (folder / "audio.wav").string());
    // No file is created here; the racing writer changes only the column.
    const std::string compressed = (folder / "audio.m4a").string();

    db::AfterStopInputs inputs{id, std::nullopt,
                               std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.system_now()), false,
                               true};
    auto update = spawn(rt.executor(), db::update_recording_after_stop(*db, events, std::move(inputs)));
    // A fresh delay per round shifts the second writer, so the order of the two writes can vary.
    const auto delay = jitter(2000);
    auto post_processing = [db, id, compressed, delay]() -> Task<void> {
      pause_thread_for(delay);
      auto write = [id, compressed](db::Connection& c) -> Result<void> {
        auto st = QL_TRY(c.prepare("UPDATE recordings SET audio_path = ?2 WHERE id = ?1"));
        st.bind_all(id, compressed);
        QL_TRY(st.execute());
        return {};
      };
      auto written = co_await db->run(std::move(write));
      EXPECT_TRUE(written) << written.error().message;
    };
    // The coroutine reads its captures from the lambda object, not from its own frame, so
    // post_processing has to stay alive until writer is joined.
    auto writer = spawn(rt.executor(), post_processing());
    rt.block_on(update.join(), kHangLimit);
    rt.block_on(writer.join(), kHangLimit);

    const auto after = columns(*db, id);
    ASSERT_TRUE(after.audio_path);
    EXPECT_TRUE(*after.audio_path == compressed || *after.audio_path == (folder / "audio.wav").string())
        << *after.audio_path;
    EXPECT_EQ(after.video_path, (folder / "screen_capture.mp4").string());
    EXPECT_TRUE(after.record_end.has_value()) << id;
    ASSERT_TRUE(after.duration.has_value()) << id;
    // The start is stored in whole seconds: a row inserted at 12:01:00.7 gets 12:00:00, and a stop
    // read at 12:01:00.8 lies 60.8 s later. The bound of 59 leaves a second of slack.
    EXPECT_GE(*after.duration, 59);
  }
  EXPECT_EQ(recorded.count("recording-video-ready"), static_cast<std::size_t>(kMediaRounds));
}

// Lookups of one recording started together all answer the raw screen
// capture and leave it stored; the write-back of one never clears another's.
TEST_F(RecordingMediaStress, ConcurrentVideoLookupsAgreeOnTheStoredVideo) {
  auto db = open_library();
  ASSERT_TRUE(db);
  recordings::MediaAccess access;
  access.rows = db::media_rows(db);
  // Kept under its own name as well, so the grants can be read after the rounds.
  auto scope = std::make_shared<recordings::test::FakePlaybackScope>();
  access.scope = scope;
  access.roots = {root / "recordings"};
  constexpr int kLookupRounds = 20;
  constexpr int kLookupsPerRound = 6;
  for (int round = 0; round < kLookupRounds; ++round) {
    const std::string id = "lookup-" + std::to_string(round);
    const fs::path folder = root / "recordings" / id;
    // Only the raw capture exists and the insert sets no video path, so the lookups have to find
    // the file on disk.
    touch(folder / "screen_capture_raw.mp4");
    add_row(*db, id, folder, std::nullopt);
    std::vector<JoinHandle<Result<std::optional<std::string>>>> lookups;
    for (int i = 0; i < kLookupsPerRound; ++i)
      lookups.push_back(spawn(rt.executor(), recordings::lookup_recording_video_path(access, id)));
    // All six are spawned before the first join, which lets them overlap.
    for (auto& lookup : lookups) {
      auto found = rt.block_on(lookup.join(), kHangLimit);
      ASSERT_TRUE(found) << found.error().message;
      // The outer result carries an error, the inner optional says whether a video was found; both
      // are checked before the double dereference.
      ASSERT_TRUE(*found) << id;
      EXPECT_EQ(**found, (folder / "screen_capture_raw.mp4").string());
    }
    EXPECT_EQ(columns(*db, id).video_path, (folder / "screen_capture_raw.mp4").string());
  }
  // Grants are counted per lookup, not per distinct path: 20 rounds of 6 give 120, although only
  // 20 files exist.
  EXPECT_EQ(scope->granted().size(), static_cast<std::size_t>(kLookupRounds * kLookupsPerRound));
}

}  // namespace
}  // namespace ql::stress
