// The local model folder: the user's choice, the files present, and which
// one the runner gets.

#include "llm_fixture.hpp"

#include "llm/local_models.hpp"

namespace ql::llm::test {
namespace {

// Runs the model manager against real files in a temporary home: a test drops small files into the
// model folder or writes the active-choice file by hand, then checks what the manager reads,
// resolves, lists or deletes. One manager serves a whole test while the files change beneath it,
// so its answers have to follow the disk at each call rather than a list taken at creation. The
// catalogue test at the end needs no folder.
class LocalModelsTest : public LlmTest {
 protected:
  LlmModelManager manager() {
    auto m = LlmModelManager::create();
    EXPECT_TRUE(m);
    return *m;
  }
  void file(const std::string& name) { write_bytes(llm_dir() / name, "GGUF"); }
};

TEST_F(LocalModelsTest, ResolutionPrefersTheChoiceThenTheListThenAnyFile) {
  auto m = manager();
  EXPECT_EQ(m.dir(), llm_dir());
  EXPECT_EQ(m.resolve_llm_model_path(), std::nullopt);
  file("custom.GGUF");
  file("notes.txt");
  // The ending is matched with its case: "custom.GGUF" does not count as a model, and
  // "custom.gguf" does.
  EXPECT_EQ(m.resolve_llm_model_path(), std::nullopt);
  file("custom.gguf");
  EXPECT_EQ(m.resolve_llm_model_path(), llm_dir() / "custom.gguf");
  file("Llama-3.2-1B-Instruct-Q8_0.gguf");
  file("Mistral-7B-Instruct-v0.3-Q4_K_M.gguf");
  // Mistral wins although Llama comes before it by name and both other files were there first, so
  // neither decides.
  EXPECT_EQ(m.resolve_llm_model_path(), llm_dir() / "Mistral-7B-Instruct-v0.3-Q4_K_M.gguf");
  // The choice, read trimmed.
  write_bytes(llm_dir() / kActiveLlmFile, " Llama-3.2-1B-Instruct-Q8_0.gguf\r\n");
  EXPECT_EQ(m.read_active_llm_model(), "Llama-3.2-1B-Instruct-Q8_0.gguf");
  EXPECT_EQ(m.resolve_llm_model_path(), llm_dir() / "Llama-3.2-1B-Instruct-Q8_0.gguf");
  // A choice whose file is gone is passed over, and kept.
  write_bytes(llm_dir() / kActiveLlmFile, "gone.gguf");
  EXPECT_EQ(m.resolve_llm_model_path(), llm_dir() / "Mistral-7B-Instruct-v0.3-Q4_K_M.gguf");
  EXPECT_EQ(read_bytes(llm_dir() / kActiveLlmFile), "gone.gguf");
  // White space only is no choice.
  write_bytes(llm_dir() / kActiveLlmFile, " \n\t");
  EXPECT_EQ(m.read_active_llm_model(), std::nullopt);
}

TEST_F(LocalModelsTest, AChoiceThatIsNoPlainNameNeverLeavesTheFolder) {
  auto m = manager();
  // A real file, so that an empty result is not simply a missing target.
  write_bytes(home.root() / "outside.gguf", "GGUF");
  for (const std::string hand_edited : {"../../../../outside.gguf", "/etc/passwd", "..", "a/b.gguf"}) {
    write_bytes(llm_dir() / kActiveLlmFile, hand_edited);
    EXPECT_EQ(m.read_active_llm_model(), std::nullopt) << hand_edited;
    // The folder holds no model of its own here; with one present, a rejected choice would fall
    // through to it.
    EXPECT_EQ(m.resolve_llm_model_path(), std::nullopt) << hand_edited;
  }
  write_bytes(llm_dir() / kActiveLlmFile, "\xFF\xFE.gguf");  // not UTF-8
  EXPECT_EQ(m.read_active_llm_model(), std::nullopt);
}

TEST_F(LocalModelsTest, ListingAndDeleting) {
  auto m = manager();
  file("a.gguf");
  file("b.gguf.downloading");
  file("C.GGUF");
  fs::create_directories(llm_dir() / "folder.gguf");
  auto listed = m.list_installed_llm_files();
  // Directory iteration has no set order.
  std::sort(listed.begin(), listed.end());
  // Only the name's ending counts, so a folder called "folder.gguf" is listed too.
  EXPECT_EQ(listed, (std::vector<std::string>{"a.gguf", "folder.gguf"}));
  EXPECT_TRUE(m.is_model_file_installed("folder.gguf"));
  EXPECT_FALSE(m.is_model_file_installed("../models"));

  // Deleting what is not there succeeds but logs nothing.
  EXPECT_TRUE(m.delete_llm_model_file("missing.gguf"));
  EXPECT_EQ(count_logged("Deleted LLM model: missing.gguf"), 0);
  EXPECT_TRUE(m.delete_llm_model_file("a.gguf"));
  EXPECT_FALSE(fs::exists(llm_dir() / "a.gguf"));
  EXPECT_EQ(count_logged("Deleted LLM model: a.gguf"), 1);
  // Since a missing file counts as success, these failures come from the names themselves.
  EXPECT_FALSE(m.delete_llm_model_file("../settings.json"));
  EXPECT_FALSE(m.delete_llm_model_file(""));

  // No "x.gguf" exists: a choice is stored without checking for its file.
  EXPECT_TRUE(m.write_active_llm_model("x.gguf"));
  EXPECT_EQ(read_bytes(llm_dir() / kActiveLlmFile), "x.gguf");
  EXPECT_TRUE(m.write_active_llm_model(std::nullopt));
  EXPECT_FALSE(fs::exists(llm_dir() / kActiveLlmFile));
  // Clearing twice is fine.
  EXPECT_TRUE(m.write_active_llm_model(std::nullopt));
}

TEST(LlmCatalog, FiveModelsInOrder) {
  const auto catalogue = list_llm_model_catalog();
  // Stops the test here on a wrong size, before the indexing below could run past the end.
  ASSERT_EQ(catalogue.size(), 5u);
  EXPECT_EQ(catalogue[0].file_name, "Llama-3.2-3B-Instruct-Q4_K_M.gguf");
  EXPECT_EQ(catalogue[0].url,
            "https://huggingface.co/bartowski/Llama-3.2-3B-Instruct-GGUF/resolve/main/Llama-3.2-3B-Instruct-Q4_K_M.gguf");
  EXPECT_EQ(catalogue[3].name, "Mistral 7B v0.3");
  EXPECT_EQ(catalogue[3].context_length, 32768u);
  EXPECT_EQ(catalogue[4].file_name, "tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf");
  EXPECT_EQ(catalogue[4].size_mb, 669u);
  EXPECT_EQ(catalogue[4].parameters, "1.1B");
}

}  // namespace
}  // namespace ql::llm::test
