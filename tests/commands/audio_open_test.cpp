// Showing a recording's media file in the file manager.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/fs_util.hpp"
#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "platform/sim/sim_opener.hpp"
#include "support/temp_dir.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

struct AudioOpenTest : SurfaceTest {
  AudioOpenTest() {
    state.manage<platform::Opener>(opener);
    db::test::seed_library(data.path());
    auto opened = runtime->block_on(db::open_database_in(*runtime, data.path(), {}));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    database = std::make_shared<db::Database>(std::move(*opened));
    state.manage(database);
  }

  // A recording row whose folder holds `files`.
  std::filesystem::path add_recording(const std::string& id, const std::string& capture_mode,
                                      std::initializer_list<const char*> files) {
    const auto folder = data.path() / "recordings" / id;
    std::filesystem::create_directories(folder);
    for (const char* f : files) EXPECT_TRUE(write_file_atomically(folder / f, "x"));
    db::Recording r;
    r.id = id;
    r.title = id;
    r.capture_mode = capture_mode;
    r.storage_dir = folder.string();
    auto inserted = runtime->block_on(db::insert_recording(*database, r));
    EXPECT_TRUE(inserted) << (inserted ? "" : inserted.error().message);
    return folder;
  }

  // The database and the file manager answer from the blocking pool: wait
  // (bounded) for the reply instead of stopping at the first idle point.
  std::optional<platform::Reply> open(const std::string& id) {
    auto rx = shell.invoke("audio_open", json{{"sessionId", id}}, "main");
    for (int i = 0; i < 500; ++i) {
      runtime->run_until_idle();
      if (auto reply = rx.try_recv()) return *reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  ql::test::TempDir data;
  std::shared_ptr<platform::SimOpener> opener = std::make_shared<platform::SimOpener>();
  std::shared_ptr<db::Database> database;
};

TEST_F(AudioOpenTest, RevealsTheAudioOfAnAudioRecordingAndTheCaptureOfAScreenRecording) {
  const auto audio = add_recording("recording_20260304_101500", "audio", {"mixed_audio.m4a", "screen_capture.mp4"});
  const auto screen = add_recording("recording_20260304_111500", "screen", {"mixed_audio.m4a", "screen_capture.mp4"});
  const auto only_video = add_recording("recording_20260304_121500", "audio", {"screen_capture.mp4"});

  EXPECT_EQ(open("recording_20260304_101500"), ok("null"));
  EXPECT_EQ(open("recording_20260304_111500"), ok("null"));
  EXPECT_EQ(open("recording_20260304_121500"), ok("null"));
  EXPECT_EQ(opener->revealed(), (std::vector<std::filesystem::path>{audio / "mixed_audio.m4a",
                                                                    screen / "screen_capture.mp4",
                                                                    only_video / "screen_capture.mp4"}));
}

TEST_F(AudioOpenTest, AnswersWithTheErrorTexts) {
  add_recording("recording_20260304_101500", "audio", {});
  add_recording("recording_20260304_111500", "audio", {"mixed_audio.wav"});
  EXPECT_EQ(open("recording_19990101_000000"),
            failure("Recording recording_19990101_000000 not found"));
  EXPECT_EQ(open("recording_20260304_101500"), failure("Recording file not found"));
  opener->fail_with("No such file or directory");
  EXPECT_EQ(open("recording_20260304_111500"),
            failure("Failed to open recording file location: No such file or directory"));
  EXPECT_TRUE(opener->revealed().empty());
}

// Without a file manager on the session bus, the folder holding the file is
// opened instead, as the only argument of the opener program.
TEST(XdgOpenerReveal, FallsBackToTheFolderWhenNoFileManagerAnswers) {
  ql::test::TempDir dir;
  ql::test::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  auto script = dir / "opener.sh";
  ASSERT_TRUE(write_file_atomically(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.args\"\n"));
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  platform::XdgOpener opener(platform::XdgOpenerOptions{script.string(), "unused", /*wait_for_exit=*/true, 500});
  const auto folder = dir / "a folder; touch pwned";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(opener.reveal_file(folder / "mixed_audio.wav"));
  EXPECT_EQ(read_file(dir / "opener.sh.args").value(), "1|" + folder.string() + "|");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

}  // namespace
}  // namespace ql::commands::test
