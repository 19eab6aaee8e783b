/*
 * Checks how a recording's audio, video and camera files are found from its row and its folder,
 * and when the caller gets a path, no path or an error. The rows live in memory and the playback
 * scope notes each file granted to it, so a test can see both what was answered and what was
 * opened for playback. Waiting for a screen recording's video runs on a manual clock, which lets
 * minutes of retries pass at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/fs_util.hpp"
#include "core/runtime.hpp"
#include "fake_playback_scope.hpp"
#include "recordings/media_lookup.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using MaybePath = std::optional<std::string>;

// Rows in memory; a row can be made to fail its read.
struct FakeMediaRows {
  std::map<std::string, MediaRow> rows;
  bool fail_reads = false;
  // Counts down with the reads, so a value of 1 fails one load and serves the next. A flow that
  // reads the row twice can thus fail the first time only.
  int fail_next_reads = 0;
  std::vector<std::pair<std::string, std::string>> stored;  // (id, video path) writes
  int loads = 0;

  // The functions returned here keep a pointer to this object, which must stay in place and
  // outlive them. In the fixture it does: fake is declared before access and so is destroyed after
  // it.
  MediaRows serve() {
    MediaRows out;
    out.load = [this](std::string id) -> Task<Result<std::optional<MediaRow>>> {
      ++loads;
      if (fail_reads || fail_next_reads > 0) {
        --fail_next_reads;
        co_return fail("database is locked");
      }
      auto it = rows.find(id);
      // A missing row is a successful read with nothing in it, which the lookups can tell from the
      // failed read above.
      if (it == rows.end()) co_return std::optional<MediaRow>();
      co_return it->second;
    };
    out.store_video_path = [this](std::string id, std::string path) -> Task<Result<void>> {
      stored.emplace_back(id, path);
      // Writes the path into the row too, so the next lookup finds it there as it would in the
      // database.
      rows[id].video_path = path;
      co_return Result<void>{};
    };
    return out;
  }
};

class MediaLookupTest : public ::testing::Test {
 protected:
  MediaLookupTest() {
    access.rows = fake.serve();
    access.scope = scope;
    access.roots = {root};
    // The folder exists but is empty, so a lookup that finds nothing does so for want of a file
    // and not of the folder.
    fs::create_directories(folder);
  }
  fs::path touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(write_file_atomically(path, "x"));
    // The tests compare the lookups' answers with this resolved path. It can only be taken after
    // the write, as canonical fails for a file that does not exist.
    return fs::canonical(path);
  }
  void add_row(std::string capture_mode = "audio", std::optional<std::string> audio = std::nullopt,
               std::optional<std::string> video = std::nullopt) {
    // The row always has the id abc, the one that run() asks for. A second call replaces the first
    // row and also forgets a stored video path.
    fake.rows["abc"] = MediaRow{"abc", folder.string(), std::move(audio), std::move(video), std::move(capture_mode)};
  }
  template <class F>
  Result<MaybePath> run(F lookup) {
    // Capturing by reference is fine here because block_on returns only when the coroutine has
    // finished.
    return rt->block_on([&]() -> Task<Result<MaybePath>> { co_return co_await lookup(access, std::string("abc")); });
  }

  std::unique_ptr<Runtime> rt = Runtime::manual();
  ql::test::TempDir dir;
  fs::path root = dir / "rec";
  fs::path folder = root / "abc";
  FakeMediaRows fake;
  std::shared_ptr<test::FakePlaybackScope> scope = std::make_shared<test::FakePlaybackScope>();
  MediaAccess access;
};

TEST_F(MediaLookupTest, AudioFallsBackToTheFolderAndLeavesTheStoredPathAlone) {
  const auto found = touch(folder / "mixed_audio.m4a");
  add_row("audio", (folder / "deleted.wav").string());
  ql::test::LogCapture logs;
  auto path = run(lookup_recording_audio_path);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, found.string());
  EXPECT_EQ(logs.lines_with("[AUDIO_PATH] DB path doesn't exist: " + (folder / "deleted.wav").string()).size(), 1u);
  EXPECT_TRUE(logs.contains("[AUDIO_PATH] Found audio file: " + found.string()));
  // Audio found in the folder is only answered, whereas a video found that way is written into the
  // row, as a later test shows.
  EXPECT_TRUE(fake.stored.empty());
  EXPECT_EQ(fake.rows["abc"].audio_path, (folder / "deleted.wav").string());
  EXPECT_EQ(scope->granted(), std::vector<fs::path>{found});
}

TEST_F(MediaLookupTest, AStoredAudioFileThatExistsWinsOverTheFolder) {
  touch(folder / "mixed_audio.m4a");
  // Placed outside the recording's folder but still beneath the allowed root, so only the stored
  // path can lead to it.
  const auto stored = touch(root / "other" / "kept.wav");
  add_row("audio", stored.string());
  EXPECT_EQ(run(lookup_recording_audio_path).value(), stored.string());
}

TEST_F(MediaLookupTest, ASearchedForVideoIsStoredAndThenKeptWhileItExists) {
  const auto raw = touch(folder / "screen_capture_raw.mp4");
  add_row("screen");
  EXPECT_EQ(run(lookup_recording_video_path).value(), raw.string());
  ASSERT_EQ(fake.stored.size(), 1u);
  EXPECT_EQ(fake.stored[0].second, raw.string());

  // A better name appears later: the stored raw file still answers, and is
  // not written again.
  touch(folder / "screen_capture.mp4");
  EXPECT_EQ(run(lookup_recording_video_path).value(), raw.string());
  EXPECT_EQ(fake.stored.size(), 1u);
}

TEST_F(MediaLookupTest, NoRowAFailedReadOrNoFileAnswerNone) {
  ql::test::LogCapture logs;
  for (auto lookup : {&lookup_recording_audio_path, &lookup_recording_video_path,
                      &lookup_recording_camera_video_path}) {
    EXPECT_EQ(run(lookup).value(), std::nullopt);  // no row
  }
  add_row();
  EXPECT_EQ(run(lookup_recording_audio_path).value(), std::nullopt);  // no file
  EXPECT_TRUE(logs.contains("[AUDIO_PATH] No audio file found for recording: abc"));
  fake.fail_reads = true;
  // The file is there now, so the empty answer can only come from the failed read.
  touch(folder / "audio.wav");
  EXPECT_EQ(run(lookup_recording_audio_path).value(), std::nullopt);  // the database's text is dropped
  EXPECT_TRUE(scope->granted().empty());
}

TEST_F(MediaLookupTest, ARefusedGrantIsTheLookupsError) {
  // One file for each of the two lookups, so that both get as far as asking for the grant. With no
  // file they would answer none and not an error.
  touch(folder / "audio.wav");
  touch(folder / "camera_capture.mov");
  add_row();
  scope->refusal = "no";
  for (auto lookup : {&lookup_recording_audio_path, &lookup_recording_camera_video_path}) {
    auto path = run(lookup);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "Failed to allow recording media playback: no");
  }
}

TEST_F(MediaLookupTest, CameraVideoComesFromTheFolderOnly) {
  const auto camera = touch(folder / "webcam_capture.mp4");
  // The row names a camera file that was never written. The lookup does not use that column: it
  // finds webcam_capture.mp4 in the folder and leaves the row as it is.
  add_row("screen", std::nullopt, (folder / "camera_capture.mov").string());
  EXPECT_EQ(run(lookup_recording_camera_video_path).value(), camera.string());
  EXPECT_TRUE(fake.stored.empty());
}

// The primary medium of a screen recording is only ever its video: with none
// the lookup keeps trying every 500 ms and answers null once 610 s passed.
TEST_F(MediaLookupTest, ScreenRecordingWaitsForItsVideoThenAnswersNull) {
  touch(folder / "audio.wav");
  add_row("screen");
  auto task = spawn(rt->executor(), [this]() -> Task<Result<MaybePath>> {
    co_return co_await lookup_recording_primary_media_path(access, rt->clock(), "abc");
  });
  // Lets the first attempt run, so the task is waiting on the clock before the time is moved.
  rt->run_until_idle();
  int steps = 0;
  // The bound of 2000 steps, or 1000 s, lies well beyond the 610 s expected and ends the loop if
  // the task never finishes.
  while (!task.is_finished() && steps < 2000) {
    rt->advance(kScreenMediaRetry);
    ++steps;
  }
  EXPECT_EQ(steps, 1220);  // 610 s in steps of 500 ms
  auto answer = rt->block_on(task.join());
  EXPECT_EQ(answer.value(), std::nullopt);
  EXPECT_TRUE(scope->granted().empty());  // the audio was never looked at
}

TEST_F(MediaLookupTest, ScreenRecordingAnswersItsVideoOnceItAppears) {
  add_row("screen");
  auto task = spawn(rt->executor(), [this]() -> Task<Result<MaybePath>> {
    co_return co_await lookup_recording_primary_media_path(access, rt->clock(), "abc");
  });
  rt->run_until_idle();
  // Four retries pass without a file, and the task must still be waiting after them.
  rt->advance(2s);
  ASSERT_FALSE(task.is_finished());
  const auto video = touch(folder / "screen_capture.mp4");
  // The new file is not noticed by itself; it takes the next retry, 500 ms later, to find it.
  rt->advance(kScreenMediaRetry);
  ASSERT_TRUE(task.is_finished());
  EXPECT_EQ(rt->block_on(task.join()).value(), video.string());
}

TEST_F(MediaLookupTest, PrimaryMediumOfAnythingElseIsTheAudio) {
  // Both files exist throughout, so each answer shows which of the two was preferred.
  const auto audio = touch(folder / "audio.wav");
  const auto video = touch(folder / "final.mp4");
  auto primary = [this] {
    return rt->block_on([this]() -> Task<Result<MaybePath>> {
      co_return co_await lookup_recording_primary_media_path(access, rt->clock(), "abc");
    });
  };
  add_row("Screen");  // the mode compares exactly
  EXPECT_EQ(primary().value(), audio.string());
  // When the first read fails, the video is tried once before the audio.
  fake.fail_next_reads = 1;
  // Without the row the mode is unknown. The lookup for the video then reads the row again,
  // succeeds this time and finds final.mp4, which is why the audio does not win here.
  EXPECT_EQ(primary().value(), video.string());
  // The files stay on disk, but only the row says which folder to search, so neither can be found.
  fake.rows.clear();
  EXPECT_EQ(primary().value(), std::nullopt);  // no row: no wait, no file
}

}  // namespace
}  // namespace ql::recordings
