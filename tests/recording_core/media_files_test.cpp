/*
 * Checks the scan that tells whether a folder directly holds a usable media file. Real files,
 * folders and links are made in temporary folders, and the result is read on two levels: whether
 * the scan worked at all, and, if so, whether it found a match.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "recording_core/media_files.hpp"
#include "support/temp_dir.hpp"

namespace ql::recording_core {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the content is on disk before the
// folder is scanned.
void write(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

TEST(DirHasNonemptyMediaFile, OnlyNonEmptyRegularFilesWithALowerCaseMediaExtensionCount) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: a sub-folder
    bool expected;
  };
  const Case cases[] = {
      {"screen_capture.mp4", "", false},  // zero bytes
      {"clip.MP4", "data", false},        // upper case never qualifies
      {"clip.mp4", "data", true},
      {"clip.mov", "data", true},
      {"audio.m4a", "data", true},
      {"audio.wav", "data", true},
      {"folder.mov", nullptr, false},  // a folder, not a file
      {"notes.txt", "data", false},
      {"clip.mp4a", "data", false},
      {"clip.mp", "data", false},
      {".mp4", "data", false},  // a leading dot is not an extension
      {"archive.mp4.zip", "data", false},
      {"two.parts.wav", "data", true},
  };
  for (const auto& c : cases) {
    // A new folder per case, so a match from one case cannot satisfy the next.
    ql::test::TempDir dir;
    if (c.content)
      write(dir / c.name, c.content);
    else
      fs::create_directory(dir / c.name);
    auto r = dir_has_nonempty_media_file(dir.path());
    // Tests that the scan succeeded; the answer itself is *r, and reading that needs a success.
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

TEST(DirHasNonemptyMediaFile, LooksOnlyAtTheFolderItselfAndFindsAMatchAmongOthers) {
  ql::test::TempDir dir;
  // An empty folder is a successful false, not an error.
  EXPECT_EQ(dir_has_nonempty_media_file(dir.path()), Result<bool>(false));
  fs::create_directory(dir / "sub.mov");
  write(dir / "sub.mov" / "inner.mp4", "data");  // never entered
  write(dir / "empty.wav", "");
  write(dir / "readme.txt", "x");
  // Three near misses together still give false: a folder with a media name, an empty media file
  // and a text file.
  EXPECT_EQ(dir_has_nonempty_media_file(dir.path()), Result<bool>(false));
  write(dir / "audio.wav", "RIFF");
  EXPECT_EQ(dir_has_nonempty_media_file(dir.path()), Result<bool>(true));
}

TEST(DirHasNonemptyMediaFile, ASymbolicLinkToMediaDoesNotCount) {
  // The target lies in a second folder, so the link is the sole entry scanned.
  ql::test::TempDir dir, elsewhere;
  write(elsewhere / "real.mp4", "data");
  fs::create_symlink(elsewhere / "real.mp4", dir / "link.mp4");
  EXPECT_EQ(dir_has_nonempty_media_file(dir.path()), Result<bool>(false));
}

TEST(DirHasNonemptyMediaFile, AMissingFolderIsAnErrorNotFalse) {
  ql::test::TempDir dir;
  auto r = dir_has_nonempty_media_file(dir / "missing");
  ASSERT_FALSE(r);
  // The system's own text for the error is passed through unchanged.
  EXPECT_EQ(r.error().message, std::make_error_code(std::errc::no_such_file_or_directory).message());
  write(dir / "file.mp4", "data");
  // A path to a file is an error too, even though its name and content would count inside a
  // folder.
  EXPECT_FALSE(dir_has_nonempty_media_file(dir / "file.mp4"));  // not a folder
}

}  // namespace
}  // namespace ql::recording_core
