/*
 * Checks which video file is recorded when a recording stops: screen_capture.mp4 in the folder,
 * then screen_capture.mov, then the file the caller already knows of. The tests add files step by
 * step and ask again after each.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs_util.hpp"
#include "recordings/recording_folders.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;

class StopVideoFileTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, and `folder` needs `dir` declared ahead of it.
  StopVideoFileTest() { fs::create_directories(folder); }
  // Uses EXPECT because ASSERT needs a function returning void.
  fs::path touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(write_file_atomically(path, "x"));
    return path;
  }
  ql::test::TempDir dir;
  fs::path folder = dir / "abc";
};

TEST_F(StopVideoFileTest, ScreenCapturesInTheFolderWinOverTheKnownFile) {
  const auto known = touch(dir / "elsewhere" / "known.mp4");
  EXPECT_EQ(find_stop_video_file(folder, known), known);
  const auto mov = touch(folder / "screen_capture.mov");
  EXPECT_EQ(find_stop_video_file(folder, known), mov);
  const auto mp4 = touch(folder / "screen_capture.mp4");
  EXPECT_EQ(find_stop_video_file(folder, known), mp4);
}

TEST_F(StopVideoFileTest, OnlyRegularFilesCount) {
  fs::create_directories(folder / "screen_capture.mp4");  // a folder with the name is passed over
  EXPECT_EQ(find_stop_video_file(folder, std::nullopt), std::nullopt);
  // The known path must be a regular file as well; a directory passed in is not taken on trust.
  EXPECT_EQ(find_stop_video_file(folder, folder / "screen_capture.mp4"), std::nullopt);
  EXPECT_EQ(find_stop_video_file(folder, dir / "missing.mp4"), std::nullopt);
  const auto mov = touch(folder / "screen_capture.mov");
  EXPECT_EQ(find_stop_video_file(folder, std::nullopt), mov);
  // The other screen capture names are not the stop's rule.
  fs::remove(mov);
  // final.mp4 satisfies the general screen capture lookup, but here it must not.
  touch(folder / "final.mp4");
  EXPECT_EQ(find_stop_video_file(folder, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace ql::recordings
