/*
 * Exercises ModelManager against real files under a temporary home. Its state lives on disk: one
 * text file names the active model and a JSON manifest lists the imported ones. The tests write or
 * damage these files directly and then ask the manager about them, or call the manager and read
 * the files back. The manager is created before such writes because its creation makes the models
 * folder, which a plain ofstream would not. An identifier of the form "imported:" plus a manifest
 * id ties the two files together, so removing an import can also clear the active choice.
 */
#include "models/model_manager.hpp"

#include <algorithm>

#include "models_fixture.hpp"
#include "support/log_capture.hpp"

namespace ql::models::test {
namespace {

class ModelManagerTest : public ModelsTest {
 protected:
  // Moves the manager out of the Result that create returns. The error text is streamed only when
  // the expectation fails, so error() is not touched on success.
  ModelManager manager() {
    auto m = ModelManager::create(recorder_app);
    EXPECT_TRUE(m) << m.error().message;
    return std::move(*m);
  }

  // Builds a manifest record without touching the disk. The file name is taken from the path, the
  // size is a fixed 1, and the last field, exists, is false even when the file is there, so a true
  // value seen later must come from the manager's own check.
  ImportedWhisperModel imported(std::string id, fs::path path, bool copy = false) {
    return {std::move(id), "name", path.filename().string(), path.string(), copy, 1, "2024-05-01T09:30:00+00:00",
            false};
  }
};

// The log capture starts before the manager is created, because the lines it looks for are written
// during construction.
TEST_F(ModelManagerTest, AFreshInstallationCreatesTheFolderAndHasNothingInstalled) {
  ql::test::LogCapture log;
  ASSERT_FALSE(fs::exists(models_dir()));
  auto m = manager();
  EXPECT_TRUE(fs::is_directory(models_dir()));
  EXPECT_EQ(m.models_dir(), models_dir());
  EXPECT_TRUE(log.contains("ModelManager initialized:"));
  EXPECT_TRUE(log.contains("  Models dir: " + models_dir().string()));
  EXPECT_TRUE(log.contains("Creating models directory: " + models_dir().string()));
  EXPECT_TRUE(m.list_installed_model_files().empty());
  EXPECT_FALSE(m.get_active_model());
  EXPECT_TRUE(m.list_imported_models().empty());
}

// Listing goes by the name alone, matches the suffix case-sensitively and does not descend: the
// folder x.bin counts, while model.BIN, the partial download and the copy inside custom do not.
TEST_F(ModelManagerTest, OnlyNamesEndingInBinAreInstalledFoldersIncluded) {
  auto m = manager();
  make_file(models_dir() / "notes.txt");
  fs::create_directories(models_dir() / "x.bin");
  make_file(models_dir() / "model.BIN");
  make_file(models_dir() / "ggml-tiny.bin.download");
  make_file(models_dir() / "custom" / "abcd1234_copy.bin");
  EXPECT_EQ(m.list_installed_model_files(), std::vector<std::string>{"x.bin"});
  EXPECT_TRUE(m.is_model_file_installed("x.bin"));
  EXPECT_TRUE(m.is_model_file_installed("custom"));  // any entry of that name
  // From the models folder this path leads back to the folder itself, which exists, so a bare
  // existence check would answer true.
  EXPECT_FALSE(m.is_model_file_installed("../models"));
}

TEST_F(ModelManagerTest, TheActiveModelIsTheTrimmedFileAndIsWrittenUnchanged) {
  auto m = manager();
  struct Case {
    std::string content;
    std::optional<std::string> active;
  };
  for (const auto& c : {Case{"  \n", std::nullopt}, Case{" ggml-base.bin\n", "ggml-base.bin"}, Case{"", std::nullopt},
                        Case{"imported:abc", "imported:abc"}}) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the manager reads it.
    std::ofstream(models_dir() / kActiveModelFile, std::ios::trunc) << c.content;
    EXPECT_EQ(m.get_active_model(), c.active) << c.content;
  }
  ASSERT_TRUE(m.set_active_model("ggml-small.bin"));
  EXPECT_EQ(read_text(models_dir() / kActiveModelFile), "ggml-small.bin");
  // Choosing no model removes the file instead of leaving an empty one.
  ASSERT_TRUE(m.set_active_model(std::nullopt));
  EXPECT_FALSE(fs::exists(models_dir() / kActiveModelFile));
  EXPECT_TRUE(m.set_active_model(std::nullopt));  // nothing to remove: still fine
}

TEST_F(ModelManagerTest, IdentifiersResolveToFilesInTheFolderOrToImportedPaths) {
  auto m = manager();
  make_file(models_dir() / "ggml-base.bin");
  // A file whose name equals the prefix without its colon, to show that the colon is what marks an
  // imported identifier.
  make_file(models_dir() / "imported");
  make_file(home.root() / "outside.bin");
  const fs::path moved = home.root() / "moved-away.bin";  // never created
  ASSERT_TRUE(m.save_imported_manifest({imported("id-1", moved)}));
  struct Case {
    std::string identifier;
    std::optional<fs::path> path;
  };
  // The refused identifiers point at things that exist, so refusal can't be mistaken for absence.
  // Three steps up from home/data/com.quillory.recorder/models is home, where outside.bin lies.
  // The path through custom would end at a file inside the folder and is refused all the same. The
  // length 15 keeps the NUL and the x after the 13 characters of ggml-base.bin; cut at the NUL,
  // the name would match a real file.
  const Case cases[] = {
      {"ggml-base.bin", models_dir() / "ggml-base.bin"},
      {"ggml-small.bin", std::nullopt},
      {"imported:id-1", moved},  // the stored path, whether or not a file is there
      {"imported:nope", std::nullopt},
      {"imported:", std::nullopt},
      {"imported", models_dir() / "imported"},  // without the colon: a plain name
      // Identifiers that would leave the folder never resolve.
      {"../../../outside.bin", std::nullopt},
      {(home.root() / "outside.bin").string(), std::nullopt},
      {"custom/../ggml-base.bin", std::nullopt},
      {"..", std::nullopt},
      {std::string("ggml-base.bin\0x", 15), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(m.resolve_model_path(c.identifier), c.path) << c.identifier;
}

TEST_F(ModelManagerTest, TheManifestIsWrittenIndentedInDeclarationOrderAndExistsIsRecomputed) {
  auto m = manager();
  make_file(home.root() / "here.bin");
  ASSERT_TRUE(m.save_imported_manifest({imported("a", home.root() / "here.bin"), imported("b", home.root() / "gone.bin")}));
  const auto text = read_text(models_dir() / kImportedManifestFile);
  EXPECT_TRUE(text.starts_with("{\n  \"models\": [\n    {\n      \"id\": \"a\",\n      \"name\": \"name\",\n")) << text;
  const std::vector<std::string> keys = {"\"id\"", "\"name\"", "\"fileName\"", "\"path\"", "\"isCopy\"",
                                         "\"sizeMb\"", "\"importedAt\"", "\"exists\""};
  // Each search starts where the previous key was found, so a key that comes only earlier in the
  // text is not accepted.
  std::size_t at = 0;
  for (const auto& k : keys) {
    const auto found = text.find(k, at);
    ASSERT_NE(found, std::string::npos) << k;
    at = found;
  }
  auto listed = m.list_imported_models();
  ASSERT_EQ(listed.size(), 2u);
  // Both records were saved with exists false; only here.bin is on disk, so only its flag turns
  // true.
  EXPECT_TRUE(listed[0].exists);
  EXPECT_FALSE(listed[1].exists);
  EXPECT_EQ(read_text(models_dir() / kImportedManifestFile), text);  // listing does not rewrite it
  EXPECT_EQ(m.find_imported_model_path("b"), home.root() / "gone.bin");
}

// The second entry lacks importedAt. That drops the whole manifest, so the complete entry "a" no
// longer resolves either.
TEST_F(ModelManagerTest, AManifestWithOneIncompleteEntryReadsAsEmpty) {
  auto m = manager();
  std::ofstream(models_dir() / kImportedManifestFile)
      << R"({"models":[{"id":"a","name":"n","fileName":"f.bin","path":"/p","isCopy":false,"sizeMb":1,"importedAt":"t"},)"
      << R"({"id":"b","name":"n","fileName":"f.bin","path":"/p","isCopy":false,"sizeMb":1}]})";
  EXPECT_TRUE(m.read_imported_manifest().empty());
  EXPECT_FALSE(m.resolve_model_path("imported:a"));
  // An empty file, text that isn't JSON, an array at the top level and a models value that isn't a
  // list: each reads as no imports, not as an error.
  for (const char* junk : {"", "not json", "[]", R"({"models":7})"}) {
    std::ofstream(models_dir() / kImportedManifestFile, std::ios::trunc) << junk;
    EXPECT_TRUE(m.read_imported_manifest().empty()) << junk;
  }
}

TEST_F(ModelManagerTest, ASaveAfterAnUnreadableManifestKeepsTheOldFileAside) {
  auto m = manager();
  std::ofstream(models_dir() / kImportedManifestFile) << "{ damaged";
  // The callback edits the list read from the manifest. The damaged file reads as empty, so the
  // saved manifest holds just the new entry.
  ASSERT_TRUE(m.update_imported_manifest([&](std::vector<ImportedWhisperModel>& models) -> Result<void> {
    models.push_back(imported("new", home.root() / "x.bin"));
    return {};
  }));
  EXPECT_EQ(m.read_imported_manifest().size(), 1u);
  std::vector<std::string> aside;
  // The name set aside has a varying tail, so the search goes by prefix and expects exactly one
  // such file, with its old bytes intact.
  for (const auto& e : fs::directory_iterator(models_dir()))
    if (e.path().filename().string().starts_with("imported_models.json.damaged-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), "{ damaged");
}

TEST_F(ModelManagerTest, RemovingAnImportDeletesOnlyCopiesAndClearsTheActiveChoice) {
  auto m = manager();
  make_file(models_dir() / "custom" / "11111111_a.bin", 10);
  make_file(home.root() / "referenced.bin", 10);
  // Both files exist; the copy flag alone decides whether removal deletes the file or just the
  // record.
  ASSERT_TRUE(m.save_imported_manifest({imported("copy", models_dir() / "custom" / "11111111_a.bin", true),
                                        imported("ref", home.root() / "referenced.bin", false)}));
  ASSERT_TRUE(m.set_active_model("imported:copy"));
  ql::test::LogCapture log;
  ASSERT_TRUE(m.remove_imported_model("copy"));
  EXPECT_FALSE(fs::exists(models_dir() / "custom" / "11111111_a.bin"));
  EXPECT_FALSE(m.get_active_model());
  EXPECT_TRUE(log.contains("Deleted copied model file: " + (models_dir() / "custom" / "11111111_a.bin").string()));
  EXPECT_TRUE(log.contains("Removed imported model from manifest: copy"));

  // The active model here is not the one being removed, so the choice must survive.
  ASSERT_TRUE(m.set_active_model("ggml-base.bin"));
  ASSERT_TRUE(m.remove_imported_model("ref"));
  EXPECT_TRUE(fs::exists(home.root() / "referenced.bin"));
  EXPECT_EQ(m.get_active_model(), "ggml-base.bin");
  EXPECT_TRUE(m.read_imported_manifest().empty());

  auto missing = m.remove_imported_model("ref");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Imported model not found: ref");
}

// Only an id with exactly one slash gets its own folder, with the slash turned into "--";
// otherwise the hub folder itself is returned. Since the slash is replaced, "../.." becomes the
// single name models--..--.. and can't climb, and "/" gives two empty halves, models----. A NUL in
// the id also falls back to the hub folder.
TEST_F(ModelManagerTest, CTranslate2FoldersFollowTheHubLayout) {
  auto m = manager();
  const fs::path hub = models_dir() / "ct2" / "hf" / "hub";
  EXPECT_EQ(m.ct2_cache_dir(), models_dir() / "ct2" / "hf");
  struct Case {
    const char* id;
    fs::path dir;
  };
  for (const auto& c : {Case{"a/b", hub / "models--a--b"}, Case{"Systran/faster-whisper-small", hub / "models--Systran--faster-whisper-small"},
                        Case{"plain", hub}, Case{"a/b/c", hub}, Case{"../..", hub / "models--..--.."}, Case{"/", hub / "models----"}})
    EXPECT_EQ(m.ct2_model_dir(c.id), c.dir) << c.id;
  EXPECT_EQ(m.ct2_model_dir(std::string("a\0/b", 4)), hub);
}

TEST_F(ModelManagerTest, AFolderThatCannotBeCreatedFailsTheConstruction) {
  // A regular file can't hold a subfolder, so creating models beneath it fails, and create must
  // report that as an error result.
  make_file(home.app_data(), 0);  // a file where the data folder should be
  auto m = ModelManager::create(recorder_app);
  ASSERT_FALSE(m);
  EXPECT_FALSE(m.error().message.empty());
}

}  // namespace
}  // namespace ql::models::test
