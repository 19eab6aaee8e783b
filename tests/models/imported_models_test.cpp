/*
 * Exercises ModelManager's imports of outside model files against real files on disk. Each test
 * makes a source file of a chosen size, imports it by reference or as a copy, and reads the
 * manifest back to see what was recorded. A copy goes under the models folder's "custom"
 * directory, while a referenced import stores the path of the source. The last two tests share one
 * manager between threads, where a lost manifest update would show up as a missing id or a wrong
 * count.
 */
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "json/time.hpp"
#include "models/model_manager.hpp"
#include "models_fixture.hpp"
#include "support/log_capture.hpp"

namespace ql::models::test {
namespace {

class ImportedModelsTest : public ModelsTest {
 protected:
  ModelManager manager() { return std::move(*ModelManager::create(recorder_app)); }
  // Calling this again with the same name remakes the file at the new size, which lets the size
  // cases below reuse "m.bin".
  fs::path source(const std::string& name, std::uintmax_t bytes) {
    const fs::path p = home.root() / "downloads" / name;
    make_file(p, bytes);
    return p;
  }
};

TEST_F(ImportedModelsTest, SizeLimitsAreInclusiveOfAMillionAndTenBillionBytes) {
  auto m = manager();
  struct Case {
    std::uintmax_t bytes;
    std::optional<std::uint64_t> size_mb;
    const char* error;
  };
  // The cases sit one byte either side of both limits. Sizes are reported in decimal megabytes:
  // 10'000'000'000 bytes gives 10000, where dividing by 1024 twice would give 9536.
  const Case cases[] = {
      {999'999, std::nullopt, "File is too small to be a valid Whisper model"},
      {1'000'000, 1, ""},
      {10'000'000'000, 10000, ""},
      {10'000'000'001, std::nullopt, "File is too large (>10GB)"},
  };
  for (const auto& c : cases) {
    // Sparse files: referenced, never copied.
    auto r = m.import_model(source("m.bin", c.bytes).string(), false, std::nullopt);
    // An engaged size_mb also marks the case as one that must succeed.
    if (c.size_mb) {
      ASSERT_TRUE(r) << c.bytes << ": " << r.error().message;
      EXPECT_EQ(r->size_mb, *c.size_mb);
    } else {
      ASSERT_FALSE(r) << c.bytes;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // Two of the four cases are accepted, so this count also shows that a refused import records
  // nothing.
  EXPECT_EQ(m.read_imported_manifest().size(), 2u);
}

TEST_F(ImportedModelsTest, ACopyLandsInCustomUnderItsIdPrefixAndIsRecorded) {
  auto m = manager();
  const auto src = source("ggml-large-v3-turbo.bin", 1'000'000);
  ql::test::LogCapture log;
  auto r = m.import_model(src.string(), true, std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  // The 4 that opens the third group and the 8, 9, a or b that opens the fourth are the shape of a
  // version 4 UUID, here in lower case.
  EXPECT_TRUE(std::regex_match(r->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << r->id;
  // The prefix is the first group of the id. An id starting 1234abcd- gives
  // 1234abcd_ggml-large-v3-turbo.bin, so two copies of files with the same name normally get
  // different paths.
  const fs::path copy = models_dir() / "custom" / (r->id.substr(0, 8) + "_ggml-large-v3-turbo.bin");
  EXPECT_EQ(r->path, copy.string());
  EXPECT_EQ(fs::file_size(copy), 1'000'000u);
  // The display name loses "ggml-" and ".bin" and turns dashes into spaces; file_name keeps the
  // source's own name, without the id prefix.
  EXPECT_EQ(r->name, "large v3 turbo");
  EXPECT_EQ(r->file_name, "ggml-large-v3-turbo.bin");
  EXPECT_EQ(r->size_mb, 1u);
  EXPECT_TRUE(r->is_copy);
  EXPECT_TRUE(r->exists);
  // "+00:00", not "Z"; the manual clock's time has no fraction.
  EXPECT_EQ(r->imported_at, json::format_rfc3339(runtime->clock().system_now(), json::Fraction::automatic,
                                                 json::UtcOffset::plus_zero));
  EXPECT_TRUE(r->imported_at.ends_with("+00:00"));
  EXPECT_EQ(m.read_imported_manifest(), std::vector<ImportedWhisperModel>{*r});
  EXPECT_TRUE(log.contains("Imported Whisper model: large v3 turbo (copy=true)"));
  // Copies are not installed models.
  EXPECT_TRUE(m.list_installed_model_files().empty());
  EXPECT_EQ(m.resolve_model_path("imported:" + r->id), copy);
}

TEST_F(ImportedModelsTest, NamesPathsAndRefusals) {
  auto m = manager();
  struct Case {
    std::string file;
    std::optional<std::string> custom;
    std::string name;  // or the error
    bool ok;
  };
  // Underscores become spaces like dashes, and ".bin" is stripped repeatedly, so "x.bin.bin" gives
  // "x". A custom name is taken as given, even when blank or empty. The extension check is
  // case-sensitive.
  const Case cases[] = {
      {"ggml-medium_q5.bin", std::nullopt, "medium q5", true},
      {".bin", std::nullopt, "", true},
      {"x.bin.bin", std::nullopt, "x", true},
      {"ggml-base.bin", std::string("   "), "   ", true},
      {"ggml-base.bin", std::string(""), "", true},
      {"model.BIN", std::nullopt, "File must be a .bin Whisper model file", false},
      {"model.gguf", std::nullopt, "File must be a .bin Whisper model file", false},
  };
  for (const auto& c : cases) {
    // Two million bytes lies well within the size limits, so a refusal here can only come from the
    // name.
    auto r = m.import_model(source(c.file, 2'000'000).string(), false, c.custom);
    if (c.ok) {
      ASSERT_TRUE(r) << c.file << ": " << r.error().message;
      EXPECT_EQ(r->name, c.name) << c.file;
    } else {
      ASSERT_FALSE(r) << c.file;
      EXPECT_EQ(r.error().message, c.name);
    }
  }
  auto missing = m.import_model((home.root() / "nope.bin").string(), true, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Source file does not exist: " + (home.root() / "nope.bin").string());
  // The root exists, so this is not reported as a missing file, and it gets its own message rather
  // than the one about the extension.
  auto root = m.import_model("/", false, std::nullopt);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().message, "Invalid file path");
  // A FIFO named like a model is refused at once, copied or not: a read
  // would wait for a writer for ever.
  const auto fifo = home.root() / "pipe.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The five accepted cases above are already in the manifest, so the check compares against this
  // count and not against zero.
  const auto entries = m.read_imported_manifest().size();
  for (const bool copy : {true, false}) {
    auto piped = m.import_model(fifo.string(), copy, std::nullopt);
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error().message, "Could not read the model file: " + fifo.string() + " is not a regular file");
  }
  EXPECT_EQ(m.read_imported_manifest().size(), entries);
}

TEST_F(ImportedModelsTest, TheSameFileTwiceGivesTwoEntriesAndDeletingOneKeepsTheFile) {
  auto m = manager();
  const auto src = source("shared.bin", 1'500'000);
  auto a = m.import_model(src.string(), false, std::nullopt);
  auto b = m.import_model(src.string(), false, std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(a->path, b->path);
  // Both entries refer to one path. Removing a referenced import drops its entry only; the user's
  // file stays for the other entry.
  ASSERT_TRUE(m.remove_imported_model(a->id));
  EXPECT_TRUE(fs::exists(src));
  ASSERT_EQ(m.read_imported_manifest().size(), 1u);
  EXPECT_EQ(m.read_imported_manifest()[0].id, b->id);

  // A copy removed by hand: the entry still goes.
  auto c = m.import_model(src.string(), true, std::nullopt);
  ASSERT_TRUE(c);
  fs::remove(c->path);
  // The entry of b comes first and the copy was appended after it, hence index 1. The flag
  // reflects the disk at the time of listing, not at import.
  EXPECT_FALSE(m.list_imported_models()[1].exists);
  EXPECT_TRUE(m.remove_imported_model(c->id));
}

TEST_F(ImportedModelsTest, ACopyThatCannotBeMadeLeavesTheManifestAlone) {
  auto m = manager();
  make_file(models_dir() / "custom", 0);  // a file where the folder must go
  auto r = m.import_model(source("a.bin", 1'000'000).string(), true, std::nullopt);
  ASSERT_FALSE(r);
  // A failed copy must not leave an entry that points at a file never made.
  EXPECT_TRUE(m.read_imported_manifest().empty());
}

TEST_F(ImportedModelsTest, ConcurrentImportsAllLand) {
  auto m = manager();
  const auto src = source("concurrent.bin", 1'000'000);
  std::vector<std::thread> threads;
  // Each import has to add to the list already stored. If two threads worked from the same old
  // list, the later write would drop the other's entry and the count would fall below eight.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&m, &src] { EXPECT_TRUE(m.import_model(src.string(), false, std::nullopt)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(m.read_imported_manifest().size(), 8u);
}

// A fixture name of its own makes this a separate suite, which a test filter can select or leave
// out.
class ImportedModelsStress : public ModelsTest {};

TEST_F(ImportedModelsStress, ImportsAndRemovalsOnManyThreadsLoseNoEntry) {
  auto m = std::move(*ModelManager::create(recorder_app));
  const fs::path src = home.root() / "s.bin";
  make_file(src, 1'000'000);
  std::vector<std::thread> threads;
  // Guards kept only. It is taken after the manager calls, so those still overlap between threads.
  std::mutex ids_mutex;
  std::vector<std::string> kept;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 6; ++i) {
        // Even rounds copy and odd rounds refer to the source, so the eight threads make and
        // remove 24 copies between them.
        auto a = m.import_model(src.string(), i % 2 == 0, std::nullopt);
        auto b = m.import_model(src.string(), false, std::nullopt);
        // A failed ASSERT returns from this lambda only, which ends the one thread and not the
        // test.
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(m.remove_imported_model(a->id));
        std::lock_guard lock(ids_mutex);
        kept.push_back(b->id);
      }
    });
  }
  for (auto& t : threads) t.join();
  auto stored = m.read_imported_manifest();
  // Eight threads of six rounds keep one import each, 48 in all.
  ASSERT_EQ(stored.size(), kept.size());
  std::vector<std::string> ids;
  for (const auto& e : stored) ids.push_back(e.id);
  // Threads finish in no fixed order, so both lists are sorted before they are compared.
  std::sort(ids.begin(), ids.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(ids, kept);
  // Every copy of a removed import is gone with it.
  EXPECT_TRUE(fs::is_empty(models_dir() / "custom"));
}

}  // namespace
}  // namespace ql::models::test
