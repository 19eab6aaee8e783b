/*
 * Checks the summary templates that ship with the program and the JSON file that holds the user's
 * own. Saving and deleting both load the whole file, change the list and write it back, so a file
 * that cannot be loaded must stop them before anything is written. Each test works on a file in
 * its own temporary folder, and the last one kills a writer in a child process to show that the
 * old file survives.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

#include "core/fs_util.hpp"
#include "recordings/local_template_store.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;

// The one section and the icon are the same for every sample, so two samples differ only in the id
// and name that stored_ids shows.
Template sample(std::string id, std::string name) {
  return Template{std::move(id), std::move(name), "notes", "", {{"Summary", "Sum it up", true}}, false};
}

using ql::test::file_text;

class LocalTemplateStoreTest : public ::testing::Test {
 protected:
  // Asking for the path also creates the folder that holds the file, so a test can write to file()
  // directly without any preparation.
  fs::path file() { return local_templates_path(dir.path()).value(); }
  std::vector<std::string> stored_ids() {
    std::vector<std::string> ids;
    // The list is held in a variable because looping over value() of the temporary result could
    // leave the loop reading a destroyed object.
    const auto templates = load_local_templates(file()).value();
    for (const auto& t : templates) ids.push_back(t.id + "/" + t.name);
    return ids;
  }

  ql::test::TempDir dir;
};

TEST(BuiltinSummaryTemplates, FourFixedTemplatesInOrder) {
  const auto templates = builtin_summary_templates();
  ASSERT_EQ(templates.size(), 4u);
  std::vector<std::pair<std::string, std::size_t>> shape;
  for (const auto& t : templates) {
    EXPECT_TRUE(t.is_built_in) << t.id;
    shape.emplace_back(t.id, t.sections.size());
  }
  // Fixes the order as well as the section counts; the checks below rely on it when they index 0
  // and 3.
  EXPECT_EQ(shape, (std::vector<std::pair<std::string, std::size_t>>{
                       {"meeting-notes", 4}, {"standup", 3}, {"interview", 5}, {"one-on-one", 5}}));
  EXPECT_EQ(json::write(templates[3].sections[1]),
            R"({"title":"Progress & Wins","prompt":"Recent accomplishments and progress on goals","required":true})");
  EXPECT_EQ(templates[0].description, "Standard meeting summary with attendees, discussion points, and action items");
  EXPECT_EQ(templates[3].icon, "1:1");
}

TEST_F(LocalTemplateStoreTest, PathNeedsADataFolderAndCreatesItsOwn) {
  EXPECT_EQ(local_templates_path(std::nullopt).error().message, "Failed to get data directory");
  EXPECT_EQ(file(), dir / "com.quillory.recorder" / "templates.json");
  EXPECT_TRUE(fs::is_directory(dir / "com.quillory.recorder"));
  // A plain file where the data folder should be: no folder can be created beneath it, which
  // forces the error on any system.
  ASSERT_TRUE(write_file_atomically(dir / "blocker", "x"));
  auto blocked = local_templates_path(dir / "blocker");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("Failed to create data dir: ")) << blocked.error().message;
}

TEST_F(LocalTemplateStoreTest, SavedFileIsTwoSpaceIndentedInFieldOrder) {
  EXPECT_TRUE(load_local_templates(file()).value().empty());
  ASSERT_TRUE(save_template(file(), sample("weekly", "Weekly")));
  // Every string is empty and there are no sections. These members must still be written, as
  // loading requires all of them; the empty list appears as [].
  Template bare{"empty", "", "", "", {}, true};
  ASSERT_TRUE(save_template(file(), bare));
  EXPECT_EQ(file_text(file()), R"([
  {
    "id": "weekly",
    "name": "Weekly",
    "icon": "notes",
    "description": "",
    "sections": [
      {
        "title": "Summary",
        "prompt": "Sum it up",
        "required": true
      }
    ],
    "isBuiltIn": false
  },
  {
    "id": "empty",
    "name": "",
    "icon": "",
    "description": "",
    "sections": [],
    "isBuiltIn": true
  }
])");
}

TEST_F(LocalTemplateStoreTest, SaveReplacesTheFirstOfADuplicateIdAndDeleteRemovesEvery) {
  // The file is written directly because save_template cannot produce this state: saving "a" a
  // second time replaces the first one and does not add another.
  ASSERT_TRUE(write_file_atomically(file(), json::write(std::vector<Template>{
                                                sample("a", "first"), sample("b", "B"), sample("a", "second")})));
  ASSERT_TRUE(save_template(file(), sample("a", "replaced")));
  // Only the first "a" changes, and it keeps its place at the front. The later duplicate stays
  // until the deletion below removes both.
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"a/replaced", "b/B", "a/second"}));
  ASSERT_TRUE(save_template(file(), sample("meeting-notes", "Mine")));  // a built-in's id is stored as given
  ASSERT_TRUE(delete_template(file(), "a"));
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"b/B", "meeting-notes/Mine"}));
  ASSERT_TRUE(delete_template(file(), "standup"));  // removes nothing, still no error
  EXPECT_EQ(stored_ids().size(), 2u);
}

TEST_F(LocalTemplateStoreTest, DeleteWithoutAFileWritesAnEmptyArray) {
  ASSERT_TRUE(delete_template(file(), "nothing"));
  EXPECT_EQ(file_text(file()), "[]");
}

TEST_F(LocalTemplateStoreTest, UnreadableOrDamagedFilesStopChangesAndStayUntouched) {
  struct Case {
    std::string text;
    std::string error_start;
  };
  // An empty or blank file counts as damaged and not as an empty list; only a missing file loads
  // as empty. The byte 0xff cannot occur in UTF-8, so the last case already fails while reading,
  // before any parsing.
  const std::vector<Case> cases = {
      {R"([{"id":"a","name":"n","icon":"i","description":"d","sections":[]}])",
       "Failed to parse templates: missing field `isBuiltIn` at line 1 column"},
      {"", "Failed to parse templates: "},
      {"  \n ", "Failed to parse templates: "},
      {"[] x", "Failed to parse templates: "},
      {"[\"\xff\"]", "Failed to read templates: "},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomically(file(), c.text));
    auto loaded = load_local_templates(file());
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_TRUE(loaded.error().message.starts_with(c.error_start)) << loaded.error().message;
    // Both changes report the very error that loading gave, and the text is compared afterwards.
    // Treating the damaged file as empty would replace the user's templates with the new one.
    EXPECT_EQ(save_template(file(), sample("x", "X")).error().message, loaded.error().message);
    EXPECT_EQ(delete_template(file(), "a").error().message, loaded.error().message);
    EXPECT_EQ(file_text(file()), c.text);
  }
  // A folder in place of the file cannot be read.
  fs::remove(file());
  // The folder takes the file's own name, so the path exists but opening it for its text must
  // fail. This has to give an error and not the empty list of a missing file.
  fs::create_directory(file());
  auto folder = load_local_templates(file());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().message.starts_with("Failed to read templates: ")) << folder.error().message;
}

TEST_F(LocalTemplateStoreTest, ExtraKeysAreSkippedAndGoneAfterTheNextSave) {
  ASSERT_TRUE(write_file_atomically(
      file(), R"([{"id":"a","name":"n","icon":"i","description":"d","sections":[["t","p",false]],"isBuiltIn":false,
                  "colour":"red"}])"));
  // The section stored as an array loads like one stored as an object, and the unknown key does
  // not stop the load.
  EXPECT_EQ(load_local_templates(file()).value(),
            (std::vector<Template>{{"a", "n", "i", "d", {{"t", "p", false}}, false}}));
  ASSERT_TRUE(save_template(file(), sample("b", "B")));
  // Saving rewrites every template from its struct, which has no place for the unknown key, so
  // adding "b" also drops it from "a".
  EXPECT_EQ(file_text(file()).find("colour"), std::string::npos);
}

using LocalTemplateStoreDeathTest = LocalTemplateStoreTest;

// In the death test's child: files may not grow past 4 KiB, and a write
// beyond that kills the process as a crash or power cut would.
void save_with_file_size_limit(const fs::path& file, const Template& added) {
  // The default action ends the process. If the signal were ignored, the write would merely fail
  // with an error and the process would live on.
  std::signal(SIGXFSZ, SIG_DFL);
  const rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  (void)save_template(file, added);
  // Reached only when the limit did not kill the process; the exit code 0 then fails the test.
  // _Exit skips exit handlers and static destructors, which belong to the parent's run.
  std::_Exit(0);
}

// The writer is killed halfway through the new file: the old one stays
// whole and readable.
TEST_F(LocalTemplateStoreDeathTest, InterruptedWriteLeavesTheOldFileIntact) {
  ASSERT_TRUE(save_template(file(), sample("kept", "Kept")));
  const std::string before = file_text(file());
  // The name alone is 1,048,576 bytes, 256 times the limit of 4096, so the write is sure to be cut
  // short.
  Template huge = sample("huge", std::string(1 << 20, 'z'));
  // The statement runs in a child process, so neither the limit nor the signal touches the test
  // itself. The empty pattern accepts any error output.
  EXPECT_EXIT(save_with_file_size_limit(file(), huge), ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(file_text(file()), before);
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"kept/Kept"}));
}

}  // namespace
}  // namespace ql::recordings
