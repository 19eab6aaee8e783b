/*
 * Drives the commands that file recordings into folders, change the recordings root, open folders
 * and keep templates. Most tests seed files and rows that agree, send a command through answer()
 * or refusal(), then check that disk, database and saved preferences still agree. A refused or
 * failed move has to leave each recording where its row says it is. SQL triggers make the database
 * fail at a chosen row or log the updates, which shows the order of work and of undoing. Folders
 * are created by name but addressed by slug: "Team Notes" becomes "team-notes".
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "config/capabilities.hpp"
#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "library_fixture.hpp"
#include "platform/sim/sim_desktop_services.hpp"
#include "platform/sim/sim_opener.hpp"
#include "recordings/local_template_store.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/recording_moves.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How the database layer words an ABORT raised by a trigger.
std::string raised(const std::string& message) { return "error returned from database: (1811) " + message; }

// Does not create the recordings root up front. A test that needs it on disk makes it through
// create(), add_recording() or create_directories(), and the test of open_recordings_folder needs
// it to be absent.
class StorageFolderCommandsTest : public LibraryTest {
 protected:
  // The default root, worked out from the home folder and not from the preferences, so it stays
  // the same after a test changes the storage root.
  fs::path root() const { return home.app_data() / "recordings"; }

  // The file holds only repeated letters: the commands here move it, look for it or add up its
  // size.
  void write_media(const fs::path& folder, std::size_t size = 100) {
    fs::create_directories(folder);
    ASSERT_TRUE(write_file_atomically(folder / "mixed_audio.m4a", std::string(size, 'a')));
  }
  // A recording of `folder_id` (none: the main collection) whose files lie
  // where the folder keeps them.
  fs::path add_recording(const std::string& id, const std::string& created_at, const std::string& title,
                         const std::optional<std::string>& folder_id, const std::string& folder_name = "") {
    // The row's folder id and the directory name are separate arguments. With "team-notes" as
    // folder_name, rec1 lies in root/team-notes/rec1; without one it lies in root/rec1.
    const fs::path dir = folder_name.empty() ? root() / id : root() / folder_name / id;
    write_media(dir);
    auto r = recording(id, created_at, title);
    // Both paths are stored in full, so a move has to rewrite storage_dir and audio_path together.
    r.storage_dir = dir.string();
    r.audio_path = (dir / "mixed_audio.m4a").string();
    r.folder_id = folder_id;
    insert(r);
    return dir;
  }
  // Reads through the command, so a field without a value may be absent from the object instead of
  // null.
  json row(const std::string& id) { return answer("get_recording", json{{"id", id}}); }
  // The move journals left behind.
  static std::size_t journals() { return recordings::read_recording_moves_journals().size(); }
  json folders() { return answer("list_recording_folders"); }
  // Reads the file itself, so a test sees what was really saved. It throws when the file or the
  // key is not there, so a folder must have been created first.
  json preferences_on_disk() {
    return json::parse(read_file(*settings_file_path()).value()).at(recordings::kRecordingProjectsKey);
  }
  void create(const std::string& name) {
    answer("create_recording_folder", json{{"input", {{"name", name}}}});
  }
};

// "Change" under the recording location: the desktop's folder chooser,
// opening where recordings go now; its answer is the chosen folder, null
// when the user cancelled, and the chooser's own failure otherwise.
TEST_F(StorageFolderCommandsTest, TheRecordingLocationComesFromTheDesktopsFolderChooser) {
  // No Dialogs service is managed yet, so this check has to come before the fake one is
  // registered.
  EXPECT_EQ(refusal("pick_recordings_folder", json{{"start", root().string()}}),
            "There is no folder chooser here. Type the folder's path into the field instead.");
  auto dialogs = std::make_shared<platform::SimDialogs>();
  ASSERT_TRUE(state.manage<platform::Dialogs>(dialogs));
  fs::create_directories(root());
  // One scripted answer serves one request. The next call finds none left and comes back as
  // cancelled.
  dialogs->script(std::optional<fs::path>("/media/disk/Recordings"));
  EXPECT_EQ(answer("pick_recordings_folder", json{{"start", root().string()}}), "/media/disk/Recordings");
  // Cancelled; and asked to open in a folder that is gone, or in none.
  EXPECT_EQ(answer("pick_recordings_folder", json{{"start", (root() / "gone").string()}}), nullptr);
  dialogs->script(Error("the chooser could not open"));
  EXPECT_EQ(refusal("pick_recordings_folder"), "the chooser could not open");
  // Three requests, not four: the first refusal came before there was a chooser to ask.
  EXPECT_EQ(dialogs->asked(), std::vector<std::string>(3, "folder: Choose where recordings are saved"));
  // Only a start folder that exists is passed on. The one that is gone reaches the chooser as no
  // start folder, just like the call that named none.
  EXPECT_EQ(dialogs->start_folders(),
            (std::vector<std::optional<fs::path>>{root(), std::nullopt, std::nullopt}));
}

TEST_F(StorageFolderCommandsTest, CreatingFoldersGivesUniqueSlugsAndDirectories) {
  // Name and description are trimmed, and the slug of the name serves as both id and directory
  // name.
  EXPECT_EQ(answer("create_recording_folder", json{{"input", {{"name", "  Team Notes "}, {"description", " weekly "}}}}),
            json::parse(R"({"id":"team-notes","name":"Team Notes","description":"weekly","folderName":"team-notes",
                            "isDefault":false})"));
  // The input may also be an array read by position; its last element makes this folder the
  // default. The name is taken, so the slug gets the suffix -2.
  EXPECT_EQ(answer("create_recording_folder", json{{"input", json::array({"Team Notes", nullptr, nullptr, true})}})
                .at("id"),
            "team-notes-2");
  // A location that is given goes through the same slugging and numbering as a name: team-notes
  // and team-notes-2 are taken, which leaves team-notes-3.
  EXPECT_EQ(answer("create_recording_folder", json{{"input", {{"name", "Other"}, {"folderName", "Team Notes"}}}})
                .at("folderName"),
            "team-notes-3");
  for (const char* dir : {"team-notes", "team-notes-2", "team-notes-3"}) EXPECT_TRUE(fs::is_directory(root() / dir));
  std::vector<std::string> defaults;
  // Marks the default with a star, so one comparison checks the ids, their order and that a single
  // folder is the default.
  for (const auto& f : folders()) defaults.push_back(f.at("id").get<std::string>() + (f.at("isDefault") ? "*" : ""));
  EXPECT_EQ(defaults, (std::vector<std::string>{"team-notes", "team-notes-2*", "team-notes-3"}));

  EXPECT_EQ(refusal("create_recording_folder", json{{"input", {{"name", "   "}}}}), "Folder name cannot be empty");
  // The name is fine here, but "///" leaves nothing once it is turned into a slug, and that is
  // refused in the same words.
  EXPECT_EQ(refusal("create_recording_folder", json{{"input", {{"name", "N"}, {"folderName", "///"}}}}),
            "Folder name cannot be empty");
  EXPECT_EQ(folders().size(), 3u);

  // An id that names no folder clears the default.
  for (const auto& f : answer("set_default_recording_folder", json{{"folderId", "nothing"}}))
    EXPECT_FALSE(f.at("isDefault"));
  EXPECT_TRUE(answer("set_default_recording_folder", json{{"folderId", "team-notes"}})[0].at("isDefault"));
}

TEST_F(StorageFolderCommandsTest, StorageInfoMeasuresTheRoot) {
  EXPECT_EQ(answer("get_recordings_storage_info"),
            json::parse(R"({"total_bytes":0,"total_formatted":"0 B","audio_bytes":0,"audio_formatted":"0 B",
                            "recording_count":0})"));
  // 2,000,000 bytes of audio and 500 of transcript make 2,000,500 in total. Divided by 1024 * 1024
  // both come to about 1.907, hence "1.9 MB" and not "2.0 MB". No row is inserted, so the count of
  // 1 comes from the directory.
  write_media(root() / "recording_20240131_094512", 2'000'000);
  ASSERT_TRUE(write_file_atomically(root() / "recording_20240131_094512" / "transcript.json", std::string(500, 'x')));
  const auto reply = invoke("get_recordings_storage_info");
  ASSERT_TRUE(reply && reply->success);
  // Compares the raw text because parsed objects are equal whatever the order of their keys; this
  // fixes the order too.
  EXPECT_EQ(reply->body,
            R"({"total_bytes":2000500,"total_formatted":"1.9 MB","audio_bytes":2000000,"audio_formatted":"1.9 MB",)"
            R"("recording_count":1})");
}

TEST_F(StorageFolderCommandsTest, MovingARecordingCarriesItsFilesAndRow) {
  create("Team Notes");
  const fs::path before = add_recording("rec1", "2025-01-01T10:00:00Z", "One", std::nullopt);
  const auto moved = answer("move_recording_to_folder", json{{"recordingId", "rec1"}, {"folderId", "team-notes"}});
  const fs::path after = root() / "team-notes" / "rec1";
  EXPECT_FALSE(fs::exists(before));
  EXPECT_TRUE(fs::exists(after / "mixed_audio.m4a"));
  EXPECT_EQ(moved.at("storage_dir"), after.string());
  EXPECT_EQ(moved.at("audio_path"), (after / "mixed_audio.m4a").string());
  EXPECT_EQ(moved.at("folder_id"), "team-notes");
  // Asks again through get_recording, since the reply to the move alone would not show that the
  // row was saved.
  EXPECT_EQ(row("rec1").at("storage_dir"), after.string());

  // Already there: nothing moves, the row is refreshed all the same.
  EXPECT_EQ(answer("move_recording_to_folder", json{{"recordingId", "rec1"}, {"folderId", "team-notes"}})
                .at("folder_id"),
            "team-notes");
  // A folder id that names no folder is the main collection.
  const auto back = answer("move_recording_to_folder", json{{"recordingId", "rec1"}, {"folderId", "gone"}});
  // For the main collection the key is absent, not null.
  EXPECT_FALSE(back.contains("folder_id"));
  EXPECT_TRUE(fs::exists(before / "mixed_audio.m4a"));

  EXPECT_EQ(refusal("move_recording_to_folder", json{{"recordingId", "nope"}}), "Recording nope not found");
  // An empty directory under the recording's name is enough for a refusal: nothing is merged into
  // it or replaced.
  fs::create_directories(root() / "team-notes" / "rec1");
  EXPECT_EQ(refusal("move_recording_to_folder", json{{"recordingId", "rec1"}, {"folderId", "team-notes"}}),
            "A recording already exists at the target folder");
  EXPECT_TRUE(fs::exists(before / "mixed_audio.m4a"));
}

// A folder is judged by where it leads, as playback judges its files: a
// location taken by a link to another disk is refused, never filled with
// recordings that could then not be played.
TEST_F(StorageFolderCommandsTest, AFolderLocationLeadingOutOfTheRootIsRefused) {
  // Lies outside the recordings root, which is all the check looks at; a real second disk is not
  // needed.
  ql::test::TempDir other_disk;
  fs::create_directories(root());
  // The link must bear the slug of the name used below: "Away" becomes "away", so the new folder
  // would land on it.
  fs::create_directory_symlink(other_disk.path(), root() / "away");
  EXPECT_EQ(refusal("create_recording_folder", json{{"input", {{"name", "Away"}}}}),
            "Refusing folder location \"away\": it leads outside the recordings storage root");
  // The refusal comes before anything is saved, so no folder is listed without a usable location.
  EXPECT_TRUE(folders().empty());

  // A link that stays inside the root is a location like any other.
  create("Team Notes");
  // The link resolves to root/team-notes, which is inside. It also shows that an entry on disk
  // does not force a numbered slug: the folder gets "alias", not "alias-2".
  fs::create_directory_symlink(root() / "team-notes", root() / "alias");
  EXPECT_EQ(answer("create_recording_folder", json{{"input", {{"name", "Alias"}}}}).at("folderName"), "alias");

  // A folder's directory replaced by such a link later receives nothing.
  const fs::path before = add_recording("rec1", "2025-01-01T10:00:00Z", "One", std::nullopt);
  // This remove only works on an empty directory. It is empty because rec1 was put in the main
  // collection.
  fs::remove(root() / "team-notes");
  fs::create_directory_symlink(other_disk.path(), root() / "team-notes");
  // The location was fine when the folder was created, so the check has to be made again at the
  // move.
  EXPECT_EQ(refusal("move_recording_to_folder", json{{"recordingId", "rec1"}, {"folderId", "team-notes"}}),
            "Refusing folder location \"team-notes\": it leads outside the recordings storage root");
  EXPECT_TRUE(fs::exists(before / "mixed_audio.m4a"));
  // Looks at the link's target as well: a file copied there before the refusal would show up here.
  EXPECT_TRUE(fs::is_empty(other_disk.path()));
}

// The media scope follows the recordings root: the root left behind is no
// longer served, and a root that would serve every file of the user's is
// refused.
TEST_F(StorageFolderCommandsTest, ChangingTheRootReplacesTheServedRoot) {
  // The test keeps its own pointer to the scope it hands to the state, so it can ask the very
  // object that the command updates.
  auto scope = std::make_shared<config::AssetScope>();
  state.manage(scope);
  ql::test::TempDir disk;
  // Sends the whole preferences object each time, so storageRoot is the only thing that differs
  // between calls.
  const auto preferences = [](const fs::path& storage_root) {
    return json{{"preferences",
                 {{"storageRoot", storage_root.string()}, {"defaultRoot", ""}, {"projects", json::array()},
                  {"compressLocalAudio", false}}}};
  };
  // No such file is written by the test; the scope has to answer from the path alone.
  const auto served = [&](const fs::path& r) { return scope->admits(r / "rec" / "mixed_audio.m4a"); };
  EXPECT_EQ(answer("set_storage_preferences", preferences(disk / "a")).at("storageRoot"), (disk / "a").string());
  EXPECT_TRUE(served(disk / "a"));
  answer("set_storage_preferences", preferences(disk / "b"));
  EXPECT_TRUE(served(disk / "b"));
  EXPECT_FALSE(served(disk / "a"));
  EXPECT_TRUE(served(root()));  // the default root keeps its recordings playable

  EXPECT_EQ(refusal("set_storage_preferences", preferences("/")), "Storage path cannot be the root of the file system");
  // The home folder, its parent, and the home folder spelled with a trailing dot. The last one
  // would slip past a plain comparison of paths.
  for (const fs::path& too_broad : {home.root(), home.root().parent_path(), home.root() / "."})
    EXPECT_EQ(refusal("set_storage_preferences", preferences(too_broad)),
              "Storage path cannot be your home folder or a folder that holds it; choose a folder inside it")
        << too_broad;
  // After the refusals both the served root and the saved one must still be the last accepted, b.
  EXPECT_TRUE(served(disk / "b"));
  // Would be admitted if one of the refused roots had reached the scope before the check.
  EXPECT_FALSE(served(home.root() / "Music"));
  EXPECT_EQ(answer("get_storage_preferences").at("storageRoot"), (disk / "b").string());
  // A folder inside the home folder is a root like any other.
  answer("set_storage_preferences", preferences(home.root() / "Recordings"));
  EXPECT_TRUE(served(home.root() / "Recordings"));
}

TEST_F(StorageFolderCommandsTest, ADatabaseFailureAfterAMovePutsTheDirectoryBack) {
  create("Team Notes");
  const fs::path before = add_recording("rec1", "2025-01-01T10:00:00Z", "One", std::nullopt);
  // Aborts every UPDATE of a recording but leaves reading alone, so row() still works at the end
  // of the test.
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON recordings BEGIN SELECT RAISE(ABORT, 'row locked by test'); END;");
  const auto error = refusal("move_recording_to_folder", json{{"recordingId", "rec1"}, {"folderId", "team-notes"}});
  // Searches for the trigger's words because the database layer puts its own text in front of
  // them.
  EXPECT_NE(error.find("row locked by test"), std::string::npos) << error;
  // This text would mean that the files could not be put back; here the undo has to succeed
  // without a word.
  EXPECT_EQ(error.find("Failed to roll files back"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(before / "mixed_audio.m4a"));
  EXPECT_FALSE(fs::exists(root() / "team-notes" / "rec1"));
  EXPECT_EQ(row("rec1").at("storage_dir"), before.string());
}

TEST_F(StorageFolderCommandsTest, TheRecordingInProgressIsNotMoved) {
  create("Team Notes");
  const fs::path before = add_recording("live", "2025-01-01T10:00:00Z", "Live", std::nullopt);
  app::AppState app_state(app, nullptr, app::AppSettings{});
  // Makes the row count as the current recording without recording anything. It is set before the
  // state is handed over, because app_state is moved from below.
  app_state.current_recording_id->set_blocking(std::string("live"));
  ASSERT_TRUE(app::manage_app_state(state, std::move(app_state)));
  EXPECT_EQ(refusal("move_recording_to_folder", json{{"recordingId", "live"}, {"folderId", "team-notes"}}),
            "Recording live is still being recorded; stop it before moving it.");
  EXPECT_TRUE(fs::exists(before / "mixed_audio.m4a"));
  // Removal is refused while any recording runs: "live" is in the main collection, not in the
  // folder to be removed.
  EXPECT_EQ(refusal("remove_recording_folder", json{{"folderId", "team-notes"}}),
            "Stop the current recording before removing a local Collection.");
  EXPECT_EQ(folders().size(), 1u);
}

TEST_F(StorageFolderCommandsTest, RemovingAFolderSendsItsRowsToTheMainCollection) {
  create("Team Notes");
  create("Other");
  // Made the default so that the test can see whether the removal passes that role on to the
  // folder left over.
  answer("set_default_recording_folder", json{{"folderId", "team-notes"}});
  const fs::path dir = add_recording("rec1", "2025-01-01T10:00:00Z", "One", "team-notes", "team-notes");
  // Belongs to another folder, to show that the removal changes only the rows of its own.
  add_recording("rec2", "2025-01-01T11:00:00Z", "Two", "other", "other");

  // The reserved id gets a refusal of its own, apart from the one for an id that is unknown.
  EXPECT_EQ(refusal("remove_recording_folder", json{{"folderId", "__main_recordings__"}}),
            "The main Recordings Collection cannot be removed.");
  EXPECT_EQ(refusal("remove_recording_folder", json{{"folderId", "nothing"}}),
            "Local Collection not found. The main Recordings Collection cannot be removed.");
  const auto left = answer("remove_recording_folder", json{{"folderId", "team-notes"}});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].at("id"), "other");
  EXPECT_FALSE(left[0].at("isDefault"));
  const auto rows = sql("SELECT id, folder_id, folder_assignment_explicit FROM recordings ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  // Null is the main collection. The flag beside it must become 1 in the same step.
  EXPECT_EQ(rows[0].text("folder_id"), std::nullopt);
  EXPECT_EQ(rows[0].integer("folder_assignment_explicit"), 1);
  EXPECT_EQ(rows[1].text("folder_id"), "other");
  EXPECT_TRUE(fs::exists(dir / "mixed_audio.m4a"));  // files stay where they were
  // After a removal the row is in the main collection while its files still lie under team-notes.
  // The storage directory therefore cannot be worked out from the folder id.
  EXPECT_EQ(row("rec1").at("storage_dir"), dir.string());
}

// Starts each test with three recordings in one folder, an empty second folder and a log of the
// row updates, so that a test can check which rows were written and in what order.
class UpdateRecordingFolderTest : public StorageFolderCommandsTest {
 protected:
  UpdateRecordingFolderTest() {
    create("Team Notes");
    create("Other");
    // Query order is newest first: c, b, a.
    dirs = {add_recording("a", "2025-01-01T10:00:00Z", "Alpha", "team-notes", "team-notes"),
            add_recording("b", "2025-01-02T10:00:00Z", "Beta", "team-notes", "team-notes"),
            add_recording("c", "2025-01-03T10:00:00Z", "Gamma", "team-notes", "team-notes")};
    // Installed after the rows are in, so the log starts empty and holds only what the commands
    // do. An update that another trigger aborts leaves no entry, because its insert is undone with
    // it.
    exec("CREATE TABLE updates_seen (id TEXT, storage_dir TEXT);"
         "CREATE TRIGGER note_update AFTER UPDATE ON recordings BEGIN "
         "INSERT INTO updates_seen VALUES (NEW.id, NEW.storage_dir); END;");
  }
  // Keeps the name and changes only the location, which is slugged: "Moved" becomes the directory
  // "moved".
  json move_to(const std::string& location) {
    return json{{"folderId", "team-notes"},
                {"input", {{"name", "Team Notes"}, {"folderName", location}, {"moveExistingRecordings", true}}}};
  }
  // Reads the log in the order it was written. An entry is the id and the side its path was on: a
  // path through /moved/ gives "b>new", anything else "b>old". It therefore only suits tests that
  // move to "Moved".
  std::vector<std::string> updates_seen() {
    std::vector<std::string> out;
    for (const auto& r : sql("SELECT id, storage_dir FROM updates_seen ORDER BY rowid")) {
      const auto dir = r.text("storage_dir").value_or("");
      out.push_back(r.text("id").value_or("") + (dir.find("/moved/") != std::string::npos ? ">new" : ">old"));
    }
    return out;
  }
  // Checks all four places a half-finished move could show: the old files, the new directories,
  // the rows and the saved folder.
  void expect_nothing_moved() {
    for (const auto& dir : dirs) EXPECT_TRUE(fs::exists(dir / "mixed_audio.m4a")) << dir;
    for (const char* id : {"a", "b", "c"}) {
      // Looks for the recording's directory and not for "moved" itself, so an empty parent left
      // behind is allowed.
      EXPECT_FALSE(fs::exists(root() / "moved" / id)) << id;
      EXPECT_EQ(row(id).at("storage_dir"), (root() / "team-notes" / id).string());
    }
    EXPECT_EQ(folders()[0].at("folderName"), "team-notes");
  }

  // The old locations in the order a, b, c, the reverse of the order in which the command takes
  // the rows. They are not updated after a move.
  std::vector<fs::path> dirs;
};

TEST_F(UpdateRecordingFolderTest, MovesEveryRecordingThenSavesTheFolder) {
  const auto reply = answer("update_recording_folder", move_to("Moved"));
  EXPECT_EQ(reply[0], json::parse(R"({"id":"team-notes","name":"Team Notes","description":"",
                                      "folderName":"moved","isDefault":false})"));
  for (const char* id : {"a", "b", "c"}) {
    EXPECT_TRUE(fs::exists(root() / "moved" / id / "mixed_audio.m4a")) << id;
    EXPECT_EQ(row(id).at("audio_path"), (root() / "moved" / id / "mixed_audio.m4a").string());
    EXPECT_EQ(row(id).at("folder_id"), "team-notes");
  }
  // One update for each recording, newest first; a second write to a row would show up here.
  EXPECT_EQ(updates_seen(), (std::vector<std::string>{"c>new", "b>new", "a>new"}));
}

TEST_F(UpdateRecordingFolderTest, AFailureAtTheThirdRowRestoresRowsAndDirectoriesLastFirst) {
  const json saved_before = preferences_on_disk();
  // Refuses a because it is the last in query order: c and b are already moved when the failure
  // comes, so there is something to undo.
  exec("CREATE TRIGGER refuse_a BEFORE UPDATE ON recordings WHEN NEW.id = 'a' "
       "BEGIN SELECT RAISE(ABORT, 'database is busy'); END;");
  const auto error = refusal("update_recording_folder", move_to("Moved"));
  EXPECT_EQ(error, raised("database is busy"));
  expect_nothing_moved();
  // The folder's new location may be saved only once every row has gone through, so the file must
  // be unchanged.
  EXPECT_EQ(preferences_on_disk(), saved_before);
  // c and b go over, the attempt on a leaves no entry, then b and c come back, the last one moved
  // first.
  EXPECT_EQ(updates_seen(), (std::vector<std::string>{"c>new", "b>new", "b>old", "c>old"}));
}

TEST_F(UpdateRecordingFolderTest, FailedUndoStepsAreEachReported) {
  // Rows may take the new location but never go back to the old one.
  exec("CREATE TRIGGER refuse_a BEFORE UPDATE ON recordings WHEN NEW.id = 'a' "
       "BEGIN SELECT RAISE(ABORT, 'database is busy'); END;"
       "CREATE TRIGGER refuse_back BEFORE UPDATE ON recordings WHEN NEW.storage_dir LIKE '%/team-notes/%' "
       "BEGIN SELECT RAISE(ABORT, 'read only'); END;");
  // c and b reach the new place, a is refused, and then both ways back are refused too. The undo
  // does not stop at b: it goes on to c and joins the two messages with a bar after the first
  // error.
  EXPECT_EQ(refusal("update_recording_folder", move_to("Moved")),
            raised("database is busy") + ". Rollback also failed: Failed to restore database metadata for b: " +
                raised("read only") + " | Failed to restore database metadata for c: " + raised("read only"));
  // Rows that could not go back keep their files where they name them: every
  // recording still plays.
  for (const char* id : {"a", "b", "c"}) {
    // Takes the place from the row instead of assuming one: a still names the old location, b and
    // c the new.
    const fs::path named = row(id).at("storage_dir").get<std::string>();
    EXPECT_TRUE(fs::exists(named / "mixed_audio.m4a")) << id << " names " << named;
  }
  EXPECT_TRUE(fs::exists(root() / "moved" / "b" / "mixed_audio.m4a"));
  // The row of a never changed, so its files have to be back at the old place.
  EXPECT_TRUE(fs::exists(dirs[0] / "mixed_audio.m4a"));
  EXPECT_EQ(journals(), 0u) << "rows and files agree: nothing is left to settle";
}

TEST_F(UpdateRecordingFolderTest, ARetryFindsTheRecordingsOwnFilesAlreadyAtTheNewLocation) {
  // An earlier attempt was cut short after moving b's files (and, for c,
  // after copying them across file systems but before removing the source).
  ASSERT_TRUE(recordings::write_recording_marker(dirs[1], "b"));
  // The marker says whose files a directory holds. It is written before the rename and the copy
  // below so that it travels with them.
  ASSERT_TRUE(recordings::write_recording_marker(dirs[2], "c"));
  fs::create_directories(root() / "moved");
  fs::rename(dirs[1], root() / "moved" / "b");
  // Now a lies only at the old place, b only at the new one and c at both, and one command has to
  // finish all three.
  fs::copy(dirs[2], root() / "moved" / "c", fs::copy_options::recursive);
  const auto reply = answer("update_recording_folder", move_to("Moved"));
  EXPECT_EQ(reply[0].at("folderName"), "moved");
  for (const char* id : {"a", "b", "c"}) {
    EXPECT_TRUE(fs::exists(root() / "moved" / id / "mixed_audio.m4a")) << id;
    EXPECT_EQ(row(id).at("storage_dir"), (root() / "moved" / id).string());
  }
  // The copy of c holds everything the source has, so the source can be removed.
  EXPECT_FALSE(fs::exists(dirs[2])) << "the source's remains went";
  EXPECT_EQ(journals(), 0u);

  // Someone else's folder at the new place is still refused, as is a copy
  // that lacks a file of the source.
  ASSERT_TRUE(write_file_atomically(root() / "moved" / "a" / "extra.txt", "x"));
  // Empty and without a marker, so nothing shows that it belongs to a, whose files are now under
  // "moved".
  fs::create_directories(root() / "back" / "a");
  // The refusal names the recording by its title, Alpha, not by its id.
  EXPECT_EQ(refusal("update_recording_folder", move_to("Back")), "A recording already exists at the new location for Alpha");
}

TEST_F(StorageFolderCommandsTest, MovingIntoTheCollectionAgainAfterAnInterruptedMoveFindsTheFiles) {
  create("Team Notes");
  const fs::path before = add_recording("recording_20250101_100000", "2025-01-01T10:00:00Z", "One", std::nullopt);
  ASSERT_TRUE(recordings::write_recording_marker(before, "recording_20250101_100000"));
  const fs::path after = root() / "team-notes" / "recording_20250101_100000";
  // The row still names the old directory, which no longer exists.
  fs::rename(before, after);  // the folder moved, then the program was killed
  // A directory at the target would normally be refused. Here it carries this recording's marker
  // and the source is gone, so the command has only the row left to bring up to date.
  const auto moved = answer("move_recording_to_folder",
                            json{{"recordingId", "recording_20250101_100000"}, {"folderId", "team-notes"}});
  EXPECT_EQ(moved.at("storage_dir"), after.string());
  EXPECT_EQ(moved.at("audio_path"), (after / "mixed_audio.m4a").string());
  EXPECT_EQ(moved.at("folder_id"), "team-notes");
}

TEST_F(UpdateRecordingFolderTest, AConflictAtTheNewLocationStopsBeforeAnythingMoves) {
  // Blocks b, the second in query order. If each recording were checked just before its own move,
  // c would already have gone.
  fs::create_directories(root() / "moved" / "b");
  EXPECT_EQ(refusal("update_recording_folder", move_to("Moved")),
            "A recording already exists at the new location for Beta");
  // expect_nothing_moved() would not do here, since it demands that moved/b does not exist.
  for (const auto& dir : dirs) EXPECT_TRUE(fs::exists(dir / "mixed_audio.m4a")) << dir;
  EXPECT_TRUE(updates_seen().empty());
  // "Other" becomes "other", the location of the second folder made in the set-up.
  EXPECT_EQ(refusal("update_recording_folder", move_to("Other")), "Another folder already uses that location");
  EXPECT_EQ(refusal("update_recording_folder", move_to(" ")), "Folder location cannot be empty");
  EXPECT_EQ(refusal("update_recording_folder", json{{"folderId", "x"}, {"input", {{"name", "N"}}}}),
            "Folder not found");
  // Both the id and the name are wrong; the answer shows that the name is checked first.
  EXPECT_EQ(refusal("update_recording_folder", json{{"folderId", "x"}, {"input", {{"name", " "}}}}),
            "Folder name cannot be empty");
}

TEST_F(UpdateRecordingFolderTest, RenamingOrRelocatingWithoutMovingTouchesNoRow) {
  // Made the default so that the two updates can show the difference between leaving useAsDefault
  // out, which keeps it, and sending false.
  answer("set_default_recording_folder", json{{"folderId", "team-notes"}});
  // No folderName is sent, so the location stays team-notes although the name changes.
  auto reply = answer("update_recording_folder",
                      json{{"folderId", "team-notes"}, {"input", {{"name", " Renamed "}, {"description", " d "}}}});
  EXPECT_EQ(reply[0], json::parse(R"({"id":"team-notes","name":"Renamed","description":"d",
                                      "folderName":"team-notes","isDefault":true})"));
  // An absent description clears it; useAsDefault false drops the default.
  reply = answer("update_recording_folder",
                 json{{"folderId", "team-notes"},
                      {"input", {{"name", "Renamed"}, {"folderName", "Elsewhere"}, {"useAsDefault", false}}}});
  EXPECT_EQ(reply[0], json::parse(R"({"id":"team-notes","name":"Renamed","description":"",
                                      "folderName":"elsewhere","isDefault":false})"));
  // The new directory is created even though no recording is moved into it.
  EXPECT_TRUE(fs::is_directory(root() / "elsewhere"));
  // The rows keep naming the old location, where the files still are, so the recordings can be
  // found after the folder's location has changed.
  EXPECT_TRUE(updates_seen().empty());
  for (const auto& dir : dirs) EXPECT_TRUE(fs::exists(dir / "mixed_audio.m4a")) << dir;
}

TEST_F(StorageFolderCommandsTest, OpenRecordingsFolderCreatesTheRootAndOpensItOnce) {
  auto opener = std::make_shared<platform::SimOpener>();
  state.manage<platform::Opener>(opener);
  ASSERT_FALSE(fs::exists(root()));
  EXPECT_EQ(answer("open_recordings_folder"), nullptr);
  EXPECT_TRUE(fs::is_directory(root()));
  // Exactly one entry: creating the root must not lead to a second request to open it.
  EXPECT_EQ(opener->opened(), std::vector<fs::path>{root()});
  // The opener's own words have to reach the user behind the command's prefix.
  opener->fail_with("no handler for inode/directory");
  EXPECT_EQ(refusal("open_recordings_folder"), "Failed to open recordings folder: no handler for inode/directory");
}

// The page names a Collection by its id; the folder opened is the one the
// library keeps for it, and only while it is there under the recordings root.
TEST_F(StorageFolderCommandsTest, RevealLocalCollectionFolderOpensOnlyTheStoredFolderOfThatCollection) {
  auto opener = std::make_shared<platform::SimOpener>();
  state.manage<platform::Opener>(opener);
  create("Team notes");
  const fs::path folder = root() / "team-notes";
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(answer("reveal_local_collection_folder", json{{"folderId", "team-notes"}}), nullptr);
  EXPECT_EQ(answer("reveal_local_collection_folder", json{{"folderId", "__main_recordings__"}}), nullptr);
  // Used again after the refusals, where an unchanged list proves that none of them reached the
  // opener.
  const std::vector<fs::path> opened{folder, root()};
  EXPECT_EQ(opener->opened(), opened);

  const fs::path outside = home.app_data() / "elsewhere";
  fs::create_directories(outside);
  struct Case {
    const char* what;
    std::string folder_id;
    std::function<void()> arrange;
    std::string refusal;
  };
  // The cases run in this order on the same disk. The third removes the folder, and only then can
  // the fourth put a link in its place.
  const Case cases[] = {
      {"no Collection has the id", "nope", [] {}, "This Collection no longer exists."},
      {"a path is no Collection id", folder.string(), [] {}, "This Collection no longer exists."},
      {"the folder is gone", "team-notes", [&] { fs::remove_all(folder); },
       "The folder of Team notes is missing. It may have been moved or deleted."},
      {"the folder's name leads outside the root", "team-notes",
       [&] { fs::create_directory_symlink(outside, folder); },
       "The folder of Team notes leads outside the recordings folder, so it is not opened."},
  };
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_EQ(refusal("reveal_local_collection_folder", json{{"folderId", c.folder_id}}), c.refusal) << c.what;
  }
  EXPECT_EQ(opener->opened(), opened);

  // Removes the link and not the directory it leads to. A real folder then takes its place, so the
  // last refusal can only come from the opener.
  fs::remove(folder);
  fs::create_directories(folder);
  opener->fail_with("no handler for inode/directory");
  EXPECT_EQ(refusal("reveal_local_collection_folder", json{{"folderId", "team-notes"}}),
            "Failed to open the Collection's folder: no handler for inode/directory");
}

TEST_F(StorageFolderCommandsTest, TemplateCommandsKeepTheFile) {
  EXPECT_EQ(answer("get_templates"), json::array());
  // The template and its section are sent as arrays read by position, yet get_templates answers
  // with named keys.
  EXPECT_EQ(answer("save_template",
                   json{{"template", json::array({"t1", "Mine", "notes", "", json::array({json::array({"A", "B", true})}),
                                                  false})}}),
            nullptr);
  EXPECT_EQ(answer("get_templates"), json::parse(R"([{"id":"t1","name":"Mine","icon":"notes","description":"",
      "sections":[{"title":"A","prompt":"B","required":true}],"isBuiltIn":false}])"));
  EXPECT_EQ(answer("delete_template", json{{"templateId", "t1"}}), nullptr);
  EXPECT_EQ(answer("get_templates"), json::array());
  // JSON that breaks off must be refused; answering with an empty list would hide that there is a
  // file which cannot be read.
  ASSERT_TRUE(write_file_atomically(home.data_home() / "com.quillory.recorder" / "templates.json", "{"));
  // Checks only the beginning, because the parser's own message follows it.
  EXPECT_TRUE(refusal("get_templates").starts_with("Failed to parse templates: ")) << refusal("get_templates");
}

}  // namespace
}  // namespace ql::commands::test
