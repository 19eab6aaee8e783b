/*
 * Checks the list of Whisper models offered for download, the model suggested for a language
 * setting, and the search that picks a model file on disk. The search tests fill a models folder
 * with tiny files, set the active model and the import manifest through a ModelManager, and
 * compare the path found and the lines logged. The search tries the active choice, then preferred
 * names, then other installed files, then imported models, and ends at the first hit. The last
 * test covers the looser question of whether a local engine can be offered.
 */
#include "models/whisper_catalogue.hpp"

#include "json/codec.hpp"
#include "models/model_manager.hpp"
#include "models_fixture.hpp"
#include "support/log_capture.hpp"

namespace ql::models::test {
namespace {

// The order is fixed because entries are addressed by position, here and in the checks below.
TEST(WhisperCatalogue, SevenEntriesInTheirFixedOrderWithHubAddresses) {
  const auto c = whisper_model_catalogue();
  ASSERT_EQ(c.size(), 7u);
  std::vector<std::string> files;
  for (const auto& m : c) files.push_back(m.file_name);
  EXPECT_EQ(files, (std::vector<std::string>{"ggml-distil-small.en.bin", "ggml-medium-32-2.en.bin",
                                             "ggml-distil-large-v3.bin", "ggml-tiny.bin", "ggml-base.bin",
                                             "ggml-small.bin", "ggml-medium.bin"}));
  // The keys come out in a set order that is not alphabetical, so the text is compared whole.
  EXPECT_EQ(json::write(c[0]),
            R"j({"name":"Distil Small (English)","file_name":"ggml-distil-small.en.bin","url":"https://huggingface.co/distil-whisper/distil-small.en/resolve/main/ggml-distil-small.en.bin","size_mb":336,"description":"2x faster than Small, great accuracy (recommended for English)"})j");
  EXPECT_EQ(c[2].url, "https://huggingface.co/distil-whisper/distil-large-v3-ggml/resolve/main/ggml-distil-large-v3.bin");
  EXPECT_EQ(c[4].url, "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");
  EXPECT_EQ(c[6].size_mb, 1534u);
  // Replacing the host and the account changes only the front of the address; the repository and
  // file parts stay. This is how downloads can be pointed at a loopback server.
  WhisperModelHosts local{"http://127.0.0.1:9", "me"};
  EXPECT_EQ(whisper_model_catalogue(local)[3].url, "http://127.0.0.1:9/me/whisper.cpp/resolve/main/ggml-tiny.bin");
}

// The setting is neither trimmed, case-folded nor cut at its region: "EN", "en-US" and " en" get
// the large multilingual model, just as an empty or absent setting does.
TEST(WhisperCatalogue, TheSuggestedDownloadFollowsTheLanguageSettingExactly) {
  struct Case {
    std::optional<std::string> language;
    const char* file;
  };
  // English-only only where the model list shows English-only models: for
  // English set exactly.
  for (const auto& c : {Case{std::nullopt, "ggml-distil-large-v3.bin"}, Case{"", "ggml-distil-large-v3.bin"},
                        Case{"auto", "ggml-distil-large-v3.bin"}, Case{"en", "ggml-distil-small.en.bin"},
                        Case{"de", "ggml-distil-large-v3.bin"}, Case{"en-US", "ggml-distil-large-v3.bin"},
                        Case{"EN", "ggml-distil-large-v3.bin"}, Case{" en", "ggml-distil-large-v3.bin"}})
    EXPECT_EQ(recommended_whisper_model(c.language).file_name, c.file) << c.language.value_or("<none>");
  // The name, file and size in the message come from the entry passed in, so the text follows the
  // suggestion.
  EXPECT_EQ(missing_whisper_model_message(recommended_whisper_model(std::string("en"))),
            "No Whisper model is installed. Download Distil Small (English) (ggml-distil-small.en.bin, 336 MB) in "
            "Settings → AI & Models.");
}

// Each test starts without models. The manager and the search work on the same recorder_app, so a
// choice saved through one is seen by the other.
class FindWhisperModelTest : public ModelsTest {
 protected:
  // Ten bytes will do, because the search goes by name and does not judge the size.
  void install(const std::string& name) { make_file(models_dir() / name, 10); }
  // Takes the manager out of the result without checking it, so creation must have succeeded.
  ModelManager manager() { return std::move(*ModelManager::create(recorder_app)); }
};

// ggml-base.bin wins although the distilled model was installed first and stands first in the
// catalogue: the search has an order of preference of its own.
TEST_F(FindWhisperModelTest, ThePreferredListDecidesWhateverTheFolderOrder) {
  install("ggml-distil-small.en.bin");
  install("zz-other.bin");
  install("ggml-base.bin");
  ql::test::LogCapture log;
  EXPECT_EQ(find_whisper_model(recorder_app), models_dir() / "ggml-base.bin");
  EXPECT_TRUE(log.contains("Searching for Whisper models"));
  EXPECT_TRUE(log.contains("Found preferred Whisper model"));
}

TEST_F(FindWhisperModelTest, AnActiveModelThatResolvesWinsAndOneThatDoesNotIsSkipped) {
  install("ggml-tiny.bin");
  install("ggml-small.bin");
  auto m = manager();
  ASSERT_TRUE(m.set_active_model("ggml-small.bin"));
  {
    // The capture has its own block, so the lines of this search do not mix with those of the next
    // one.
    ql::test::LogCapture log;
    EXPECT_EQ(find_whisper_model(recorder_app), models_dir() / "ggml-small.bin");
    EXPECT_TRUE(log.contains("Using active Whisper model override: ggml-small.bin at " +
                             (models_dir() / "ggml-small.bin").string()));
    // An active model that resolves ends the search before the folder is looked at.
    EXPECT_FALSE(log.contains("Searching for Whisper models"));
  }
  // A model that is not installed can still be set active; the search then logs a warning and goes
  // on as if none were set.
  ASSERT_TRUE(m.set_active_model("ggml-medium.bin"));
  ql::test::LogCapture log;
  EXPECT_EQ(find_whisper_model(recorder_app), models_dir() / "ggml-small.bin");  // preferred order: small before tiny
  EXPECT_TRUE(log.contains("Active Whisper model override not found: ggml-medium.bin"));
  EXPECT_EQ(m.get_active_model(), "ggml-medium.bin");  // not cleared
}

TEST_F(FindWhisperModelTest, EachStepOfTheSearchInTurn) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    bool with_import;
    std::optional<std::string> found;  // relative to the models folder, or "import"
    const char* line;
  };
  // Each case removes what the step before it would have found, so the next step has to answer. In
  // the second, notes.txt is passed over because only .bin files count.
  const Case cases[] = {
      {"an English-only name outside the catalogue", {"ggml-tiny.en.bin"}, false, "ggml-tiny.en.bin",
       "Found preferred Whisper model"},
      {"any other installed file", {"my-model.bin", "notes.txt"}, false, "my-model.bin", "Found installed Whisper model"},
      {"an imported model", {}, true, "import", "Found imported Whisper model"},
      {"nothing", {}, false, std::nullopt,
       "No Whisper models found. Please download a model from Settings → AI & Models."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file imported in the third case lies outside this folder and stays on disk, yet the
    // fourth case must find nothing.
    fs::remove_all(models_dir());
    for (const auto& n : c.installed) install(n);
    auto m = manager();
    const fs::path imported_file = home.root() / "elsewhere.bin";
    if (c.with_import) {
      make_file(imported_file, 10);
      // The first entry points to a file that does not exist, so the search must skip it and take
      // the second. The log line still says 2, since it counts entries and not files.
      ASSERT_TRUE(m.save_imported_manifest(
          {{"missing", "m", "gone.bin", (home.root() / "gone.bin").string(), false, 1, "t", false},
           {"here", "h", "elsewhere.bin", imported_file.string(), false, 1, "t", false}}));
    }
    ql::test::LogCapture log;
    auto found = find_whisper_model(recorder_app);
    if (!c.found) {
      EXPECT_FALSE(found);
    } else if (*c.found == "import") {
      EXPECT_EQ(found, imported_file);
      EXPECT_TRUE(log.contains("Found 2 imported models"));
    } else {
      EXPECT_EQ(found, models_dir() / *c.found);
    }
    EXPECT_TRUE(log.contains(c.line));
  }
}

TEST_F(FindWhisperModelTest, AFolderNamedLikeAModelIsFoundButAMissingImportedActiveModelIsNot) {
  // Only the name is looked at, so a directory ending in .bin counts as an installed model.
  fs::create_directories(models_dir() / "x.bin");
  auto m = manager();
  ASSERT_TRUE(m.save_imported_manifest({{"gone", "g", "g.bin", (home.root() / "g.bin").string(), false, 1, "t", false}}));
  // The active choice names an import as "imported:" followed by the id in its manifest entry.
  // Here that file is missing, so the search falls through to the folder.
  ASSERT_TRUE(m.set_active_model("imported:gone"));
  ql::test::LogCapture log;
  EXPECT_EQ(find_whisper_model(recorder_app), models_dir() / "x.bin");
  EXPECT_TRUE(log.contains("Active Whisper model override not found: imported:gone"));
  EXPECT_TRUE(log.contains("Found 1 installed Whisper model(s)"));
}

TEST_F(FindWhisperModelTest, ALocalEngineIsOfferedWhenAFileIsInstalledOrTheActiveChoiceResolves) {
  EXPECT_FALSE(resolve_local_transcription_model(recorder_app));
  auto m = manager();
  // An imported active model resolves from the manifest, file or not.
  ASSERT_TRUE(m.save_imported_manifest({{"gone", "g", "g.bin", (home.root() / "g.bin").string(), false, 1, "t", false}}));
  ASSERT_TRUE(m.set_active_model("imported:gone"));
  // This check is looser than find_whisper_model, which rejects the same missing import in the
  // test above.
  EXPECT_EQ(resolve_local_transcription_model(recorder_app), "whisper");
  ASSERT_TRUE(m.set_active_model(std::nullopt));
  // The manifest entry is still there, but with no active choice and no installed file it does not
  // make the engine available.
  EXPECT_FALSE(resolve_local_transcription_model(recorder_app));
  install("anything.bin");
  EXPECT_EQ(resolve_local_transcription_model(recorder_app), "whisper");
}

}  // namespace
}  // namespace ql::models::test
