#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/event_bus.hpp"
#include "db/after_stop_update.hpp"
#include "db/recording_queries.hpp"
#include "db_fixture.hpp"
#include "debug_logs.hpp"
#include "recording_rows.hpp"
#include "support/temp_dir.hpp"

namespace ql::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using db::test::at;
using db::test::DbTest;
using db::test::DebugLogs;
using db::test::make_recording;

constexpr const char* kAfterStopNow = "2023-11-14T22:13:20Z";  // the manual clock's wall time
constexpr const char* kAfterStopAt = "2023-11-14T22:13:10Z";

class AfterStopTest : public DbTest {
 protected:
  Database db = open();
  ql::test::TempDir media;
  fs::path folder = fs::canonical(media.path()) / "abc";
  EventBus events;
  EventRecorder recorded{events};
  DebugLogs logs;

  AfterStopTest() { fs::create_directories(folder); }

  fs::path touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "0123456789";
    return path;
  }
  void add(const std::string& capture_mode = "audio", std::optional<std::string> record_start = std::nullopt,
           std::optional<std::string> audio_path = std::nullopt, std::optional<std::string> storage_dir = std::nullopt) {
    Recording r = make_recording("abc");
    r.capture_mode = capture_mode;
    r.storage_dir = storage_dir ? storage_dir : std::optional<std::string>(folder.string());
    r.audio_path = std::move(audio_path);
    if (record_start) r.record_start = at(*record_start);
    ASSERT_TRUE(rt->block_on(insert_recording(db, r)));
  }
  void update(bool screen = false, bool keep_audio = true, std::optional<fs::path> known = std::nullopt) {
    rt->block_on(update_recording_after_stop(db, events, {"abc", std::move(known), at(kAfterStopAt), screen, keep_audio}));
  }
  Recording row() { return rt->block_on(get_recording(db, "abc")).value().value(); }
};

TEST_F(AfterStopTest, WritesEndDurationAndMediaThenAnnouncesTheVideo) {
  // 90.7 s before the update runs.
  add("audio", "2023-11-14T22:11:49.3Z");
  touch(folder / "mixed_audio.wav");
  touch(folder / "final.mp4");  // found by the screen capture names
  update();
  const Recording r = row();
  EXPECT_EQ(r.duration, 90);
  EXPECT_EQ(r.record_end, at(kAfterStopNow));  // not a screen recording: the time the update ran
  EXPECT_EQ(r.visited_at, at(kAfterStopNow));
  EXPECT_EQ(r.audio_path, (folder / "mixed_audio.wav").string());
  EXPECT_EQ(r.video_path, (folder / "final.mp4").string());
  EXPECT_EQ(recorded.payload_texts_of("recording-video-ready"), std::vector<std::string>{R"("abc")"});
  EXPECT_TRUE(logs.has("INFO", "[STOP] Local video for abc: " + (folder / "final.mp4").string() + " (10 bytes)"));
  EXPECT_TRUE(logs.has("INFO", "[STOP] Database update complete for abc"));
}

TEST_F(AfterStopTest, AScreenRecordingEndsAtTheStopAndAlwaysGetsAnAudioPath) {
  add("screen", "2023-11-14T22:13:00Z", "/old/audio.wav");
  update(/*screen=*/true, /*keep_audio=*/false);
  const Recording r = row();
  EXPECT_EQ(r.record_end, at(kAfterStopAt));
  EXPECT_EQ(r.duration, 10);
  EXPECT_EQ(r.audio_path, (folder / "mixed_audio.wav").string());  // expected, not there yet
  EXPECT_EQ(r.video_path, std::nullopt);
  EXPECT_EQ(recorded.count("recording-video-ready"), 0u);
  EXPECT_TRUE(logs.has("WARN", "[STOP] Screen recording abc finished with no video file in " + folder.string()));
}

TEST_F(AfterStopTest, WithoutKeepingAudioTheStoredPathIsCleared) {
  add("audio", std::nullopt, (folder / "mixed_audio.wav").string());
  touch(folder / "mixed_audio.wav");
  update(/*screen=*/false, /*keep_audio=*/false);
  const Recording r = row();
  EXPECT_EQ(r.audio_path, std::nullopt);
  EXPECT_EQ(r.duration, std::nullopt);  // no record_start
  EXPECT_TRUE(logs.has("INFO", "keep_audio_files=false, deferring audio cleanup until post-processing"));
}

TEST_F(AfterStopTest, AStartAfterTheEndGivesZeroNotANegativeDuration) {
  add("audio", "2023-11-14T23:00:00Z");
  update();
  EXPECT_EQ(row().duration, 0);
}

TEST_F(AfterStopTest, TheScreenCaptureBesideTheRecordingWinsOverTheKnownVideo) {
  add("screen");
  const auto known = touch(media.path() / "elsewhere.mp4");
  update(true, true, known);
  EXPECT_EQ(row().video_path, known.string());
  const auto mov = touch(folder / "screen_capture.mov");
  update(true, true, known);
  EXPECT_EQ(row().video_path, mov.string());
  EXPECT_EQ(recorded.count("recording-video-ready"), 2u);
}

TEST_F(AfterStopTest, AFailedUpdateSendsNoEvent) {
  add("screen");
  touch(folder / "screen_capture.mp4");
  exec(db, "CREATE TRIGGER refuse_stop BEFORE UPDATE OF record_end ON recordings BEGIN SELECT RAISE(ABORT, 'disk "
           "full'); END");
  update(true);
  EXPECT_EQ(recorded.count("recording-video-ready"), 0u);
  const auto failed = logs.matching("[STOP] Failed to update recording in database: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find("ERROR"), std::string::npos);
  EXPECT_NE(failed[0].find("disk full"), std::string::npos);
  EXPECT_FALSE(logs.has("INFO", "[STOP] Database update complete for abc"));
  EXPECT_EQ(row().record_end, std::nullopt);
}

TEST_F(AfterStopTest, AMissingRowEndsSilently) {
  touch(folder / "screen_capture.mp4");
  update(true);
  EXPECT_EQ(recorded.count("recording-video-ready"), 0u);
  EXPECT_FALSE(logs.has("ERROR", "[STOP]"));
}

TEST_F(AfterStopTest, AFolderThatIsNotAnAbsolutePathKeepsTheStoredPaths) {
  // A stored folder "." would otherwise store "./mixed_audio.wav".
  add("audio", std::nullopt, "/kept/mixed_audio.wav", ".");
  update();
  const Recording r = row();
  EXPECT_EQ(r.audio_path, "/kept/mixed_audio.wav");
  EXPECT_EQ(r.record_end, at(kAfterStopNow));
  EXPECT_TRUE(logs.has("WARN", "[STOP] No folder could be determined for recording abc"));
}

TEST_F(AfterStopTest, AnAudioPathChangedSinceTheReadIsKept) {
  add("audio", std::nullopt, "/a/mixed_audio.wav");
  // Post-processing stored the compressed file after the update read the row.
  exec(db, "UPDATE recordings SET audio_path = '/a/mixed_audio.m4a' WHERE id = 'abc'");
  AfterStopRow update_row;
  update_row.visited_at = at(kAfterStopNow);
  update_row.record_end = at(kAfterStopNow);
  update_row.audio_path = "/a/mixed_audio.wav";
  update_row.video_path = "/a/screen_capture.mp4";
  auto write = [&](std::optional<std::string> as_read) {
    return run(db, [as_read, update_row](Connection& c) { return write_after_stop_row(c, "abc", as_read, update_row); });
  };
  EXPECT_EQ(write("/a/mixed_audio.wav").value(), AfterStopWrite::audio_kept);
  EXPECT_EQ(row().audio_path, "/a/mixed_audio.m4a");
  EXPECT_EQ(row().video_path, "/a/screen_capture.mp4");  // the other columns are written
  EXPECT_EQ(write("/a/mixed_audio.m4a").value(), AfterStopWrite::updated);
  EXPECT_EQ(row().audio_path, "/a/mixed_audio.wav");
  exec(db, "DELETE FROM recordings");
  EXPECT_EQ(write(std::nullopt).value(), AfterStopWrite::row_gone);
}

}  // namespace
}  // namespace ql::db
