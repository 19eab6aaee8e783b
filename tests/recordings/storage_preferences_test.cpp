/*
 * Runs the storage preference functions against a real settings file in a temporary home. A
 * typical test seeds the file, lets a settings store open it, calls the function under test, then
 * compares the result, the store's entries in memory and the file on disk. The seed has to come
 * before the first open, so tests that seed repeatedly take a new SettingsStores for each round.
 * The slug and argument parsing tests need neither home nor file.
 */
#include <gtest/gtest.h>

#include "core/nlohmann.hpp"

#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "recordings/storage_preferences.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// home is declared before stores, so it is constructed first and destroyed last: the temporary
// home outlives the stores that work in it.
class StoragePreferencesTest : public ::testing::Test {
 protected:
  // Writes "settings.json" before the stores open it.
  void seed(const json& settings) {
    ASSERT_TRUE(write_file_atomically(*settings_file_path(), settings.dump()));
  }
  std::shared_ptr<SettingsStore> store() { return stores.open(*settings_file_path()).value(); }
  json file_on_disk() { return json::parse(read_file(*settings_file_path()).value()); }
  fs::path default_root() const { return home.app_data() / "recordings"; }

  test::TestHome home;
  SettingsStores stores;
};

TEST(SlugifyFolderName, FollowsTheSlugRules) {
  // Letters are lowered, digits and underscores stay, and other characters become one dash each
  // before the outer dashes are trimmed. In "Q&A / 2024" the &, space, slash and space give
  // q-a---2024. Characters count, not bytes: the two-byte é yields one dash and the space after it
  // another, hence caf--notes. A name with nothing usable ends up empty.
  const std::pair<std::string, std::string> cases[] = {
      {"My Project", "my-project"},
      {"  Client  Calls ", "client-calls"},
      {"Q&A / 2024", "q-a---2024"},
      {"Caf\xC3\xA9 Notes", "caf--notes"},
      {"_Drafts_", "_drafts_"},
      {"!!!", ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC", ""},
      {"", ""},
      {"Client Calls!", "client-calls"},
      {"a\tb", "a-b"},
      {"\xE2\x80\x83Wide\xC2\xA0", "wide"},  // Unicode white space trimmed at both ends
      {"--a--b--", "a--b"},
      {"../..", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(slugify_folder_name(input), expected) << "input: " << input;
  }
}

TEST_F(StoragePreferencesTest, FirstRunGivesTheDefaults) {
  auto prefs = load_storage_preferences(stores).value();
  EXPECT_EQ(prefs.storage_root, default_root().string());
  EXPECT_EQ(prefs.default_root, default_root().string());
  EXPECT_TRUE(prefs.projects.empty());
  EXPECT_EQ(prefs.default_project_id, std::nullopt);
  EXPECT_FALSE(prefs.compress_local_audio);
  // The serialised form has camelCase keys, unlike the snake_case keys of the settings file, and a
  // missing default project is written as null, not left out.
  EXPECT_EQ(json::parse(serialize_storage_preferences(prefs)),
            json({{"storageRoot", default_root().string()},
                  {"defaultRoot", default_root().string()},
                  {"projects", json::array()},
                  {"defaultProjectId", nullptr},
                  {"compressLocalAudio", false}}));
}

TEST_F(StoragePreferencesTest, UnusableStoredValuesFallBackSilently) {
  // A complete entry whose id and name differ in case alone, so the cases below can show that the
  // default id is matched exactly: "p" is found, "P" is not.
  const json project = {{"id", "p"}, {"name", "P"}, {"description", ""}, {"folderName", "p"}};
  struct Case {
    json settings;
    std::string root;
    std::size_t projects;
    std::optional<std::string> default_id;
    bool compress;
  };
  const std::string def = default_root().string();
  // A relative or non-string root, the file system root and home itself give the default, while a
  // folder inside home is accepted. A project may also be an array in the order id, name,
  // description, folderName. The string "true" does not count as the boolean.
  const Case cases[] = {
      {{{"recordings_storage_root", "Recordings"}}, def, 0, std::nullopt, false},
      {{{"recordings_storage_root", 42}}, def, 0, std::nullopt, false},
      {{{"recordings_storage_root", "/srv/rec"}}, "/srv/rec", 0, std::nullopt, false},
      // Roots that would put every file of the user's in reach.
      {{{"recordings_storage_root", "/"}}, def, 0, std::nullopt, false},
      {{{"recordings_storage_root", home.root().string()}}, def, 0, std::nullopt, false},
      {{{"recordings_storage_root", (home.root() / "Recordings").string()}}, (home.root() / "Recordings").string(), 0,
       std::nullopt, false},
      // One entry without "folderName" empties the list, and with it the default.
      {{{"recording_projects", json::array({project, {{"id", "q"}, {"name", "Q"}}})},
        {"default_recording_project_id", "p"}},
       def, 0, std::nullopt, false},
      {{{"recording_projects", json::array({project})}, {"default_recording_project_id", "p"}}, def, 1, "p", false},
      {{{"recording_projects", json::array({project})}, {"default_recording_project_id", "P"}}, def, 1,
       std::nullopt, false},
      {{{"recording_projects", json::array({json::array({"p", "P", "", "p"})})}}, def, 1, std::nullopt, false},
      {{{"recording_projects", "p"}}, def, 0, std::nullopt, false},
      {{{"compress_local_audio", "true"}}, def, 0, std::nullopt, false},
      {{{"compress_local_audio", true}}, def, 0, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SettingsStores fresh;
    seed(c.settings);
    auto prefs = load_storage_preferences(fresh).value();
    EXPECT_EQ(prefs.storage_root, c.root) << c.settings;
    EXPECT_EQ(prefs.projects.size(), c.projects) << c.settings;
    EXPECT_EQ(prefs.default_project_id, c.default_id) << c.settings;
    EXPECT_EQ(prefs.compress_local_audio, c.compress) << c.settings;
  }
}

TEST_F(StoragePreferencesTest, SaveNormalisesProjectsAndKeepsOnlyAMatchingDefault) {
  test::TempDir elsewhere;
  const fs::path root = elsewhere / "Recordings";
  StoragePreferences prefs;
  prefs.storage_root = "  " + root.string() + " ";
  prefs.default_root = "ignored";
  // The empty id is filled with the slug client-calls and the padded id is trimmed to x. Both
  // folder names slug to client-calls, and that duplicate is accepted.
  prefs.projects = {{"", " Client Calls ", "  notes ", "Client Calls!"},
                    {" x ", "Other", "", "client calls"}};
  prefs.default_project_id = " client-calls";
  prefs.compress_local_audio = true;
  ASSERT_TRUE(save_storage_preferences(stores, prefs));

  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_FALSE(fs::exists(root / "client-calls"));  // project folders are made lazily
  const json disk = file_on_disk();
  EXPECT_EQ(disk["recordings_storage_root"], root.string());
  EXPECT_EQ(disk["recording_projects"],
            json::parse(R"([{"id":"client-calls","name":"Client Calls","description":"notes","folderName":"client-calls"},
                            {"id":"x","name":"Other","description":"","folderName":"client-calls"}])"));
  EXPECT_FALSE(disk.contains("default_recording_project_id"));  // " client-calls" is not trimmed
  EXPECT_EQ(disk["compress_local_audio"], true);

  // Matches the second project by its trimmed id, although prefs itself still holds " x ".
  prefs.default_project_id = "x";
  ASSERT_TRUE(save_storage_preferences(stores, prefs));
  auto loaded = load_storage_preferences(stores).value();
  EXPECT_EQ(loaded.default_project_id, "x");
  EXPECT_EQ(loaded.storage_root, root.string());
  EXPECT_EQ(loaded.default_root, default_root().string());
}

TEST_F(StoragePreferencesTest, BlankRootStoresAndCreatesTheDefaultRoot) {
  StoragePreferences prefs;
  // A tab counts as blank too. The resolved default is written out as a path, so the file does not
  // keep an empty value.
  prefs.storage_root = " \t ";
  ASSERT_TRUE(save_storage_preferences(stores, prefs));
  EXPECT_TRUE(fs::is_directory(default_root()));
  EXPECT_EQ(file_on_disk()["recordings_storage_root"], default_root().string());
}

TEST_F(StoragePreferencesTest, ValidationFailureLeavesEveryKeyUnchanged) {
  const json before = {{"recordings_storage_root", "/old"},
                       {"recording_projects", json::array()},
                       {"compress_local_audio", false},
                       {"other_key", 1}};
  test::TempDir elsewhere;
  const fs::path plain_file = elsewhere / "plain-file";
  ASSERT_TRUE(write_file_atomically(plain_file, "x"));
  struct Case {
    StoragePreferences prefs;
    std::string error;
    // True when the refusal comes after the root was prepared: the folder stays behind although no
    // key changes.
    bool root_created;
  };
  // The root is checked and created before the projects, so bad names are reported with the folder
  // already there. One blank name rejects the save even with a valid project ahead of it, and
  // "!!!" fails because its slug is empty. A path with more .. steps than folders resolves to "/",
  // and a trailing slash does not hide the home folder.
  const Case cases[] = {
      {{"D:Recordings", "", {}, std::nullopt, true}, "Storage path must be absolute", false},
      {{(elsewhere / "a").string(), "", {{"p", "Valid", "", "valid"}, {"q", "  ", "", "q"}}, std::nullopt, true},
       "Project name cannot be empty",
       true},
      {{(elsewhere / "b").string(), "", {{"p", "Name", "", "!!!"}}, std::nullopt, true},
       "Project folder name cannot be empty",
       true},
      {{plain_file.string(), "", {}, std::nullopt, true}, "Storage path is not a folder: " + plain_file.string(), false},
      {{"/", "", {}, std::nullopt, true}, "Storage path cannot be the root of the file system", false},
      {{(elsewhere / "..").string() + "/../../../../../../..", "", {}, std::nullopt, true},
       "Storage path cannot be the root of the file system",
       false},
      {{home.root().string() + "/", "", {}, std::nullopt, true},
       "Storage path cannot be your home folder or a folder that holds it; choose a folder inside it",
       false},
  };
  for (const auto& c : cases) {
    SettingsStores fresh;
    seed(before);
    auto saved = save_storage_preferences(fresh, c.prefs);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, c.error);
    EXPECT_EQ(file_on_disk(), before);
    // Opens the store that the save used: a key changed in memory but not saved would show here
    // and not in the file.
    EXPECT_EQ(fresh.open(*settings_file_path()).value()->entries(), before);
    if (c.root_created) {
      EXPECT_TRUE(fs::is_directory(c.prefs.storage_root)) << c.error;
    }
  }
}

TEST_F(StoragePreferencesTest, FailedWriteRollsTheKeysBackInMemory) {
  const json before = {{"recordings_storage_root", default_root().string()},
                       {"default_recording_project_id", "gone"},
                       {"unrelated", "x"}};
  seed(before);
  // Opened after the seed, through the same stores object that the save receives, so the writer
  // replaced below is the one the save will use.
  auto s = store();
  s->set_writer_for_testing([](auto&, auto) -> Result<void> { return fail("disk full"); });
  test::TempDir elsewhere;
  StoragePreferences prefs{elsewhere.path().string(), "", {{"p", "P", "", "p"}}, "p", true};
  auto saved = save_storage_preferences(stores, prefs);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "disk full");
  EXPECT_EQ(s->entries(), before);  // compress_local_audio and recording_projects removed again
  EXPECT_EQ(file_on_disk(), before);

  // A later successful save of another key does not carry the rejected values.
  s->set_writer_for_testing({});
  // Saving writes out the store's other entries too, so a rejected value left in memory would
  // reach the disk along with this unrelated key.
  s->set("unrelated", "y");
  ASSERT_TRUE(s->save());
  EXPECT_EQ(file_on_disk()["default_recording_project_id"], "gone");
  EXPECT_FALSE(file_on_disk().contains("recording_projects"));
}

TEST_F(StoragePreferencesTest, EnsureRootCreatesTheConfiguredRoot) {
  test::TempDir elsewhere;
  const fs::path root = elsewhere / "deep" / "rec";
  seed({{"recordings_storage_root", root.string()}});
  EXPECT_EQ(ensure_recordings_root(stores).value(), root);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(ensure_recordings_root(stores).value(), root);  // existing root is fine

  // A root stored before it became a file is refused where it is used.
  const fs::path file_root = elsewhere / "file-root";
  ASSERT_TRUE(write_file_atomically(file_root, "x"));
  // stores has already read the first root, so a new instance is needed to see the rewritten file.
  SettingsStores fresh;
  seed({{"recordings_storage_root", file_root.string()}});
  EXPECT_EQ(ensure_recordings_root(fresh).error().message, "Recordings root is not a folder: " + file_root.string());
}

TEST_F(StoragePreferencesTest, ResolveStorageRoot) {
  EXPECT_EQ(resolve_storage_root("").value(), default_root());
  // The blanks are trimmed before the check for an absolute path; with its leading space, " /srv/x
  // " would otherwise count as relative.
  EXPECT_EQ(resolve_storage_root(" /srv/x ").value(), fs::path("/srv/x"));
  EXPECT_EQ(resolve_storage_root("rel/x").error().message, "Storage path must be absolute");
  test::ScopedEnv env;
  env.unset("XDG_DATA_HOME");
  // With both variables gone there is nothing to derive the data folder from. Unsetting
  // XDG_DATA_HOME alone would leave the fallback under HOME.
  env.unset("HOME");
  EXPECT_TRUE(resolve_storage_root("  ").error().message.starts_with("Failed to get app data dir: "));
  // Loading fails outright instead of giving partial preferences, because the default root is part
  // of the result.
  EXPECT_TRUE(load_storage_preferences(stores).error().message.starts_with("Failed to get app data dir: "));
}

TEST(ParseStoragePreferencesArg, AcceptsBothFormsAndReportsTheFirstFailure) {
  // One project is positional, the other an object without description, which becomes an empty
  // string. The unknown key extra is ignored, and null for defaultProjectId means none.
  const auto ok = parse_storage_preferences_arg(json::parse(
      R"({"storageRoot":"/r","defaultRoot":"/d","projects":[["i","n","d","f"],{"id":"j","name":"m","folderName":"g"}],
          "defaultProjectId":null,"compressLocalAudio":true,"extra":5})"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->projects, (std::vector<RecordingProject>{{"i", "n", "d", "f"}, {"j", "m", "", "g"}}));
  EXPECT_EQ(ok->default_project_id, std::nullopt);
  EXPECT_TRUE(ok->compress_local_audio);

  // The preferences may also come as an array of exactly five values, so four and six give
  // different errors. With storageRoot 1 and other fields missing, the wrong type is reported
  // ahead of the missing fields. defaultProjectId may be absent, as the missing field message
  // shows by naming compressLocalAudio instead. A description may be left out, yet null is
  // refused.
  const std::pair<std::string, std::string> failures[] = {
      {R"(["/r","/d",[],null])", "invalid length 4, expected struct StoragePreferences with 5 elements"},
      {R"("prefs")", "invalid type: string \"prefs\", expected struct StoragePreferences"},
      {R"(["/r","/d",[],null,false,1])", "invalid length 6, expected fewer elements in array"},
      {R"({"storageRoot":"/r","defaultRoot":"/d","projects":[]})", "missing field `compressLocalAudio`"},
      {R"({"storageRoot":1,"projects":[]})", "invalid type: integer `1`, expected a string"},
      {R"({"storageRoot":"/r","defaultRoot":"/d","projects":[["i","n","f"]],"compressLocalAudio":true})",
       "invalid length 3, expected struct RecordingProject with 4 elements"},
      {R"({"storageRoot":"/r","defaultRoot":"/d","projects":[{"id":"i","name":"n","description":null,"folderName":"f"}],"compressLocalAudio":true})",
       "invalid type: null, expected a string"},
      {R"({"storageRoot":"/r","defaultRoot":"/d","projects":[7],"compressLocalAudio":true})",
       "invalid type: integer `7`, expected struct RecordingProject"},
      {R"({"storageRoot":"/r","defaultRoot":"/d","projects":{},"compressLocalAudio":true})",
       "invalid type: map, expected a sequence"},
      {R"({"storageRoot":"/r","defaultRoot":"/d","projects":[],"compressLocalAudio":null})",
       "invalid type: null, expected a boolean"},
      {R"({"storageRoot":"/r","defaultRoot":"/d","projects":[],"compressLocalAudio":1.0})",
       "invalid type: floating point `1.0`, expected a boolean"},
  };
  for (const auto& [input, message] : failures) {
    auto parsed = parse_storage_preferences_arg(json::parse(input));
    ASSERT_FALSE(parsed) << input;
    EXPECT_EQ(parsed.error().message, message) << input;
  }
}

TEST_F(StoragePreferencesTest, EveryRootRecordingsWereKeptUnderStaysKnown) {
  test::TempDir elsewhere;
  const fs::path first = elsewhere / "first", second = elsewhere / "second";
  auto known = [&] {
    std::vector<std::string> out;
    for (const auto& r : known_recording_roots(stores)) out.push_back(r.string());
    return out;
  };
  EXPECT_EQ(known(), std::vector<std::string>{default_root().string()});
  auto save_root = [&](const fs::path& root) {
    StoragePreferences prefs;
    prefs.storage_root = root.string();
    ASSERT_TRUE(save_storage_preferences(stores, prefs));
  };
  // The default root was in use without ever being stored; moving away from it still adds it to
  // the earlier roots.
  save_root(first);
  EXPECT_EQ(known(), (std::vector<std::string>{first.string(), default_root().string()}));
  save_root(second);
  save_root(second);  // an unchanged root adds nothing
  // The current root comes first and the default second. The default is also on the stored list
  // checked below, but is not repeated here.
  EXPECT_EQ(known(), (std::vector<std::string>{second.string(), default_root().string(), first.string()}));
  // The stored list has the root left most recently in front. Two plain strings in braces make a
  // JSON array here, not an object.
  EXPECT_EQ(file_on_disk()["previous_recordings_storage_roots"],
            (json{first.string(), default_root().string()}));
  // Back to the first: it leaves the earlier roots, the second joins them.
  save_root(first);
  EXPECT_EQ(known(), (std::vector<std::string>{first.string(), default_root().string(), second.string()}));
  // The list keeps the newest roots only.
  for (std::size_t i = 0; i < kPreviousRecordingsRootsLimit + 5; ++i) save_root(elsewhere / std::to_string(i));
  // Each save in the loop retires the root before it. If the limit were 20, the 25 saves would
  // retire 25 roots on top of the older ones, so the list has to drop entries to stay at 20.
  EXPECT_EQ(file_on_disk()["previous_recordings_storage_roots"].size(), kPreviousRecordingsRootsLimit);
}

}  // namespace
}  // namespace ql::recordings
