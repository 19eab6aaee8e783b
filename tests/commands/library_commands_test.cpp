// The library's row, edit, archive, delete, cloud link, catalogue and
// repair commands through the command surface, as the front end calls them.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/app_state.hpp"
#include "core/fs_util.hpp"
#include "db/search.hpp"
#include "library_fixture.hpp"
#include "recordings/recording_activity.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;
using Ids = std::vector<std::string>;
namespace fs = std::filesystem;

// Adds to the library fixture the means to build recordings with real files on disk and to look at
// the database behind the commands' backs, so a test can compare what a command replies with what
// was stored. An ASSERT that fails inside a void helper ends that helper, not the test that called
// it.
struct LibraryCommandsTest : LibraryTest {
  // A recording with its audio and screen capture in `folder`; `marked`:
  // the folder holds the marker of the program that made it.
  void made_in(const fs::path& folder, const std::string& id, bool marked = true) {
    fs::create_directories(folder);
    // The contents matter through their length: "RIFF" is 4 bytes, and the storage test adds up
    // the audio of two such folders to 8.
    ASSERT_TRUE(write_file_atomically(folder / "mixed_audio.wav", "RIFF"));
    ASSERT_TRUE(write_file_atomically(folder / "screen_capture.mp4", "pictures"));
    if (marked) ASSERT_TRUE(recordings::write_recording_marker(folder, id));
    // The id doubles as the title. The row goes straight into the database, so the folder checks
    // of create_recording do not apply to recordings made here.
    auto r = recording(id, "2025-01-01T10:00:00Z", id);
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.wav").string();
    r.video_path = (folder / "screen_capture.mp4").string();
    insert(r);
  }
  // The user chooses `root` as the recordings folder.
  void use_root(const fs::path& root) {
    // Goes through the command and not the settings file, so a change of root has the same effects
    // as when the user makes it, among them that the earlier root stays known.
    ASSERT_TRUE(answer("set_storage_preferences",
                       json{{"preferences", {{"storageRoot", root.string()}, {"defaultRoot", ""},
                                             {"projects", json::array()}, {"defaultProjectId", nullptr},
                                             {"compressLocalAudio", false}}}})
                    .is_object());
  }
  std::size_t fts_entries(const std::string& id) {
    // Counts index rows and not recordings, so an entry left behind by a replace or a repair shows
    // up as 2.
    return sql("SELECT rowid FROM recordings_fts WHERE id = '" + id + "'").size();
  }
  Ids fts_ids(const std::string& word) {
    Ids out;
    // The word is pasted into the statement as an FTS5 query, so callers pass plain words without
    // quotes or operators.
    for (const auto& row : sql("SELECT id FROM recordings_fts WHERE recordings_fts MATCH '" + word + "' ORDER BY id"))
      out.push_back(row.text("id").value_or(""));
    return out;
  }
  // Keeps the order of the reply; at() throws when an entry has no entityId, so a malformed entry
  // cannot pass unnoticed.
  static Ids ids_of(const json& entries) {
    Ids out;
    for (const auto& e : entries) out.push_back(e.at("entityId").get<std::string>());
    return out;
  }
  std::string column(const std::string& id, const std::string& name) {
    // quote() returns the value as an SQL literal, which keeps apart what plain text would blur:
    // an empty string reads '' with its quotes, a null reads NULL and a number stands bare.
    auto rows = sql("SELECT quote(" + name + ") AS v FROM recordings WHERE id = '" + id + "'");
    return rows.empty() ? "<no row>" : rows[0].text("v").value_or("?");
  }
};

TEST_F(LibraryCommandsTest, ThePageAndTheDateRangesReadTheirRows) {
  // The four rows differ in one respect each: on the start of the range, half an hour before it,
  // archived, and a snippet.
  add("jan1", "2025-01-01T00:00:00Z", "New year", "n", "t");
  add("late", "2024-12-31T23:30:00Z", "Eve", "n", "t");
  add("archived", "2025-01-02T00:00:00Z", "Old", "n", "t");
  add("snip", "2025-01-03T00:00:00Z", "Snippet", "dictated", "t", "snippet");
  ASSERT_EQ(answer("archive_recording", json{{"id", "archived"}}), nullptr);

  // A limit of -1 means no limit. The page leaves out the archived row and the snippet and puts
  // the newest first.
  EXPECT_EQ(ids("list_recordings", json{{"limit", -1}, {"offset", 0}}), (Ids{"jan1", "late"}));
  // The offset skips jan1, the newest, and the limit then takes one row.
  EXPECT_EQ(ids("list_recordings", json{{"limit", 1}, {"offset", 1}}), Ids{"late"});

  // 02:00 at +02:00 is midnight UTC: the recording at 23:30 UTC the day before is out.
  const json range{{"start", "2025-01-01T02:00:00+02:00"}, {"end", "2025-12-31T00:00:00Z"}, {"limit", 10}};
  // Unlike the page, the range listing includes archived recordings. jan1 lies exactly on the
  // start, 02:00 minus two hours being 00:00 UTC, so the start is inclusive.
  auto listed = answer("list_recordings_by_date_range", range);
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "archived");
  EXPECT_EQ(listed[1]["id"], "jan1");
  // The row was stored with transcript "t" and notes "n"; the listing blanks both, to null and to
  // an empty string, and does not read them.
  EXPECT_EQ(listed[1]["transcript"], nullptr);
  EXPECT_EQ(listed[1]["notes"], "");
  auto snippets = answer("list_snippets_by_date_range", range);
  // Snippets have a listing of their own, and that one does keep the notes.
  ASSERT_EQ(snippets.size(), 1u);
  EXPECT_EQ(snippets[0]["notes"], "dictated");

  struct Bad {
    json start, end;
    std::string error;
  };
  // The start is read before the end: where the end is "x" or a bare date beside a bad start, the
  // error is still the one for the start. Only the second row has a valid start, so there the end
  // is what gets refused.
  for (const auto& bad : std::vector<Bad>{{"2025-01-01", "2025-01-02T00:00:00Z", "premature end of input"},
                                          {"2025-01-01T00:00:00Z", "2025-01-02", "premature end of input"},
                                          {"2025-01-01X00:00:00Z", "2025-01-01", "input contains invalid characters"},
                                          {"2025-13-01T00:00:00Z", "x", "input is out of range"},
                                          {"2025-01-01T00:00:00Zz", "x", "trailing input"}}) {
    EXPECT_EQ(refusal("list_recordings_by_date_range", json{{"start", bad.start}, {"end", bad.end}, {"limit", 1}}),
              bad.error)
        << bad.start;
  }
  EXPECT_EQ(refusal("list_snippets_by_date_range",
                    json{{"start", "2025-01-01"}, {"end", "2025-01-02"}, {"limit", 1}}),
            "premature end of input");
}

TEST_F(LibraryCommandsTest, CreateStoresTheRecordAsSentAndReplacingAnIdLeavesOneIndexEntry) {
  json snippet = json::parse(db::recording_to_json(recording("s1", "2025-01-01T10:00:00Z", "Dictation", "hello",
                                                             "", "snippet"))
                                 .dump());
  // What the front end leaves out of a snippet it builds itself.
  for (const char* key : {"capture_mode", "video_path", "storage_dir", "folder_id", "is_archived", "archived_at",
                          "merged_from_ids", "split_from_id", "transcription_provider", "cloud_capture_mode"})
    snippet.erase(key);
  // Sent in this order on purpose: the tags come back sorted, Alpha before zeta, so the reply does
  // not echo the request.
  snippet["tags"] = {"zeta", "Alpha"};
  snippet["transcript"] = "quarterly harbour budget";
  ASSERT_EQ(answer("create_recording", json{{"recording", snippet}}), nullptr);
  auto got = answer("get_recording", json{{"id", "s1"}});
  EXPECT_EQ(got["kind"], "snippet");
  EXPECT_EQ(got["tags"], json({"Alpha", "zeta"}));
  // capture_mode was erased from the request above, so this value is the default that the command
  // fills in.
  EXPECT_EQ(got["capture_mode"], "audio");
  // An unknown id is an ordinary answer of null and not an error; callers have to check for it.
  EXPECT_EQ(answer("get_recording", json{{"id", "nope"}}), nullptr);

  // The same id again: one row, one index entry, the old words gone.
  snippet["transcript"] = "roadmap review";
  snippet["tags"] = json::array();
  ASSERT_EQ(answer("create_recording", json{{"recording", snippet}}), nullptr);
  // Looks for both ways a replace can go wrong: a second index entry for the same id, or a single
  // entry that still answers to the old transcript.
  EXPECT_EQ(fts_entries("s1"), 1u);
  EXPECT_EQ(fts_ids("harbour"), Ids{});
  EXPECT_EQ(fts_ids("roadmap"), Ids{"s1"});
  EXPECT_EQ(answer("get_recording", json{{"id", "s1"}})["tags"], json::array());

  // The record has an id, so reading it gets as far as the next required field, and the error
  // names that one.
  EXPECT_EQ(refusal("create_recording", json{{"recording", {{"id", "x"}}}}),
            "invalid args `recording` for command `create_recording`: missing field `created_at`");
}

TEST_F(LibraryCommandsTest, ARenameFromAListEntryKeepsTranscriptNotesAndTags) {
  auto r = recording("r1", "2025-01-01T10:00:00Z", "Kickoff", "my notes", "the transcript");
  r.tags = {"plan"};
  r.duration = 60;
  insert(r);
  // The folder listings leave transcript and notes out of their entries.
  auto entry = answer("list_recordings_in_main_folder", json{{"limit", 10}})[0];
  // These two checks guard the test itself: if the listing began to carry the full text, the
  // update below would no longer show that blanks are left alone.
  ASSERT_EQ(entry["transcript"], nullptr);
  ASSERT_EQ(entry["notes"], "");
  entry["title"] = "Kickoff (renamed)";
  // Sends the entry back with its null transcript and empty notes. Writing those as they stand
  // would wipe the stored text on every rename from a list.
  ASSERT_EQ(answer("update_recording", json{{"recording", entry}}), nullptr);
  auto got = answer("get_recording", json{{"id", "r1"}});
  EXPECT_EQ(got["title"], "Kickoff (renamed)");
  EXPECT_EQ(got["transcript"], "the transcript");
  EXPECT_EQ(got["notes"], "my notes");
  EXPECT_EQ(got["tags"], json({"plan"}));
  EXPECT_EQ(got["duration"], 60);

  // A full record writes what it carries: the columns it may write, the tags.
  got["notes"] = "";
  got["transcript"] = "edited";
  got["tags"] = json::array();
  got["is_archived"] = true;
  got["duration"] = 90;
  // Here the empty notes travel with a real transcript and are written, so an empty string alone
  // does not mean "leave as it is". The empty tag list likewise clears the stored tags.
  ASSERT_EQ(answer("update_recording", json{{"recording", got}}), nullptr);
  EXPECT_EQ(column("r1", "notes"), "''");
  EXPECT_EQ(column("r1", "transcript"), "'edited'");
  EXPECT_EQ(column("r1", "duration"), "90");
  // The record said true, but an update does not write this column; archiving has its own command,
  // with its own checks.
  EXPECT_EQ(column("r1", "is_archived"), "0");
  EXPECT_EQ(answer("get_recording", json{{"id", "r1"}})["tags"], json::array());

  ASSERT_EQ(answer("update_recording_notes", json{{"recordingId", "r1"}, {"notes", "harbour plan"}}), nullptr);
  // A change of notes has to reach the search index too: the new word is found, and after the next
  // change the old one is not.
  EXPECT_EQ(fts_ids("harbour"), Ids{"r1"});
  ASSERT_EQ(answer("update_recording_notes", json{{"recordingId", "r1"}, {"notes", "lighthouse"}}), nullptr);
  EXPECT_EQ(fts_ids("harbour"), Ids{});
  // Changing an unknown recording is no error: the reply is null, as for a change that was made.
  EXPECT_EQ(answer("update_recording_notes", json{{"recordingId", "ghost"}, {"notes", ""}}), nullptr);
}

TEST_F(LibraryCommandsTest, ArchivedRecordingsLeaveThePageAndComeBackWhenUnarchived) {
  add("a", "2025-01-01T10:00:00Z", "A", "", "");
  add("b", "2025-01-02T10:00:00Z", "B", "", "");
  ASSERT_EQ(answer("archive_recording", json{{"id", "a"}}), nullptr);
  // Moves the clock on, so the two recordings are archived at different times and the order of the
  // archive listing is defined.
  runtime->advance(std::chrono::seconds(5));
  ASSERT_EQ(answer("archive_recording", json{{"id", "b"}}), nullptr);
  EXPECT_EQ(ids("list_archived_recordings", json{{"limit", 10}, {"offset", 0}}), (Ids{"b", "a"}));
  EXPECT_EQ(ids("list_recordings", json{{"limit", 10}, {"offset", 0}}), Ids{});
  ASSERT_EQ(answer("unarchive_recording", json{{"id", "b"}}), nullptr);
  // Unarchiving clears the time as well as the flag, so no stale archive time stays on a recording
  // that is back on the page.
  EXPECT_EQ(column("b", "archived_at"), "NULL");
  EXPECT_EQ(ids("list_archived_recordings", json{{"limit", 10}, {"offset", 0}}), Ids{"a"});
  EXPECT_EQ(answer("archive_recording", json{{"id", "ghost"}}), nullptr);
  EXPECT_EQ(answer("unarchive_recording", json{{"id", "ghost"}}), nullptr);
}

TEST_F(LibraryCommandsTest, DeleteRemovesTheFolderAndIndexEntryButKeepsTagsAndCloudLinks) {
  auto root = recordings::default_recordings_root();
  ASSERT_TRUE(root);
  const fs::path folder = *root / "r1";
  // The folder meets the conditions for removal as a whole: it lies in the recordings root, has
  // the id as its name and holds the marker for r1.
  fs::create_directories(folder);
  ASSERT_TRUE(write_file_atomically(folder / "mixed_audio.wav", "RIFF"));
  ASSERT_TRUE(recordings::write_recording_marker(folder, "r1"));  // the program made it for r1
  auto r = recording("r1", "2025-01-01T10:00:00Z", "Standup", "", "harbour");
  r.storage_dir = folder.string();
  r.tags = {"daily"};
  insert(r);
  exec("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment) VALUES ('r1', 'w', "
       "'production')");

  // From here on the test separates what belongs to the recording (folder, row, index entry, tag
  // assignments) from what outlives it (the root, the tag itself, the cloud link).
  ASSERT_EQ(answer("delete_recording", json{{"id", "r1"}}), nullptr);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(*root));
  EXPECT_EQ(answer("get_recording", json{{"id", "r1"}}), nullptr);
  EXPECT_EQ(fts_entries("r1"), 0u);
  EXPECT_EQ(sql("SELECT * FROM recording_tags").size(), 0u);
  EXPECT_EQ(sql("SELECT * FROM tags WHERE name = 'daily'").size(), 1u);
  EXPECT_EQ(sql("SELECT * FROM cloud_recording_links WHERE local_recording_id = 'r1'").size(), 1u);
  // Deleting the same id again also answers null, so a repeated request does no harm.
  EXPECT_EQ(answer("delete_recording", json{{"id", "r1"}}), nullptr);

  // A stored folder with another name: only the audio file goes.
  const fs::path shared = *root / "shared-folder";
  // The row names this folder, but the folder's name is not the id r2, so it may hold things of
  // others; the text file stands for those.
  fs::create_directories(shared);
  ASSERT_TRUE(write_file_atomically(shared / "take.m4a", "x"));
  ASSERT_TRUE(write_file_atomically(shared / "notes.txt", "x"));
  auto other = recording("r2", "2025-01-01T10:00:00Z", "Other");
  other.storage_dir = shared.string();
  other.audio_path = (shared / "take.m4a").string();
  insert(other);
  ASSERT_EQ(answer("delete_recording", json{{"id", "r2"}}), nullptr);
  EXPECT_FALSE(fs::exists(shared / "take.m4a"));
  EXPECT_TRUE(fs::exists(shared / "notes.txt"));

  // A stored folder outside every recordings root is never removed.
  ql::test::TempDir outside;
  // The name does match the id here, which shows that the name is not enough. The row names no
  // audio file, and it can be deleted while the folder stays.
  const fs::path stray = outside.path() / "r3";
  fs::create_directories(stray);
  auto stray_row = recording("r3", "2025-01-01T10:00:00Z", "Stray");
  stray_row.storage_dir = stray.string();
  insert(stray_row);
  ASSERT_EQ(answer("delete_recording", json{{"id", "r3"}}), nullptr);
  EXPECT_TRUE(fs::exists(stray));
  EXPECT_EQ(answer("get_recording", json{{"id", "r3"}}), nullptr);
}

TEST_F(LibraryCommandsTest, AFolderThatOnlyCarriesTheIdsNameIsNeverTheRecordings) {
  // The recordings root is the home folder, where the user keeps documents.
  const fs::path user_home = home.root() / "user";
  // The folder's name will be used as a recording id, and with the home folder as root it also
  // lies where that recording's folder would be. Name and place both fit, so what is left to tell
  // them apart is the content.
  const fs::path documents = user_home / "Documents";
  fs::create_directories(documents);
  ASSERT_TRUE(write_file_atomically(documents / "thesis.wav", "years of work"));
  use_root(user_home);
  auto row = recording("Documents", "2025-01-01T10:00:00Z", "Not a recording");
  row.storage_dir = documents.string();
  auto claimed = refusal("create_recording", json{{"recording", db::recording_to_json(row)}});
  EXPECT_EQ(claimed, "Recording Documents cannot use " + documents.string() +
                         " as its folder: the folder there was not made for that recording");
  // The opposite case: the name has the program's form and equals the id, but the place is outside
  // the root, and the refusal gives that as its reason.
  auto elsewhere = recording("recording_20250101_100000", "2025-01-01T10:00:00Z", "Misplaced");
  elsewhere.storage_dir = (home.root() / "somewhere" / "recording_20250101_100000").string();
  EXPECT_NE(refusal("create_recording", json{{"recording", db::recording_to_json(elsewhere)}})
                .find("it is not where the recordings folder keeps that recording"),
            std::string::npos);
  // A snippet the front end stores names no folder at all.
  ASSERT_EQ(answer("create_recording", json{{"recording", db::recording_to_json(recording("snippet_1", "2025-01-01T10:00:00Z", "Snippet"))}}), nullptr);

  // A row that claims the folder anyway (written before this check) loses
  // the row only.
  insert(row);
  // The row was inserted directly, past the check of create_recording, so the deletion has to
  // decide for itself that the folder is not the recording's.
  ASSERT_EQ(answer("delete_recording", json{{"id", "Documents"}}), nullptr);
  EXPECT_EQ(answer("get_recording", json{{"id", "Documents"}}), nullptr);
  EXPECT_TRUE(fs::exists(documents / "thesis.wav"));
}

TEST_F(LibraryCommandsTest, AnUpdateMovesARowsFolderOnlyWhereCreateCouldHavePutIt) {
  const fs::path user_home = home.root() / "user";
  const fs::path documents = user_home / "Documents";
  fs::create_directories(documents);
  // Has the very name that saving an "overview" summary uses, so a save led into this folder would
  // overwrite it and be noticed below.
  ASSERT_TRUE(write_file_atomically(documents / "summary_overview.md", "the user's own summary"));
  ASSERT_TRUE(write_file_atomically(documents / "notes.md", "the user's own notes"));
  use_root(user_home);
  const fs::path own = user_home / "recording_20250101_100000";
  made_in(own, "recording_20250101_100000");
  // The moves below start from this reply, so apart from the two paths they send what a page would
  // send.
  const json stored = answer("get_recording", json{{"id", "recording_20250101_100000"}});

  struct Move {
    const char* what;
    json storage_dir, audio_path;
  };
  // Three ways to lead a row to other files: a folder that is not the recording's, no folder but
  // an audio file that implies one, and a folder with the right name in the wrong place.
  const Move moves[] = {
      {"onto the user's folder", documents.string(), stored["audio_path"]},
      {"by the audio file alone", nullptr, (documents / "summary_overview.md").string()},
      {"to another place named like the id", (home.root() / "elsewhere" / "recording_20250101_100000").string(),
       stored["audio_path"]},
  };
  for (const auto& move : moves) {
    // A fresh copy each time, so one move's paths do not carry over into the next.
    json row = stored;
    row["storage_dir"] = move.storage_dir;
    row["audio_path"] = move.audio_path;
    // rfind with position 0 looks at the very beginning of the text, so a result of 0 means the
    // message starts with these words; the reason that follows differs by case.
    EXPECT_EQ(refusal("update_recording", json{{"recording", row}}).rfind("Recording recording_20250101_100000 cannot use ", 0),
              0u)
        << move.what;
  }
  // After three refusals the stored folder is still the first one, so a refused update leaves that
  // column unwritten.
  EXPECT_EQ(column("recording_20250101_100000", "storage_dir"), "'" + own.string() + "'");

  // The page's ordinary edit sends the stored folder back unchanged.
  json renamed = stored;
  renamed["title"] = "Renamed";
  renamed["duration"] = 12;
  // Sending the stored paths back must not trip the check, or no edit of a title would get
  // through.
  ASSERT_EQ(answer("update_recording", json{{"recording", renamed}}), nullptr);
  EXPECT_EQ(column("recording_20250101_100000", "title"), "'Renamed'");

  // The file commands keep to the recording's own folder.
  ASSERT_EQ(answer("save_recording_summary_file", json{{"recordingId", "recording_20250101_100000"},
                                                       {"summaryType", "overview"},
                                                       {"content", "generated"}}),
            nullptr);
  // The file name is built from the summary type, overview giving summary_overview.md. The same
  // name exists in the user's folder, so both places are looked at: the old text there and a new
  // file in the recording's own folder.
  EXPECT_EQ(read_file(documents / "summary_overview.md").value_or(""), "the user's own summary");
  EXPECT_TRUE(fs::exists(own / "summary_overview.md"));

  // A row from outside may not lead there by its audio file either.
  auto by_audio = recording("recording_20250101_110000", "2025-01-01T10:00:00Z", "By audio");
  // storage_dir stays unset, so the audio path is the one thing that points into the user's
  // folder, and it is enough for a refusal.
  by_audio.audio_path = (documents / "mixed_audio.wav").string();
  EXPECT_NE(refusal("create_recording", json{{"recording", db::recording_to_json(by_audio)}}).find("cannot use"),
            std::string::npos);
}

TEST_F(LibraryCommandsTest, AUsersFolderWithAProgramShapedNameIsNeitherClaimedNorDeleted) {
  const fs::path root = home.root() / "root";
  use_root(root);
  // The user's own folder: their files, no marker, a name like the program's.
  const fs::path users = root / "recording_1";
  // The folder mixes a file name the program uses, mixed_audio.wav, with things it does not write:
  // a subfolder and a spreadsheet. One familiar name must not make the folder the program's.
  fs::create_directories(users / "drafts");
  ASSERT_TRUE(write_file_atomically(users / "mixed_audio.wav", "their take"));
  ASSERT_TRUE(write_file_atomically(users / "budget.ods", "their sheet"));
  auto row = recording("recording_1", "2025-01-01T10:00:00Z", "Claim");
  row.storage_dir = users.string();
  EXPECT_EQ(refusal("create_recording", json{{"recording", db::recording_to_json(row)}}),
            "Recording recording_1 cannot use " + users.string() +
                " as its folder: the folder there was not made for that recording");

  // Rows written before the check still never take the user's folder.
  insert(row);
  // The row goes and the folder stays, which is the outcome for a row that claims something the
  // program cannot show to be its own.
  ASSERT_EQ(answer("delete_recording", json{{"id", "recording_1"}}), nullptr);
  EXPECT_TRUE(fs::exists(users / "budget.ods"));
  EXPECT_TRUE(fs::exists(users / "drafts"));

  // A folder of the program's made before folders had a marker, holding only
  // what the program writes there (a killed write's leftover included), goes.
  made_in(root / "recording_20240101_090000", "recording_20240101_090000", /*marked=*/false);
  // Together with the audio and video from made_in these are names the program itself writes. With
  // no marker present, the deletion depends on every file being recognised; compare the
  // spreadsheet above, which saved its folder.
  for (const char* name : {"transcript.txt", "transcript.json", "summary_overview.md", "notes.md",
                           "chat_history.json.tmp-00c0ffee4f2a9b1d"})
    ASSERT_TRUE(write_file_atomically(root / "recording_20240101_090000" / name, "x"));
  ASSERT_EQ(answer("delete_recording", json{{"id", "recording_20240101_090000"}}), nullptr);
  EXPECT_FALSE(fs::exists(root / "recording_20240101_090000"));
}

TEST_F(LibraryCommandsTest, StorageInfoStillCountsTheRecordingsLeftUnderAnEarlierRoot) {
  const fs::path first = home.root() / "first", second = home.root() / "second";
  use_root(first);
  made_in(first / "recording_20250101_100000", "recording_20250101_100000");
  // Lies one level deeper and has no marker, so the count has to look into subfolders and accept a
  // folder by its contents too.
  made_in(first / "team" / "recording_20250101_110000", "recording_20250101_110000", /*marked=*/false);
  // What the user keeps beside them is not the program's to count.
  fs::create_directories(first / "Documents");
  // Large beside the other files, so counting it by mistake would change the total clearly.
  ASSERT_TRUE(write_file_atomically(first / "Documents" / "thesis.wav", std::string(5000, 't')));
  // The name fits a recording but the content does not: no marker, and a file the program does not
  // write.
  ASSERT_TRUE(write_file_atomically(first / "recording_20250101_120000" / "budget.ods", "the user's"));
  // Measures what is on disk, markers included, so the expected totals need no fixed size for the
  // marker file.
  const auto sizes = [](const fs::path& folder) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) total += entry.file_size();
    return total;
  };
  const std::uint64_t recorded =
      sizes(first / "recording_20250101_100000") + sizes(first / "team" / "recording_20250101_110000");
  // Taken while this root is still the chosen one, to compare with the figures after the switch.
  const auto before = answer("get_recordings_storage_info");

  use_root(second);
  const auto after = answer("get_recordings_storage_info");
  // The chosen root is now empty, so both recordings come from the earlier one, where only folders
  // recognised as recordings count.
  EXPECT_EQ(after["recording_count"], 2) << after.dump();
  EXPECT_EQ(after["total_bytes"], recorded) << after.dump();
  EXPECT_EQ(after["audio_bytes"], 8u);  // the two "mixed_audio.wav" files
  // While a root is the chosen one, everything in it counts towards the total: the recordings, the
  // 5000 bytes of the thesis and the 10 bytes of "the user's".
  EXPECT_EQ(before["total_bytes"].get<std::uint64_t>(), recorded + 5000 + std::string("the user's").size());

  // Recordings in the new root add to them, and nothing counts twice when
  // the earlier root is chosen again.
  made_in(second / "recording_20250102_100000", "recording_20250102_100000");
  // Two from the earlier root and one from the chosen one.
  EXPECT_EQ(answer("get_recordings_storage_info")["recording_count"], 3);
  use_root(first);
  // The two recordings in the first root, the user's recording_20250101_120000 folder, which
  // counts by its name in the chosen root, and the one in the second root make 4.
  EXPECT_EQ(answer("get_recordings_storage_info")["recording_count"], 4);  // with the user's folder of that name
}

TEST_F(LibraryCommandsTest, ARecordingMadeUnderAnEarlierRootIsDeletedThereOrNotAtAll) {
  const fs::path first = home.root() / "first", second = home.root() / "second";
  use_root(first);
  // One folder without a marker and one with it, as both kinds have to be deletable after the root
  // has changed.
  made_in(first / "recording_20250101_100000", "recording_20250101_100000", /*marked=*/false);
  made_in(first / "recording_20250101_110000", "recording_20250101_110000", true);
  // Neither row lies under the chosen root any more when the deletions run; they succeed because
  // the program still knows the earlier one.
  use_root(second);
  ASSERT_EQ(answer("delete_recording", json{{"id", "recording_20250101_100000"}}), nullptr);
  ASSERT_EQ(answer("delete_recording", json{{"id", "recording_20250101_110000"}}), nullptr);
  EXPECT_FALSE(fs::exists(first / "recording_20250101_100000"));
  EXPECT_FALSE(fs::exists(first / "recording_20250101_110000"));
  // The deletions take the recordings' folders and leave the earlier root itself in place, even
  // though it is now empty.
  EXPECT_TRUE(fs::is_directory(first));

  // A root the program never used (the folder was moved there by hand):
  // the deletion is refused while the row still names the audio.
  const fs::path unknown = home.root() / "unknown" / "recording_20250101_120000";
  // The marker is valid and the name is the id; what is missing is a recordings root above the
  // folder that the program knows.
  made_in(unknown, "recording_20250101_120000", true);
  const auto refused = refusal("delete_recording", json{{"id", "recording_20250101_120000"}});
  EXPECT_EQ(refused.rfind("Recording recording_20250101_120000 was not deleted: its folder " + unknown.string(), 0),
            0u)
      << refused;
  // Both halves have to survive a refusal. Were the row deleted and the files kept, nothing would
  // lead the user to the audio any more.
  EXPECT_TRUE(fs::exists(unknown / "mixed_audio.wav"));
  EXPECT_NE(answer("get_recording", json{{"id", "recording_20250101_120000"}}), nullptr);
}

TEST_F(LibraryCommandsTest, ARefusedRowDeletionLeavesTheFolder) {
  auto root = recordings::default_recordings_root();
  ASSERT_TRUE(root);
  const fs::path folder = *root / "kept";
  fs::create_directories(folder);
  auto r = recording("kept", "2025-01-01T10:00:00Z", "Kept");
  r.storage_dir = folder.string();
  insert(r);
  // Makes the database refuse the deletion itself. If the folder were removed before the row, it
  // would be gone by now while the recording stayed in the library.
  exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON recordings BEGIN SELECT RAISE(ABORT, 'deletion refused'); END;");
  EXPECT_NE(refusal("delete_recording", json{{"id", "kept"}}).find("deletion refused"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder));
}

TEST_F(LibraryCommandsTest, ARecordingInUseIsNeitherArchivedNorDeleted) {
  add("live", "2025-01-01T10:00:00Z", "Live", "", "");
  add("busy", "2025-01-01T10:00:00Z", "Busy", "", "");
  app::AppState app_state(app, nullptr, app::AppSettings{});
  // Marks live as the recording in progress. This has to happen before the next line, which moves
  // the state away into the managed store.
  app_state.current_recording_id->set_blocking(std::string("live"));
  ASSERT_TRUE(app::manage_app_state(state, std::move(app_state)));
  auto activity = std::make_shared<recordings::RecordingActivity>();
  state.manage(activity);

  EXPECT_EQ(refusal("archive_recording", json{{"id", "live"}}),
            "Recording live is still being recorded; stop it before archiving it.");
  EXPECT_EQ(refusal("delete_recording", json{{"id", "live"}}),
            "Recording live is still being recorded; stop it before deleting it.");
  {
    // The work counts as running for as long as this object lives, so it needs a name and a block
    // of its own; a temporary would end it before the checks. The closing brace ends the upload.
    auto upload = activity->begin("busy", recordings::RecordingWork::upload);
    EXPECT_EQ(refusal("delete_recording", json{{"id", "busy"}}),
              "Recording busy is busy with an upload; try deleting it again when that has finished.");
    EXPECT_EQ(refusal("archive_recording", json{{"id", "busy"}}),
              "Recording busy is busy with an upload; try archiving it again when that has finished.");
  }
  EXPECT_EQ(column("live", "is_archived"), "0");
  // The same two requests that were refused inside the block now go through, so the refusal does
  // not outlast the work.
  EXPECT_EQ(answer("archive_recording", json{{"id", "busy"}}), nullptr);
  EXPECT_EQ(answer("delete_recording", json{{"id", "busy"}}), nullptr);
  EXPECT_EQ(column("busy", "id"), "<no row>");
  // The recording in progress is still there after the refusals and after the deletion of its
  // neighbour.
  EXPECT_EQ(column("live", "id"), "'live'");
}

TEST_F(LibraryCommandsTest, FavouritesRecentAndTheEventLookup) {
  add("old", "2025-01-01T10:00:00Z", "Old", "", "");
  add("new", "2025-01-02T10:00:00Z", "New", "", "");
  add("newest", "2025-01-03T10:00:00Z", "Newest", "", "");
  add("snip", "2025-01-04T10:00:00Z", "Snip", "", "", "snippet");
  // Gives one event to a recording and to a snippet, so the lookup below has to choose between
  // them.
  exec("UPDATE recordings SET event_id = 'ev' WHERE id IN ('old', 'snip')");
  // The snippet is the newest row of all and still does not appear: recent recordings leave
  // snippets out.
  EXPECT_EQ(ids("get_recent_recordings", json{{"limit", 2}}), (Ids{"newest", "new"}));
  EXPECT_EQ(ids("get_recent_recordings", json{{"limit", -1}}), (Ids{"newest", "new", "old"}));
  ASSERT_EQ(answer("toggle_favorite", json{{"id", "snip"}}), nullptr);
  ASSERT_EQ(answer("toggle_favorite", json{{"id", "old"}}), nullptr);
  // Toggled here and again on the next line, so it ends as it began and must be absent from the
  // favourites.
  ASSERT_EQ(answer("toggle_favorite", json{{"id", "new"}}), nullptr);
  ASSERT_EQ(answer("toggle_favorite", json{{"id", "new"}}), nullptr);
  // Favourites, unlike the recent list, include snippets. The order is by date, newest first.
  EXPECT_EQ(ids("get_favorite_recordings", json::object()), (Ids{"snip", "old"}));
  EXPECT_EQ(answer("toggle_favorite", json{{"id", "ghost"}}), nullptr);
  // Both rows carry the event; the answer is the recording, and the newer snippet is passed over.
  EXPECT_EQ(answer("get_recording_by_event", json{{"eventId", "ev"}})["id"], "old");
  EXPECT_EQ(answer("get_recording_by_event", json{{"eventId", "none"}}), nullptr);
  // A fractional number is refused and not rounded, and the error names the argument, the command
  // and the type expected.
  EXPECT_EQ(refusal("get_recent_recordings", json{{"limit", 2.5}}),
            "invalid args `limit` for command `get_recent_recordings`: invalid type: floating point `2.5`, "
            "expected i64");
}

TEST_F(LibraryCommandsTest, CloudLinksAreReadPerWorkspaceAndEnvironment) {
  // Two parts of one recording in production, the second without a cloud id yet, and a newer row
  // in staging that must not show up in production answers.
  exec("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
       "cloud_recording_id, source, sync_status, updated_at) VALUES "
       "('r', 'w', 'production', 0, 'c0', 'upload', 'synced', '2025-01-01 10:00:00'), "
       "('r', 'w', 'production', 1, NULL, 'dazize', 'pending', '2025-01-01 10:00:00'), "
       "('r', 'w', 'staging', 0, 'cs', 'upload', 'synced', '2025-01-02 10:00:00')");
  // Uses the raw reply, since the test is about the exact text of an entry, including the order of
  // its keys. An ordered_json keeps that order when parsing, where a plain json would sort the
  // keys.
  auto reply = invoke("list_cloud_recording_links", json{{"workspaceId", "w"}, {"environment", "production"}});
  ASSERT_TRUE(reply && reply->success);
  auto listed = nlohmann::ordered_json::parse(reply->body);
  ASSERT_EQ(listed.size(), 2u);
  // Both rows have the same update time, and part 1 comes before part 0. The creation time is set
  // by the database at insert, so its text is taken from the reply itself.
  EXPECT_EQ(listed[0].dump(),
            R"({"localRecordingId":"r","workspaceId":"w","environment":"production","partNumber":1,)"
            R"("cloudRecordingId":null,"recordingUploadId":null,"source":"dazize","syncStatus":"pending",)"
            R"("localCopyDisposition":null,"lastError":null,"createdAt":)" +
                listed[0]["createdAt"].dump() + R"(,"updatedAt":"2025-01-01 10:00:00"})");
  const json key{{"localRecordingId", "r"}, {"workspaceId", "w"}, {"environment", "production"}};
  // Part 1 has no cloud id yet, so the lookup answers with part 0.
  EXPECT_EQ(answer("get_cloud_recording_link", key)["partNumber"], 0);
  exec("UPDATE cloud_recording_links SET cloud_recording_id = 'c1' WHERE part_number = 1");
  // With a cloud id in place the higher part is preferred, so the answer changes although the
  // request is the same.
  EXPECT_EQ(answer("get_cloud_recording_link", key)["partNumber"], 1);
  // An empty workspace id is answered with null and not refused.
  EXPECT_EQ(answer("get_cloud_recording_link", json{{"localRecordingId", "r"}, {"workspaceId", ""},
                                                    {"environment", "production"}}),
            nullptr);
  EXPECT_EQ(answer("list_cloud_recording_links", json{{"workspaceId", "w"}, {"environment", "local"}}),
            json::array());
}

TEST_F(LibraryCommandsTest, TheCatalogueSearchTakesItsScopeFromTheRequest) {
  // The catalogue stores a key derived from the user id and not the id itself, while requests send
  // the plain id; rows inserted here need the derived form to be found.
  const std::string key = db::catalog_account_key("user-1");
  exec("INSERT INTO cloud_search_catalog (workspace_id, user_id, environment, entity_type, entity_id, title) VALUES "
       "('ws', '" + key + "', 'local', 'folder', 'f-local', 'Harbour'), "
       "('ws', '" + key + "', 'production', 'folder', 'f-prod', 'Harbour')");
  // The index is a table of its own and is filled by hand here, with the same scope columns and
  // titles as the catalogue.
  exec("INSERT INTO cloud_search_catalog_fts (workspace_id, user_id, environment, entity_type, entity_id, title) "
       "VALUES ('ws', '" + key + "', 'local', 'folder', 'f-local', 'Harbour'), "
       "('ws', '" + key + "', 'production', 'folder', 'f-prod', 'Harbour')");
  // The two rows differ in environment and id, so the id that comes back tells which scope was
  // searched.
  const auto search = [&](json context, const std::string& user, const std::string& query) {
    return ids_of(answer("search_cloud_search_catalog",
                         json{{"request", {{"context", context}, {"userId", user}, {"query", query}}}}));
  };
  // Checks three rules at once: spaces around the workspace and user ids are trimmed, the local
  // flag wins over the staging flag, and "harb" finds Harbour by its beginning.
  EXPECT_EQ(search({{"workspaceId", " ws "}, {"useLocal", true}, {"useStaging", true}}, " user-1 ", "harb"),
            Ids{"f-local"});
  // With neither flag set the scope is production, and an empty query lists the scope without
  // filtering by words.
  EXPECT_EQ(search({{"workspaceId", "ws"}}, "user-1", ""), Ids{"f-prod"});
  EXPECT_EQ(search({{"workspaceId", "ws"}, {"useStaging", true}}, "user-1", "harb"), Ids{});
  // Two spaces are trimmed to nothing, so the workspace counts as absent and the search is
  // refused, not widened to every workspace.
  EXPECT_EQ(refusal("search_cloud_search_catalog",
                    json{{"request", {{"context", {{"workspaceId", "  "}}}, {"userId", "u"}, {"query", "x"}}}}),
            "Cloud search catalog scope must be complete");
  EXPECT_EQ(refusal("search_cloud_search_catalog", json{{"request", {{"context", {{"workspaceId", "w"}}}}}}),
            "invalid args `request` for command `search_cloud_search_catalog`: missing field `userId`");
}

TEST_F(LibraryCommandsTest, RepairTwiceLeavesOneIndexEntryPerRecording) {
  add("a", "2025-01-01T10:00:00Z", "A", "", "harbour");
  add("b", "2025-01-02T10:00:00Z", "B", "", "harbour crane", "snippet");
  // Takes the index away entirely, so the repair has to create the table and cannot rely on
  // refilling an existing one.
  exec("DROP TABLE recordings_fts");
  // Without the index the library search falls back to substrings and says so.
  const int warned = count_logged("Recording FTS query failed; using LIKE fallback:");
  // "crane" occurs in one transcript only, that of a snippet, so the hit also shows that this
  // search covers snippets.
  EXPECT_EQ(ids("search_all_recordings", json{{"query", "crane"}, {"limit", 10}}), Ids{"b"});
  EXPECT_EQ(count_logged("Recording FTS query failed; using LIKE fallback:"), warned + 1);

  const int started = count_logged("Starting database repair...");
  const int completed = count_logged("Database repair complete");
  // The second run meets an index that is already complete; a repair that just added entries would
  // leave two for each recording.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(answer("repair_database"), "Database repaired successfully");
  EXPECT_EQ(count_logged("Starting database repair..."), started + 2);
  EXPECT_EQ(count_logged("Database repair complete"), completed + 2);
  // Counts the whole table, so an entry under an unexpected id would be noticed as well as a
  // duplicate.
  EXPECT_EQ(sql("SELECT id FROM recordings_fts").size(), 2u);
  EXPECT_EQ(fts_entries("a"), 1u);
  EXPECT_EQ(fts_entries("b"), 1u);
  EXPECT_EQ(ids("search_all_recordings", json{{"query", "harbour"}, {"limit", 10}}).size(), 2u);
}

TEST_F(LibraryCommandsTest, AMovedRecordingsFolderIsFoundAgainAndWhatIsNowhereIsReported) {
  const fs::path old_root = home.root() / "old", new_root = home.root() / "new";
  use_root(old_root);
  // Three folders carrying markers, one of them a level deeper, so finding them again has to
  // search below the new root and restore the team part of the path.
  made_in(old_root / "recording_20250101_100000", "recording_20250101_100000");
  made_in(old_root / "team" / "recording_20250101_110000", "recording_20250101_110000");
  made_in(old_root / "recording_20250101_120000", "recording_20250101_120000");
  // Never had files, so it must not be reported as lost by the repair below.
  auto snippet = recording("snippet_1", "2025-01-01T10:00:00Z", "Snippet without files");
  insert(snippet);
  // The user moves the whole folder elsewhere, loses one recording on the
  // way, and chooses the new place as the recordings folder.
  fs::rename(old_root, new_root);
  // Stands for the recording lost on the way: its row remains, but its folder is neither in the
  // old place nor in the new one.
  fs::remove_all(new_root / "recording_20250101_120000");
  use_root(new_root);
  auto storage_dir = [&](const std::string& id) { return answer("get_recording", json{{"id", id}})["storage_dir"]; };
  // The rows are found again one after another, in the background.
  const auto found_again = [&] {
    return storage_dir("recording_20250101_100000") == (new_root / "recording_20250101_100000").string() &&
           storage_dir("recording_20250101_110000") == (new_root / "team" / "recording_20250101_110000").string();
  };
  // Waits in real time, since the search runs in the background and advancing the fixture's clock
  // is not what it waits for. It gives up after 3000 waits of 10 ms, about 30 seconds, and the
  // checks below then fail with the paths they found.
  for (int i = 0; i < 3000 && !found_again(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const auto moved = answer("get_recording", json{{"id", "recording_20250101_110000"}});
  EXPECT_EQ(moved["storage_dir"], (new_root / "team" / "recording_20250101_110000").string());
  // The audio and video paths are stored in full, so each has to be rewritten along with the
  // folder; otherwise the row would point at the old place.
  EXPECT_EQ(moved["audio_path"], (new_root / "team" / "recording_20250101_110000" / "mixed_audio.wav").string());
  EXPECT_EQ(moved["video_path"], (new_root / "team" / "recording_20250101_110000" / "screen_capture.mp4").string());
  EXPECT_EQ(storage_dir("recording_20250101_100000"), (new_root / "recording_20250101_100000").string());
  // The two that were found count; the lost one and the snippet without files do not.
  EXPECT_EQ(answer("get_recordings_storage_info")["recording_count"], 2);

  // The repair rebuilds the index but does not call the lost one repaired.
  EXPECT_EQ(refusal("repair_database"),
            "The search index was repaired, but the files of 1 recording could not be found in any recordings folder "
            "this program knows: recording_20250101_120000. If you moved them, choose their folder as the recordings "
            "folder and repair again.");
  // Gives up the lost recording. Its folder is in no root, but unlike a folder found in an unknown
  // place it has no audio left to protect, so the deletion goes through and the next repair has
  // nothing to report.
  ASSERT_EQ(answer("delete_recording", json{{"id", "recording_20250101_120000"}}), nullptr);
  EXPECT_EQ(answer("repair_database"), "Database repaired successfully");
}

// Every library command takes the database first: closed (safe mode), each
// fails with the missing-state text before its arguments are read.
TEST_F(SurfaceTest, LibraryCommandsNeedTheDatabaseBeforeTheirArguments) {
  for (const char* command : {"get_recording", "list_recordings", "delete_recording", "repair_database",
                              "search_cloud_search_catalog", "get_favorite_recordings", "update_recording"}) {
    // Sent without arguments, although several of these commands require some: a reply about a
    // missing key would mean that the arguments were read first.
    EXPECT_EQ(call(command),
              failure(std::string("state not managed for field `db` on command `") + command +
                      "`. You must call `.manage()` before using this command"));
  }
}

}  // namespace
}  // namespace ql::commands::test
