// The next start sweeping away the folders of merges and splits an earlier
// run was killed in, over a real library and recordings root.

#include "app/edit_leftovers.hpp"

#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "app_library.hpp"
#include "db/recording_queries.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EditLeftoversTest : public ql::test::AppLibraryTest {
 protected:
  EditLeftoversTest() {
    recordings::StoragePreferences prefs;
    prefs.storage_root = root.string();
    EXPECT_TRUE(recordings::save_storage_preferences(settings, prefs));
  }
  // A folder with a partial audio file, as an edit leaves it.
  static fs::path leftover(const fs::path& folder) {
    fs::create_directories(folder);
    EXPECT_TRUE(write_file_atomically(folder / "mixed_audio.wav", "RIFF...half"));
    return folder;
  }
  void add_row(const std::string& id, const fs::path& folder) {
    db::Recording r;
    r.id = id;
    r.title = id;
    r.storage_dir = folder.string();
    EXPECT_TRUE(runtime->block_on(db::insert_recording(*database, r)));
  }

  ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "recordings";
};

TEST_F(EditLeftoversTest, FoldersOfEditsThatNeverStoredTheirRowGoAndEverythingElseStays) {
  const fs::path in_root = leftover(root / "merged_20250304_093015123456700");
  const fs::path in_project = leftover(root / "client-calls" / "split_before_20250304_093015123456700");
  // Under the default root, where an earlier root setting put it.
  const fs::path in_default = leftover(home.app_data() / "recordings" / "split_after_20250304_093015123456701");
  const fs::path finished = leftover(root / "merged_20250101_080000000000001");
  add_row("merged_20250101_080000000000001", finished);
  const fs::path users = leftover(root / "merged_notes");
  const fs::path recording = leftover(root / "recording_20250304_093015");
  const fs::path deeper = leftover(root / "a" / "b" / "merged_20250304_093015123456702");

  const auto started = fs::file_time_type::clock::now() + 1s;
  runtime->block_on(remove_unfinished_edit_folders(*runtime, settings, database, started));
  EXPECT_FALSE(fs::exists(in_root));
  EXPECT_FALSE(fs::exists(in_project));
  EXPECT_FALSE(fs::exists(in_default));
  for (const auto& kept : {finished, users, recording, deeper}) EXPECT_TRUE(fs::exists(kept / "mixed_audio.wav")) << kept;
  EXPECT_TRUE(fs::is_directory(root / "client-calls"));

  // An edit of this run (its folder is newer than the start) is left to finish.
  const fs::path running = leftover(root / "merged_20250304_093015123456703");
  runtime->block_on(remove_unfinished_edit_folders(*runtime, settings, database, started - 1h));
  EXPECT_TRUE(fs::exists(running));
}

// A folder made before the start and changed after it (the start's sweep of
// write temporaries took the marker's temporary out of it) still goes: the
// sweep judges it by when it was made, which only a file system that keeps
// a birth time can tell.
TEST_F(EditLeftoversTest, AFolderMadeBeforeTheStartAndChangedAfterItGoes) {
  const fs::path touched = leftover(root / "split_after_20250304_093015123456704");
  const auto next_start = fs::file_time_type::clock::now() + 1s;
  fs::last_write_time(touched, next_start + 1h);
  if (!made_time(touched))
    GTEST_SKIP() << "the file system of " << root << " keeps no birth time, so when a folder was made is not known";
  runtime->block_on(remove_unfinished_edit_folders(*runtime, settings, database, next_start));
  EXPECT_FALSE(fs::exists(touched));
}

}  // namespace
}  // namespace ql::app
