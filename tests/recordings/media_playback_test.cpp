#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "core/fs_util.hpp"
#include "fake_playback_scope.hpp"
#include "recordings/media_playback.hpp"
#include "recordings/recording_folders.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefusal = "Failed to allow recording media playback: ";

class MediaPlaybackTest : public ::testing::Test {
 protected:
  MediaPlaybackTest() {
    fs::create_directories(root / "abc");
    fs::create_directories(outside);
  }
  fs::path file(const fs::path& path, std::string_view content = "x") {
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(write_file_atomically(path, content));
    return path;
  }
  Result<std::string> allow(const fs::path& path) { return allow_media_playback(&scope, roots, path); }

  ql::test::TempDir dir;
  fs::path root = dir / "rec";
  fs::path outside = dir / "elsewhere";
  std::vector<fs::path> roots{root};
  test::FakePlaybackScope scope;
};

TEST_F(MediaPlaybackTest, GrantsTheCanonicalMediaFileInsideARoot) {
  const auto audio = file(root / "abc" / "mixed_audio.m4a");
  // The same file reached through "." and ".." components.
  auto granted = allow(root / "abc" / "." / ".." / "abc" / "mixed_audio.m4a");
  ASSERT_TRUE(granted) << granted.error().message;
  EXPECT_EQ(*granted, fs::canonical(audio).string());
  EXPECT_EQ(scope.granted(), std::vector<fs::path>{fs::canonical(audio)});
}

TEST_F(MediaPlaybackTest, RefusesWhatIsNotRecordingMediaInsideARoot) {
  const auto inside_audio = file(root / "abc" / "audio.wav");
  const auto outside_audio = file(outside / "audio.wav");
  const auto settings = file(root / "abc" / "settings.json");
  const auto database = file(root / "recordings.db");
  fs::create_symlink(outside_audio, root / "abc" / "mixed_audio.wav");  // a link leading out
  fs::create_symlink(database, root / "abc" / "mixed_audio.m4a");       // a media name for a database
  struct Case {
    fs::path path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {outside_audio, "is not inside the recordings storage"},
      {root / "abc" / "mixed_audio.wav", "is not inside the recordings storage"},
      {settings, "is not a recording media file"},
      {root / "abc" / "mixed_audio.m4a", "is not a recording media file"},
      {root / "abc" / "missing.wav", "No such file or directory"},
      {root / "abc" / ".." / ".." / "elsewhere" / "audio.wav", "is not inside the recordings storage"},
  };
  for (const auto& c : cases) {
    auto granted = allow(c.path);
    ASSERT_FALSE(granted) << c.path;
    EXPECT_TRUE(granted.error().message.starts_with(kRefusal)) << granted.error().message;
    EXPECT_NE(granted.error().message.find(c.reason), std::string::npos) << granted.error().message;
  }
  EXPECT_TRUE(scope.granted().empty());
  EXPECT_TRUE(allow(inside_audio));  // the checks above refused for their own reasons
}

// Where recordings may be put and what may be played from there are one
// judgement: a project folder is accepted exactly when the recordings put
// in it can be played.
TEST_F(MediaPlaybackTest, AProjectFolderIsAcceptedExactlyWhereItsRecordingsPlay) {
  fs::create_directories(root / "plain");
  fs::create_directory_symlink(root / "plain", root / "alias");
  fs::create_directory_symlink(outside, root / "away");
  fs::create_directory_symlink(root / "away", root / "away-again");
  const struct {
    const char* folder;
    bool accepted;
  } cases[] = {{"plain", true}, {"alias", true}, {"not-yet-made", true}, {"away", false}, {"away-again", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto folder = project_folder_under_root(root, c.folder);
    EXPECT_EQ(folder.has_value(), c.accepted);
    const auto audio = file(root / c.folder / "rec" / "audio.wav");
    EXPECT_EQ(allow(audio).has_value(), c.accepted);
  }
  EXPECT_EQ(project_folder_under_root(root, "away").error().message,
            "Refusing folder location \"away\": it leads outside the recordings storage root");
  EXPECT_FALSE(project_folder_under_root(root, ".."));
}

TEST_F(MediaPlaybackTest, TheScopesRefusalAndAMissingScopeFailTheGrant) {
  const auto audio = file(root / "abc" / "audio.wav");
  scope.refusal = "outside the recordings storage";
  auto refused = allow(audio);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, std::string(kRefusal) + "outside the recordings storage");

  auto unscoped = allow_media_playback(nullptr, roots, audio);
  ASSERT_FALSE(unscoped);
  EXPECT_EQ(unscoped.error().message, std::string(kRefusal) + "asset protocol not configured");

  // No root at all admits nothing.
  scope.refusal.reset();
  EXPECT_FALSE(allow_media_playback(&scope, {}, audio));
}

TEST_F(MediaPlaybackTest, ReadsARegularFileUpToTheLimit) {
  const auto audio = file(root / "abc" / "audio.wav", std::string("\x00\x07\xff", 3));
  auto bytes = read_media_file(audio, 3);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(byte_array_json(*bytes), "[0,7,255]");

  auto too_large = read_media_file(audio, 2);
  ASSERT_FALSE(too_large);
  EXPECT_NE(too_large.error().message.find("too large to send as bytes (3 bytes; the limit is 2 bytes)"),
            std::string::npos)
      << too_large.error().message;

  const auto empty = file(root / "abc" / "empty.wav", "");
  EXPECT_EQ(byte_array_json(read_media_file(empty, 10).value()), "[]");

  auto gone = read_media_file(root / "abc" / "gone.wav", 10);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "No such file or directory");
}

TEST_F(MediaPlaybackTest, RefusesToReadAFolderOrAFifoWithoutWaiting) {
  fs::create_directories(root / "abc" / "mixed_audio.m4a");
  const fs::path fifo = root / "abc" / "audio.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& path : {root / "abc" / "mixed_audio.m4a", fifo}) {
    auto read = read_media_file(path, kAudioBytesReplyLimit);
    ASSERT_FALSE(read) << path;
    EXPECT_NE(read.error().message.find("is not a regular file"), std::string::npos) << read.error().message;
  }
}

}  // namespace
}  // namespace ql::recordings
