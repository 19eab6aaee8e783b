// The next start settling folder moves an earlier run was killed in, over
// a real library, recordings root and move journals.

#include "app/library_upkeep.hpp"

#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "app_library.hpp"
#include "db/recording_queries.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/recording_moves.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::app::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LibraryUpkeepTest : public ql::test::AppLibraryTest {
 protected:
  LibraryUpkeepTest() {
    prefs.storage_root = root.string();
    prefs.projects = {{"team", "Team", "", "team"}};
    EXPECT_TRUE(recordings::save_storage_preferences(settings, prefs));
  }
  // A recording of the "team" collection in its folder there.
  fs::path add(const std::string& id) {
    const fs::path folder = root / "team" / id;
    fs::create_directories(folder);
    EXPECT_TRUE(write_file_atomically(folder / "mixed_audio.wav", std::string(4096, 'a')));
    EXPECT_TRUE(recordings::write_recording_marker(folder, id));
    db::Recording r;
    r.id = id;
    r.title = id;
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.wav").string();
    r.folder_id = "team";
    EXPECT_TRUE(runtime->block_on(db::insert_recording(*database, r)));
    return folder;
  }
  db::Recording row(const std::string& id) { return runtime->block_on(db::get_recording(*database, id)).value().value(); }
  // The operation that moves the "team" collection to "moved".
  recordings::RecordingMovesJournal folder_move(const std::vector<std::string>& ids) {
    recordings::RecordingMovesJournal journal;
    auto moved = prefs;
    moved.projects[0].folder_name = "moved";
    journal.preferences = moved;
    for (const auto& id : ids) journal.moves.push_back({id, root / "team" / id, root / "moved" / id, "team", "team"});
    return journal;
  }
  std::string folder_name_saved() {
    return recordings::load_storage_preferences(settings).value().projects.at(0).folder_name;
  }
  void settle() { runtime->block_on(settle_interrupted_recording_moves(*runtime, settings, database)); }
  // The move journals left behind.
  static std::size_t journals() { return recordings::read_recording_moves_journals().size(); }

  ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "recordings";
  recordings::StoragePreferences prefs;
};

TEST_F(LibraryUpkeepTest, AMoveKilledMidwayIsUndoneAndEveryRowNamesItsFiles) {
  const fs::path a = add("recording_20250101_100000");
  const fs::path b = add("recording_20250101_110000");
  const fs::path c = add("recording_20250101_120000");
  ASSERT_TRUE(recordings::write_recording_moves_journal(
      folder_move({"recording_20250101_120000", "recording_20250101_110000", "recording_20250101_100000"})));
  // c moved (its row never followed), b was being copied across file
  // systems, a had not started.
  fs::create_directories(root / "moved");
  fs::rename(c, root / "moved" / "recording_20250101_120000");
  fs::create_directories(root / "moved" / "recording_20250101_110000.moving");
  ASSERT_TRUE(write_file_atomically(root / "moved" / "recording_20250101_110000.moving" / "mixed_audio.wav", "aa"));

  settle();
  for (const auto& [id, folder] : {std::pair{"recording_20250101_100000", a}, std::pair{"recording_20250101_110000", b},
                                   std::pair{"recording_20250101_120000", c}}) {
    EXPECT_EQ(row(id).storage_dir, folder.string()) << id;
    EXPECT_EQ(row(id).audio_path, (folder / "mixed_audio.wav").string()) << id;
    EXPECT_EQ(fs::file_size(folder / "mixed_audio.wav"), 4096u) << id;
  }
  EXPECT_FALSE(fs::exists(root / "moved" / "recording_20250101_110000.moving"));
  EXPECT_FALSE(fs::exists(root / "moved" / "recording_20250101_120000"));
  EXPECT_EQ(folder_name_saved(), "team");
  EXPECT_EQ(journals(), 0u);
}

TEST_F(LibraryUpkeepTest, AMoveKilledAfterItsLastFileIsCompleted) {
  const fs::path a = add("recording_20250101_100000");
  const fs::path b = add("recording_20250101_110000");
  ASSERT_TRUE(recordings::write_recording_moves_journal(
      folder_move({"recording_20250101_110000", "recording_20250101_100000"})));
  // b moved; a was copied across file systems and its source half removed.
  fs::create_directories(root / "moved");
  fs::rename(b, root / "moved" / "recording_20250101_110000");
  fs::copy(a, root / "moved" / "recording_20250101_100000", fs::copy_options::recursive);
  fs::remove(a / "mixed_audio.wav");

  settle();
  for (const char* id : {"recording_20250101_100000", "recording_20250101_110000"}) {
    EXPECT_EQ(row(id).storage_dir, (root / "moved" / id).string()) << id;
    EXPECT_EQ(row(id).folder_id, "team") << id;
    EXPECT_EQ(fs::file_size(root / "moved" / id / "mixed_audio.wav"), 4096u) << id;
  }
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(folder_name_saved(), "moved");
  EXPECT_EQ(journals(), 0u);

  // A single recording moved into the main collection, its row not yet
  // updated: it follows its files and leaves the collection.
  recordings::RecordingMovesJournal single;
  single.moves.push_back({"recording_20250101_100000", root / "moved" / "recording_20250101_100000",
                          root / "recording_20250101_100000", "team", std::nullopt});
  ASSERT_TRUE(recordings::write_recording_moves_journal(single));
  fs::rename(root / "moved" / "recording_20250101_100000", root / "recording_20250101_100000");
  settle();
  EXPECT_EQ(row("recording_20250101_100000").storage_dir, (root / "recording_20250101_100000").string());
  EXPECT_EQ(row("recording_20250101_100000").folder_id, std::nullopt);
}

// The program was killed while it wrote a new operation's journal: nothing
// had moved, and the half-written file goes at the next start. A journal
// being written now (by this process) is not touched.
TEST_F(LibraryUpkeepTest, AJournalKilledWhileBeingWrittenIsRemovedAndNothingMoves) {
  const fs::path a = add("recording_20250101_100000");
  auto written = recordings::write_recording_moves_journal(folder_move({"recording_20250101_100000"}));
  ASSERT_TRUE(written);
  const fs::path dir = written->parent_path();
  recordings::remove_recording_moves_journal(*written);
  const fs::path killed = dir / (written->filename().string() + ".tmp-0123456789abcdef");
  const fs::path current = dir / "99999999999999999999-0000.json.tmp-fedcba9876543210";
  ASSERT_TRUE(write_file_atomically(killed, R"({"moves":[{"id":"recording_20250101_100000")"));
  ASSERT_TRUE(write_file_atomically(current, "{"));
  fs::last_write_time(killed, fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::last_write_time(current, fs::file_time_type::clock::now() + std::chrono::hours(1));

  settle();
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(current));
  EXPECT_EQ(row("recording_20250101_100000").storage_dir, a.string());
  EXPECT_EQ(fs::file_size(a / "mixed_audio.wav"), 4096u);
  EXPECT_EQ(folder_name_saved(), "team");
  EXPECT_EQ(journals(), 0u);
}

}  // namespace
}  // namespace ql::app::test
