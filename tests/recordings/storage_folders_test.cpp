/*
 * Exercises the storage side of recordings: size texts, folder-name patterns, usage totals,
 * project folder slugs and, above all, moving a recording's folder without losing files. The move
 * tests share a fixture with one recording below a root and replace the rename with fakes that
 * fail in a chosen way. A cross-device failure leads to a staged copy, other failures stop the
 * move. Further tests cover settling an interrupted move and rolling back after a metadata error.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fs_util.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/recording_moves.hpp"
#include "recordings/storage_folders.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;

// Gives a file an exact size, so totals and completed copies can be checked by byte count.
void write_bytes(const fs::path& file, std::size_t size) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(write_file_atomically(file, std::string(size, 'a')));
}

TEST(FormatStorageSize, StepsOf1024WithTheirDecimals) {
  // Bytes and KB are written whole, MB with one decimal, GB with two. The unit is chosen before
  // rounding: 1'048'575 is one byte short of a MB, so it stays in KB and rounds up to "1024 KB".
  // 2'000'500 / 1'048'576 is about 1.908, hence "1.9 MB".
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},           {1023, "1023 B"},        {1024, "1 KB"},        {1'048'575, "1024 KB"},
      {1'048'576, "1.0 MB"}, {1'572'864, "1.5 MB"},  {2'000'500, "1.9 MB"}, {1ULL << 30, "1.00 GB"},
      {(1ULL << 30) * 5 / 2, "2.50 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_storage_size(bytes), text) << bytes;
}

TEST(IsRecordingDirName, PrefixThenDateUnderscoreTime) {
  EXPECT_TRUE(is_recording_dir_name("recording_20240131_094512", "recording_"));
  EXPECT_TRUE(is_recording_dir_name("snippet_20240131_094512", "snippet_"));
  // In turn: a seven-digit date, a dash between date and time, a seven-digit time, a letter O
  // among the digits, and a valid name under another prefix.
  for (const char* name : {"recording_2024013_094512", "recording_20240131-094512", "recording_20240131_0945120",
                           "recording_2024O131_094512", "snippet_20240131_094512"})
    EXPECT_FALSE(is_recording_dir_name(name, "recording_")) << name;
}

TEST(IsEditRecordingDirName, APrefixOfAMergeOrSplitThenTheTimeToTheNanosecond) {
  // The part after the underscore has exactly 15 digits, six for the time and nine for the
  // fraction. The rejected names below include 6 and 16 digits, a bare "split_" prefix and a
  // capital letter.
  for (const char* name : {"merged_20250304_093015123456700", "split_before_20250304_093015123456700",
                           "split_after_20250304_093015123456700"})
    EXPECT_TRUE(is_edit_recording_dir_name(name)) << name;
  for (const char* name : {"merged_20250304_093015", "merged_20250304_0930151234567001", "merged-20250304_093015123456700",
                           "split_20250304_093015123456700", "merged_2025030x_093015123456700",
                           "recording_20250304_093015123456700", "Merged_20250304_093015123456700"})
    EXPECT_FALSE(is_edit_recording_dir_name(name)) << name;
}

TEST(MeasureStorageDir, SumsFilesAndCountsRecordingFoldersAtAnyDepth) {
  ql::test::TempDir dir;
  const fs::path root = dir / "recordings";
  write_bytes(root / "recording_20240131_094512" / "mixed_audio.m4a", 2'000'000);
  write_bytes(root / "recording_20240131_094512" / "transcript.json", 500);
  // The fields are total bytes, audio bytes and recording folders. The transcript's 500 bytes
  // count towards the first only.
  EXPECT_EQ(measure_storage_dir(root), (StorageUsage{2'000'500, 2'000'000, 1}));

  // A match nested in a match counts as well; audio is judged by extension,
  // whatever its case; a link back into the tree is not followed.
  write_bytes(root / "team" / "snippet_20240201_080000" / "recording_20240201_080001" / "a.WAV", 100);
  write_bytes(root / "team" / "notes.txt", 7);
  fs::create_directory_symlink(root, root / "team" / "loop");
  // The total grows by 100 + 7 to 2'000'607, and audio by the 100 of a.WAV. The folder count goes
  // from 1 to 3, for the snippet and the recording inside it. Following the link would count the
  // tree again or never finish.
  EXPECT_EQ(measure_storage_dir(root), (StorageUsage{2'000'607, 2'000'100, 3}));
  EXPECT_EQ(measure_storage_dir(dir / "missing"), (StorageUsage{}));
}

TEST(UniqueFolderSlug, SuffixesPastTakenNamesAndIds) {
  // The first entry holds "team-notes" as its id while its folder is called "elsewhere", so a
  // candidate must be checked against ids as well as folder names.
  std::vector<RecordingProject> folders = {{"team-notes", "Team Notes", "", "elsewhere"}};
  EXPECT_EQ(unique_folder_slug(folders, "Team Notes"), "team-notes-2");
  folders.push_back({"x", "X", "", "team-notes-2"});
  EXPECT_EQ(unique_folder_slug(folders, "Team Notes"), "team-notes-3");
  EXPECT_EQ(unique_folder_slug(folders, "Client Calls"), "client-calls");
  // A name without usable characters gives an empty slug rather than a bare suffix, so callers
  // must handle the empty result.
  EXPECT_EQ(unique_folder_slug(folders, "  !!  "), "");
}

TEST(ValidateFolderLocation, RefusesEmptyAndOtherFoldersLocations) {
  const std::vector<RecordingProject> folders = {{"a", "A", "", "alpha"}, {"b", "B", "", "beta"}};
  // Input is turned into a slug before it is compared, so "Alpha" becomes "alpha". The folder
  // being edited is left out of the clash check, or saving it unchanged would fail.
  EXPECT_EQ(validate_folder_location(folders, "a", "Alpha").value(), "alpha");  // its own location
  EXPECT_EQ(validate_folder_location(folders, "a", " --- ").error().message, "Folder location cannot be empty");
  EXPECT_EQ(validate_folder_location(folders, "a", "Beta").error().message,
            "Another folder already uses that location");
}

TEST(FoldersFromPreferences, MarksOnlyTheDefault) {
  StoragePreferences preferences;
  preferences.projects = {{"a", "A", "first", "a"}, {"b", "B", "", "b-dir"}};
  preferences.default_project_id = "b";
  EXPECT_EQ(folders_from_preferences(preferences),
            (std::vector<RecordingFolder>{{"a", "A", "first", "a", false}, {"b", "B", "", "b-dir", true}}));
  EXPECT_EQ(json::write(folders_from_preferences(preferences)[1]),
            R"({"id":"b","name":"B","description":"","folderName":"b-dir","isDefault":true})");
}

// Source and target share the last name "rec1" because a move may change the parent but not the
// recording's own folder name. The target's parent does not exist, so the move has to create it.
class MoveRecordingDirTest : public ::testing::Test {
 protected:
  MoveRecordingDirTest() {
    write_bytes(source / "mixed_audio.m4a", 3000);
    write_bytes(source / "parts" / "p1.wav", 10);
  }
  // Comparing sizes, one of them in a subfolder, shows that contents arrived and not just names.
  void expect_moved() {
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(fs::file_size(target / "mixed_audio.m4a"), 3000u);
    EXPECT_EQ(fs::file_size(target / "parts" / "p1.wav"), 10u);
  }

  ql::test::TempDir dir;
  fs::path root = dir / "root";
  std::vector<fs::path> roots{root};
  fs::path source = root / "old" / "rec1";
  fs::path target = root / "new" / "rec1";
};

TEST_F(MoveRecordingDirTest, RenamesIntoANewParent) {
  ASSERT_TRUE(move_recording_dir(source, target, roots));
  expect_moved();
  EXPECT_TRUE(move_recording_dir(target, target, roots));  // same path: nothing to do
}

TEST_F(MoveRecordingDirTest, CrossDeviceRenameCopiesThenRemovesTheSource) {
  int renames = 0;
  Renamer across = [&](const fs::path&, const fs::path&, std::error_code& ec) {
    ++renames;
    ec = std::make_error_code(std::errc::cross_device_link);
  };
  ASSERT_TRUE(move_recording_dir(source, target, roots, across));
  // The injected rename is tried once. Putting the staged copy in place does not go through it,
  // since this fake would refuse that as well.
  EXPECT_EQ(renames, 1);
  expect_moved();
  EXPECT_FALSE(fs::exists(staging_dir_for(target)));
}

TEST_F(MoveRecordingDirTest, ACopyIsStagedBesideTheTargetAndNeverLeftHalfDone) {
  Renamer across = [](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::cross_device_link);
  };
  // What an earlier, killed copy left is cleared first.
  write_bytes(staging_dir_for(target) / "mixed_audio.m4a", 5);
  // An entry that cannot be copied (a named pipe) fails the copy: nothing
  // stays but the source.
  ASSERT_EQ(::mkfifo((source / "zz-pipe").c_str(), 0600), 0);
  auto moved = move_recording_dir(source, target, roots, across);
  EXPECT_FALSE(moved);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(staging_dir_for(target)));
  EXPECT_TRUE(fs::exists(source / "mixed_audio.m4a"));
  fs::remove(source / "zz-pipe");
  // With the pipe gone the same move succeeds, so a failed attempt leaves nothing that blocks a
  // retry.
  ASSERT_TRUE(move_recording_dir(source, target, roots, across));
  expect_moved();
  EXPECT_FALSE(fs::exists(staging_dir_for(target)));
}

TEST_F(MoveRecordingDirTest, AnInterruptedMoveSettlesOnTheSideThatHoldsEverything) {
  const std::string id = "rec1";
  // The marker ties the folder to its id. It travels with the files, so a copied or renamed target
  // can be recognised as this recording.
  ASSERT_TRUE(write_recording_marker(source, id));
  // Not started: the source stands (a staging copy goes).
  write_bytes(staging_dir_for(target) / "mixed_audio.m4a", 5);
  EXPECT_EQ(settle_recording_dir_move(source, target, id, roots).value(), MoveSide::source);
  EXPECT_FALSE(fs::exists(staging_dir_for(target)));
  // Copied, the source's removal cut short: the target stands, the rest goes.
  fs::create_directories(target.parent_path());
  fs::copy(source, target, fs::copy_options::recursive);
  // The target now has every file and the source only some. Choosing the source here would lose
  // mixed_audio.m4a.
  fs::remove(source / "mixed_audio.m4a");
  EXPECT_EQ(settle_recording_dir_move(source, target, id, roots).value(), MoveSide::target);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(fs::file_size(target / "mixed_audio.m4a"), 3000u);
  // Renamed: the target stands.
  EXPECT_EQ(settle_recording_dir_move(source, target, id, roots).value(), MoveSide::target);
  // A folder at the target that is not the whole recording is refused.
  fs::rename(target, source);
  // The source is whole again, and the target has an audio file of the right name and size but no
  // marker, so it cannot be taken for this recording.
  write_bytes(target / "mixed_audio.m4a", 3000);
  EXPECT_FALSE(settle_recording_dir_move(source, target, id, roots));
  fs::remove(target / "mixed_audio.m4a");
  ASSERT_TRUE(write_recording_marker(target, id));
  // The marker now matches, but the audio and parts/p1.wav exist only at the source. Settling on
  // the target would delete the last copy, so the call fails and leaves the source alone.
  EXPECT_FALSE(settle_recording_dir_move(source, target, id, roots));  // its own, but lacking files
  EXPECT_TRUE(fs::exists(source / "parts" / "p1.wav"));
  fs::remove_all(source);
  fs::remove_all(target);
  EXPECT_FALSE(settle_recording_dir_move(source, target, id, roots));  // neither
}

TEST_F(MoveRecordingDirTest, OtherRenameFailuresCopyNothing) {
  Renamer busy = [](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::device_or_resource_busy);
  };
  auto moved = move_recording_dir(source, target, roots, busy);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().message.starts_with("Failed to move recording directory: ")) << moved.error().message;
  EXPECT_TRUE(fs::exists(source / "mixed_audio.m4a"));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(MoveRecordingDirTest, RefusesMovesThatWouldCarryOrDeleteMoreThanOneRecording) {
  Renamer across = [](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::cross_device_link);
  };
  struct Case {
    fs::path from, to;
  };
  // Each pair breaks one rule: source and target lie below a root, the source is a single
  // recording, the name stays the same, and the target is not inside the source.
  const std::vector<Case> cases = {
      {source, source / "inner" / "rec1"},  // into itself
      {root / "old", root / "new" / "rec1"},  // a folder of recordings
      {root, dir / "elsewhere" / "root"},    // the root itself
      {source, root / "new" / "other-id"},   // another recording's name
      {dir / "outside" / "rec1", target},    // not below a root
      {source, dir / "outside" / "rec1"},    // target outside the roots
  };
  // This source has to exist, so that its refusal comes from where it lies and not from a missing
  // folder.
  write_bytes(dir / "outside" / "rec1" / "a.wav", 1);
  for (const auto& c : cases) {
    auto moved = move_recording_dir(c.from, c.to, roots, across);
    EXPECT_FALSE(moved) << c.from << " -> " << c.to;
    EXPECT_TRUE(fs::exists(source / "mixed_audio.m4a"));
    EXPECT_TRUE(fs::exists(dir / "outside" / "rec1" / "a.wav"));
  }
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(MoveRecordingDirTest, RollbackAfterMetadataFailureMovesBackOrReportsBoth) {
  // False means no files were moved, so there is nothing to undo and the metadata error is
  // returned as it is.
  EXPECT_EQ(rollback_after_metadata_failure(false, source, target, "disk full", roots), "disk full");
  ASSERT_TRUE(move_recording_dir(source, target, roots));
  // True moves the files from target back to source. When that works the caller sees only the
  // original error.
  EXPECT_EQ(rollback_after_metadata_failure(true, source, target, "disk full", roots), "disk full");
  EXPECT_TRUE(fs::exists(source / "mixed_audio.m4a"));
  EXPECT_FALSE(fs::exists(target));

  ASSERT_TRUE(move_recording_dir(source, target, roots));
  Renamer refuse = [](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::permission_denied);
  };
  // The refused rename is not a cross-device error, so no copy is tried and the files stay at the
  // target. The message must carry both failures, because the metadata and the files now disagree.
  EXPECT_EQ(rollback_after_metadata_failure(true, source, target, "disk full", roots, refuse),
            "Failed to update recording metadata after moving files: disk full. Failed to roll files back to the "
            "original location: Failed to move recording directory: Permission denied");
  EXPECT_TRUE(fs::exists(target / "mixed_audio.m4a"));
}

TEST(CopyDirRecursive, CopiesNestedTreesAndReportsAMissingSource) {
  ql::test::TempDir dir;
  write_bytes(dir / "a" / "x.txt", 4);
  write_bytes(dir / "a" / "b" / "c" / "y.wav", 9);
  // The destination's parent "copy" does not exist either, so the copy has to make the whole chain
  // of folders.
  ASSERT_TRUE(copy_dir_recursive(dir / "a", dir / "copy" / "a"));
  EXPECT_EQ(fs::file_size(dir / "copy" / "a" / "b" / "c" / "y.wav"), 9u);
  EXPECT_EQ(fs::file_size(dir / "copy" / "a" / "x.txt"), 4u);
  auto missing = copy_dir_recursive(dir / "none", dir / "copy2");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Failed to read source: ")) << missing.error().message;
}

}  // namespace
}  // namespace ql::recordings
