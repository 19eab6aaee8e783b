/*
 * Checks that recording media is granted, opened and read only when its resolved path lies inside
 * a storage root and names a regular media file. Each test builds real files, links or a fifo in a
 * temporary tree holding one root and one folder beside it, then passes a path to the function
 * under test. Grants go through a fake scope that records the paths it is given, so both the
 * returned result and what was let through can be compared. Opening is also tried while the file's
 * name is replaced, and plain reading is tried against a byte limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/fs_util.hpp"
#include "fake_playback_scope.hpp"
#include "recordings/media_playback.hpp"
#include "recordings/recording_folders.hpp"
#include "support/name_swapper.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;

// Refusals from allow_media_playback whose text is checked here begin with this, followed by the
// reason, so the tests match the reason separately or append it to this prefix.
constexpr const char* kRefusal = "Failed to allow recording media playback: ";

class MediaPlaybackTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so both paths are ready. The outside folder is
  // a sibling of the root, so a path has to climb two levels from root/abc to reach it.
  MediaPlaybackTest() {
    fs::create_directories(root / "abc");
    fs::create_directories(outside);
  }
  // Returns the path so a test can create and name a file in one step. Parent folders are created
  // through existing links, so a path below a link that leads out puts the file outside the root.
  fs::path file(const fs::path& path, std::string_view content = "x") {
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(write_file_atomically(path, content));
    return path;
  }
  Result<std::string> allow(const fs::path& path) { return allow_media_playback(&scope, roots, path); }

  // Declared first because root, outside and roots are built from it in declaration order.
  ql::test::TempDir dir;
  fs::path root = dir / "rec";
  fs::path outside = dir / "elsewhere";
  std::vector<fs::path> roots{root};
  // Keeps the list of granted paths. When its refusal text is set, it turns a grant down with that
  // text.
  test::FakePlaybackScope scope;
};

TEST_F(MediaPlaybackTest, GrantsTheCanonicalMediaFileInsideARoot) {
  const auto audio = file(root / "abc" / "mixed_audio.m4a");
  // The same file reached through "." and ".." components.
  auto granted = allow(root / "abc" / "." / ".." / "abc" / "mixed_audio.m4a");
  ASSERT_TRUE(granted) << granted.error().message;
  // The result and the recorded grant both hold the canonical path, not the spelling the caller
  // used.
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
  // Place and kind are judged on the resolved target. The mixed_audio.wav link ends at a real .wav
  // outside, so it fails on place; the mixed_audio.m4a link ends at recordings.db inside the root,
  // so it passes on place and fails on kind. The missing file fails with the system's own text.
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
  // Must come before the next line, which does record a grant. A refused path that had still
  // reached the scope would show up here.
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
    // Judged before file() creates anything, so "not-yet-made" is still absent here and must be
    // accepted on its name alone.
    auto folder = project_folder_under_root(root, c.folder);
    EXPECT_EQ(folder.has_value(), c.accepted);
    // For "away" and "away-again" the write follows the links and lands in outside/rec, so the
    // playback check meets a real audio file whose canonical path is outside the root.
    const auto audio = file(root / c.folder / "rec" / "audio.wav");
    EXPECT_EQ(allow(audio).has_value(), c.accepted);
  }
  EXPECT_EQ(project_folder_under_root(root, "away").error().message,
            "Refusing folder location \"away\": it leads outside the recordings storage root");
  // A name that climbs out is refused as well, with no link involved.
  EXPECT_FALSE(project_folder_under_root(root, ".."));
}

// A file that cannot be opened gives an empty string, which then fails the comparison with the
// expected content.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What is read is what was checked: once open, the recording's file is read
// through the open file, whatever its name comes to be.
TEST_F(MediaPlaybackTest, TheOpenFileIsReadAfterItsNameIsReplacedByALinkOut) {
  const auto audio = file(root / "abc" / "mixed_audio.wav", "inside");
  const auto secret = file(outside / "secret.wav", "outside");
  auto opened = open_recording_media_file(roots, audio);
  ASSERT_TRUE(opened) << opened.error().message;
  // Kept as copies because both are checked after the opened file has been released.
  const fs::path read_path = (*opened)->path();
  const fs::path read_folder = read_path.parent_path();
  EXPECT_EQ((*opened)->where(), fs::canonical(audio));
  // Named as the file, so its extension still tells readers its kind.
  EXPECT_EQ(read_path.filename(), "mixed_audio.wav");
  // Six bytes is the length of "inside".
  EXPECT_EQ((*opened)->size(), 6u);

  // Renaming moves the link itself and replaces the old name in one step, so at no moment is the
  // name missing.
  fs::create_symlink(secret, root / "abc" / "fresh");
  fs::rename(root / "abc" / "fresh", audio);
  EXPECT_EQ(read_all(read_path), "inside");
  EXPECT_EQ(read_all(audio), "outside");  // the name itself now leads out
  EXPECT_FALSE(open_recording_media_file(roots, audio));

  // Releasing the open file must also clear away its read path. symlink_status looks at the link
  // itself; a plain exists would follow it and report a dangling link as gone.
  opened->reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(read_path)));
  EXPECT_FALSE(fs::exists(read_folder)) << "the read link's folder outlived the file";
}

// A swapper renaming a fresh link to an outside file over the name, again
// and again, beside opens and reads: every open either refuses (the name
// led out, or kept changing under it) or reads the recording's own bytes.
TEST_F(MediaPlaybackTest, ASwapperRacingTheOpenNeverGetsTheOutsideFileRead) {
  const auto audio = file(root / "abc" / "mixed_audio.wav", "inside");
  const auto secret = file(outside / "secret.wav", "outside");
  int read_inside = 0;
  int refused = 0;
  int read_outside = 0;
  {
    // The inner block ends the swapper's life before the counts are judged.
    ql::test::NameSwapper swapper(audio, secret);
    for (int attempt = 0; attempt < 400; ++attempt) {
      if (auto opened = open_recording_media_file(roots, audio)) {
        // Any content other than "inside" counts against the test, an empty read included.
        const auto bytes = read_all((*opened)->path());
        (bytes == "inside" ? read_inside : read_outside) += 1;
        // The limit of 100 is far above either content, so size cannot cause a refusal. A refusal
        // here is acceptable and not counted; only wrong bytes are.
        auto direct = read_recording_media_file(roots, audio, 100);
        if (direct && std::string(direct->begin(), direct->end()) != "inside") ++read_outside;
      } else {
        const auto& why = opened.error().message;
        EXPECT_TRUE(why.ends_with("is not inside the recordings storage") ||
                    why.ends_with("kept changing while it was opened; try again"))
            << why;
        ++refused;
      }
    }
  }
  EXPECT_EQ(read_outside, 0) << read_inside << " reads of the recording's file, " << refused << " refusals";
  // The open in each attempt adds to one of the three counters, so a sum of 400 means that no open
  // led to other bytes.
  EXPECT_EQ(read_inside + refused, 400);
}

// The storage folders the user sets keep working: a root that is itself a
// link (to another disk), reached through the link or by its real path,
// and a link between two recordings inside the root.
TEST_F(MediaPlaybackTest, ALinkedRootAndALinkInsideItAreStillRead) {
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  const fs::path linked_root = dir / "linked";
  fs::create_directory_symlink(disk, linked_root);
  const auto audio = file(disk / "rec" / "mixed_audio.wav", "spoken");
  fs::create_directories(disk / "other");
  fs::create_symlink(audio, disk / "other" / "mixed_audio.wav");
  // The root is passed as the link, while one of the paths below uses the real folder. They can
  // only match if the root is resolved as well as the file.
  const std::vector<fs::path> linked_roots{linked_root};
  for (const fs::path& path : {linked_root / "rec" / "mixed_audio.wav", audio, linked_root / "other" / "mixed_audio.wav"}) {
    SCOPED_TRACE(path.string());
    auto opened = open_recording_media_file(linked_roots, path);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ((*opened)->where(), fs::canonical(audio));
    EXPECT_EQ(read_all((*opened)->path()), "spoken");
  }
}

TEST_F(MediaPlaybackTest, TheScopesRefusalAndAMissingScopeFailTheGrant) {
  const auto audio = file(root / "abc" / "audio.wav");
  // The file itself would pass, so the refusal has to come from the scope, and its text must reach
  // the caller behind the prefix.
  scope.refusal = "outside the recordings storage";
  auto refused = allow(audio);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, std::string(kRefusal) + "outside the recordings storage");

  auto unscoped = allow_media_playback(nullptr, roots, audio);
  ASSERT_FALSE(unscoped);
  EXPECT_EQ(unscoped.error().message, std::string(kRefusal) + "asset protocol not configured");

  // No root at all admits nothing.
  scope.refusal.reset();
  // The scope has stopped refusing by now, so the empty root list is what makes this fail.
  EXPECT_FALSE(allow_media_playback(&scope, {}, audio));
}

TEST_F(MediaPlaybackTest, ReadsARegularFileUpToTheLimit) {
  // The length is given because the first byte is zero and the literal would otherwise end there.
  // The last byte must come out as 255, not as a negative number.
  const auto audio = file(root / "abc" / "audio.wav", std::string("\x00\x07\xff", 3));
  auto bytes = read_media_file(audio, 3);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(byte_array_json(*bytes), "[0,7,255]");

  // The limit is inclusive: three bytes pass with a limit of 3 and fail with a limit of 2.
  auto too_large = read_media_file(audio, 2);
  ASSERT_FALSE(too_large);
  EXPECT_NE(too_large.error().message.find("too large to send as bytes (3 bytes; the limit is 2 bytes)"),
            std::string::npos)
      << too_large.error().message;

  const auto empty = file(root / "abc" / "empty.wav", "");
  // An empty file is a success with an empty array, not an error.
  EXPECT_EQ(byte_array_json(read_media_file(empty, 10).value()), "[]");

  auto gone = read_media_file(root / "abc" / "gone.wav", 10);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "No such file or directory");
}

TEST_F(MediaPlaybackTest, RefusesToReadAFolderOrAFifoWithoutWaiting) {
  fs::create_directories(root / "abc" / "mixed_audio.m4a");
  const fs::path fifo = root / "abc" / "audio.wav";
  // Opening a fifo for reading normally waits for a writer. None ever comes here, so an open that
  // waits would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both names carry a media extension, so the refusal must come from what the path is, not from
  // how it is called.
  for (const auto& path : {root / "abc" / "mixed_audio.m4a", fifo}) {
    auto read = read_media_file(path, kAudioBytesReplyLimit);
    ASSERT_FALSE(read) << path;
    EXPECT_NE(read.error().message.find("is not a regular file"), std::string::npos) << read.error().message;
    auto opened = open_recording_media_file(roots, path);
    ASSERT_FALSE(opened) << path;
    EXPECT_NE(opened.error().message.find("is not a regular file"), std::string::npos) << opened.error().message;
  }
}

}  // namespace
}  // namespace ql::recordings
