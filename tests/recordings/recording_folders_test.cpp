/*
 * Covers where a recording's folder lies and which media file in it is used. New folders come from
 * the settings, as storage root, optional project folder and recording id, while existing
 * recordings are resolved from their stored row. The fixture writes a settings file into a test
 * home before calling the folder functions. Lookup by id runs a coroutine over an in-memory
 * loader, so missing rows and load failures can be told apart without a database.
 */
#include <gtest/gtest.h>

#include "core/nlohmann.hpp"

#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "recordings/recording_folders.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Creates the parents as well, so a test can name a nested file directly. The ASSERT leaves this
// helper only, not the test that called it.
void touch_file(const fs::path& file) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(write_file_atomically(file, "x"));
}

// `root` is built from `elsewhere`, so it must stay declared after it. Nothing creates `root` up
// front, which lets tests check whether a call made it.
class RecordingFoldersTest : public ::testing::Test {
 protected:
  // Replaces the whole settings file, so a test has to pass every key it depends on in one call.
  void seed(const json& settings) { ASSERT_TRUE(write_file_atomically(*settings_file_path(), settings.dump())); }

  ql::test::TestHome home;
  ql::test::TempDir elsewhere;
  fs::path root = elsewhere / "rec";
  SettingsStores stores;
};

TEST_F(RecordingFoldersTest, NewRecordingGoesIntoTheDefaultProjectWithItsParents) {
  seed({{"recordings_storage_root", root.string()},
        {"recording_projects", json::parse(R"([{"id":"client-calls","name":"Client Calls","description":"",
                                                 "folderName":"client-calls"}])")},
        {"default_recording_project_id", "client-calls"}});
  // Neither the root, the project folder nor the recording folder exists yet; one call has to make
  // all three levels.
  const auto folder = create_recording_directory(stores, "abc").value();
  EXPECT_EQ(folder, root / "client-calls" / "abc");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(create_recording_directory(stores, "abc").value(), folder);  // an existing folder is fine
}

TEST_F(RecordingFoldersTest, NewRecordingWithoutDefaultProjectGoesUnderTheRoot) {
  seed({{"recordings_storage_root", root.string()}});
  EXPECT_EQ(create_recording_directory(stores, "abc").value(), root / "abc");
  EXPECT_TRUE(fs::is_directory(root / "abc"));
}

TEST_F(RecordingFoldersTest, ANewRecordingsFolderIsMarkedAsItsOwnOnlyWhenThisCallMadeIt) {
  seed({{"recordings_storage_root", root.string()}});
  const auto made = create_new_recording_directory(stores, "recording_20250101_100000").value();
  ASSERT_TRUE(made.created);
  // The marker's content is the recording id itself. That is why the check below fails for an id
  // differing only in its last digit.
  EXPECT_EQ(read_file(made.path / kRecordingFolderMarkerFile).value_or(""), "recording_20250101_100000");
  EXPECT_TRUE(has_recording_marker(made.path, "recording_20250101_100000"));
  EXPECT_FALSE(has_recording_marker(made.path, "recording_20250101_100001"));
  // A folder already there (somebody else's) is left unmarked.
  fs::create_directories(root / "recording_20250101_110000");
  // Finding the folder already there is a success with `created` false, not an error, and callers
  // can use the flag to tell whose folder it is.
  EXPECT_FALSE(create_new_recording_directory(stores, "recording_20250101_110000").value().created);
  EXPECT_FALSE(fs::exists(root / "recording_20250101_110000" / kRecordingFolderMarkerFile));
}

TEST_F(RecordingFoldersTest, FolderCreationFailureIsReported) {
  touch_file(root);  // the root is a file, so nothing can be created below it
  seed({{"recordings_storage_root", root.string()}});
  auto created = create_recording_directory(stores, "abc");
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().message.starts_with("Failed to create recording directory: "));
}

TEST_F(RecordingFoldersTest, ProjectFolderFollowsTheFirstProjectWithThatId) {
  seed({{"recordings_storage_root", root.string()},
        {"recording_projects", json::parse(R"([{"id":"p","name":"P","folderName":"first"},
                                                {"id":"p","name":"P2","folderName":"second"}])")}});
  EXPECT_EQ(recording_dir_for_project(stores, "p", "abc").value(), root / "first" / "abc");
  // An unknown project is no error: the recording falls back to the root, as it does with no
  // project at all.
  EXPECT_EQ(recording_dir_for_project(stores, "unknown", "abc").value(), root / "abc");
  EXPECT_EQ(recording_dir_for_project(stores, std::nullopt, "abc").value(), root / "abc");
  EXPECT_FALSE(fs::exists(root));  // computing a folder creates nothing
}

TEST_F(RecordingFoldersTest, NamesThatWouldLeaveTheRootAreRefused) {
  // Stored projects are read back as they are, so a hand-edited folder name
  // reaches the path code unnormalised.
  seed({{"recordings_storage_root", root.string()},
        {"recording_projects", json::parse(R"([{"id":"up","name":"Up","folderName":".."},
                                                {"id":"abs","name":"Abs","folderName":"/etc"}])")},
        {"default_recording_project_id", "up"}});
  // The id becomes one path component. An empty one would name the parent folder, and the others
  // would climb out of it, replace it or add levels; the backslash is refused although POSIX
  // allows it in a name.
  for (const char* id : {"", ".", "..", "/abs/x", "a/b", "a\\b"}) {
    EXPECT_FALSE(recording_dir_for_project(stores, std::nullopt, id)) << id;
    EXPECT_FALSE(create_recording_directory(stores, id)) << id;
  }
  EXPECT_EQ(recording_dir_for_project(stores, std::nullopt, "..").error().message,
            "Invalid recording id \"..\": it must be a single folder name");
  EXPECT_EQ(recording_dir_for_project(stores, std::nullopt, "").error().message, "Recording id cannot be empty");
  EXPECT_EQ(recording_dir_for_project(stores, "up", "abc").error().message,
            "Invalid project folder name \"..\": it must be a single folder name");
  // Joining an absolute path with `operator/` discards the left side, so root / "/etc" / "abc"
  // would be /etc/abc.
  EXPECT_FALSE(recording_dir_for_project(stores, "abs", "abc"));
  // "abc" is a valid id, so this refusal comes from the default project's "..". Accepted, it would
  // give rec/../abc, the folder beside the root that the next check looks for.
  EXPECT_FALSE(create_recording_directory(stores, "abc"));
  EXPECT_FALSE(fs::exists(elsewhere / "abc"));
}

TEST_F(RecordingFoldersTest, ResolveRecordingDirRules) {
  seed({{"recordings_storage_root", root.string()}});  // the configured root is never used here
  const fs::path def = home.app_data() / "recordings";
  // The row is the id, the stored folder and the audio path, tried in the reverse of that need:
  // the stored folder first, then the audio file's parent, and the id below the default folder
  // last. A blank stored folder counts as none, so "  " with /Rec/abc/mixed_audio.m4a gives
  // /Rec/abc.
  struct Case {
    RecordingFolderFields row;
    fs::path expected;
  };
  const Case cases[] = {
      {{"abc", "/gone/abc", "/x/abc/a.wav"}, "/gone/abc"},  // stored folder wins, need not exist
      {{"abc", std::nullopt, "/Rec/abc/mixed_audio.m4a"}, "/Rec/abc"},
      {{"abc", "  ", "/Rec/abc/mixed_audio.m4a"}, "/Rec/abc"},
      {{"abc", std::nullopt, std::nullopt}, def / "abc"},
      {{"abc", std::nullopt, "mixed_audio.m4a"}, def / "abc"},  // no folder part
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_recording_dir(c.row).value(), c.expected) << c.expected;
  }
  // With no stored paths the id itself becomes part of the path, so it must pass the single-name
  // rule here too.
  EXPECT_FALSE(resolve_recording_dir({"../x", std::nullopt, std::nullopt}));
}

TEST(MediaLookup, FirstExistingNameWins) {
  ql::test::TempDir dir;
  const auto folder = dir.path();
  EXPECT_EQ(find_recording_audio_file(folder), std::nullopt);
  EXPECT_EQ(find_recording_audio_file(dir / "missing"), std::nullopt);
  touch_file(folder / "mixed_audio.wav");
  touch_file(folder / "mixed_audio.m4a");
  // The name order decides, not the order of creation: the .wav was written first, yet the .m4a is
  // chosen.
  EXPECT_EQ(find_recording_audio_file(folder), folder / "mixed_audio.m4a");
  touch_file(folder / "final.mp4");
  touch_file(folder / "recording.mp4");
  EXPECT_EQ(find_screen_capture_file(folder), folder / "recording.mp4");
  fs::create_directory(folder / "webcam_capture.mp4");  // a directory with the name counts
  EXPECT_EQ(find_camera_capture_file(folder), folder / "webcam_capture.mp4");
  fs::create_symlink(folder / "nowhere", folder / "camera_capture.mov");  // a dangling link does not
  EXPECT_EQ(find_camera_capture_file(folder), folder / "webcam_capture.mp4");
}

TEST(ChooseStopAudioPath, DefersOrPicksTheAudioFile) {
  ql::test::LogCapture logs;
  ql::test::TempDir dir;
  const auto folder = dir.path();
  EXPECT_EQ(choose_stop_audio_path(folder, false, false, "stop-a"), std::nullopt);
  EXPECT_TRUE(logs.contains(
      "[STOP] keep_audio_files=false, deferring audio cleanup until post-processing for recording stop-a"));

  // Nothing has been written to the folder so far. The result is the path where the audio is
  // expected, so a caller cannot take it as proof that the file exists.
  EXPECT_EQ(choose_stop_audio_path(folder, true, false, "stop-b"), (folder / "mixed_audio.wav").string());
  EXPECT_TRUE(logs.contains("[STOP] Audio not finalized yet for stop-b; recording expected path \"" +
                            (folder / "mixed_audio.wav").string() + "\""));

  touch_file(folder / "recording.wav");
  // Once the audio is finalized, the file really present is used, even with the keep flag false.
  EXPECT_EQ(choose_stop_audio_path(folder, false, true, "stop-c"), (folder / "recording.wav").string());
  EXPECT_TRUE(logs.contains("[STOP] Setting audio path for recording stop-c: \"" +
                            (folder / "recording.wav").string() + "\""));
}

// ---- lookup by id ----

struct FakeRecordings {
  // Rows are keyed by id. A set `failure` makes every load fail before the rows are looked at.
  std::map<std::string, RecordingFolderFields> rows;
  std::optional<std::string> failure;

  // The lambda captures `this`, so the fake must outlive the loader and any task it started.
  RecordingFolderLoader loader() {
    return [this](std::string id) -> Task<Result<std::optional<RecordingFolderFields>>> {
      if (failure) co_return fail(*failure);
      auto it = rows.find(id);
      // An unknown id is a successful load of nothing, kept apart from a failed load; the two end
      // in different messages.
      if (it == rows.end()) co_return std::optional<RecordingFolderFields>{};
      co_return it->second;
    };
  }
};

Result<fs::path> lookup(FakeRecordings& fake, std::string id) {
  auto rt = Runtime::manual();
  // The loader stays in a named local until `block_on` returns. A coroutine made by a lambda reads
  // its captures through the lambda object, so a temporary destroyed earlier would leave it
  // dangling.
  auto load = fake.loader();
  return rt->block_on(recording_dir_for_id(load, std::move(id)));
}

TEST(RecordingDirForId, LoadsTheRowAndResolvesItsFolder) {
  ql::test::TestHome home;
  FakeRecordings fake;
  fake.rows["abc"] = {"abc", std::nullopt, std::nullopt};
  fake.rows["def"] = {"def", "/stored/def", std::nullopt};
  EXPECT_EQ(lookup(fake, "abc").value(), home.app_data() / "recordings" / "abc");
  EXPECT_EQ(lookup(fake, "def").value(), fs::path("/stored/def"));

  fs::create_directories(home.app_data() / "recordings" / "zzz");  // a folder alone is no recording
  EXPECT_EQ(lookup(fake, "zzz").error().message, "Recording zzz not found");

  fake.failure = "database is locked";
  // "abc" is still in `rows`, so this error can only come from the failed load, and its text is
  // passed on behind a prefix.
  EXPECT_EQ(lookup(fake, "abc").error().message, "Failed to load recording: database is locked");
}

TEST(FindRecordingWavFile, PrefersTheMixedWavFiles) {
  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> expected;
  };
  // The two mixed .wav names come first, and only without them do recording.wav and then audio.wav
  // count. A mixed_audio.m4a blocks those last two but not the mixed ones: beside recording.wav it
  // gives nothing, beside mixed_audio_f32.wav that file is still found.
  const Case cases[] = {
      {{"mixed_audio.wav", "mixed_audio_f32.wav"}, "mixed_audio.wav"},
      {{"mixed_audio_f32.wav", "audio.wav"}, "mixed_audio_f32.wav"},
      {{"audio.wav"}, "audio.wav"},
      {{"recording.wav", "audio.wav"}, "recording.wav"},
      {{"mixed_audio.m4a", "recording.wav"}, std::nullopt},
      {{"mixed_audio.m4a", "mixed_audio_f32.wav"}, "mixed_audio_f32.wav"},
      {{"notes.md"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder, since a file left from an earlier case could win over the
    // expected one.
    ql::test::TempDir dir;
    for (const auto& name : c.files) touch_file(dir / name);
    auto found = find_recording_wav_file(dir.path());
    if (c.expected) {
      EXPECT_EQ(found, dir / *c.expected) << *c.expected;
    } else {
      EXPECT_EQ(found, std::nullopt) << (c.files.empty() ? "" : c.files.front());
    }
  }
  ql::test::TempDir dir;
  EXPECT_EQ(find_recording_wav_file(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace ql::recordings
