// Local summary templates saved and deleted from several threads at once,
// as overlapping save_template and delete_template calls do on the blocking
// pool, while a reader keeps loading the file.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recordings/local_template_store.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

TEST(LocalTemplatesStressTest, OverlappingChangesAreAllKeptAndReadersSeeWholeFiles) {
  ql::test::TempDir dir;
  const auto file = local_templates_path(dir.path()).value();
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 25;
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (!load_local_templates(file)) bad_reads.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        const std::string id = std::to_string(w) + ":" + std::to_string(i);
        EXPECT_TRUE(save_template(file, Template{id, "T", "notes", "", {}, false}));
        // Every other one is taken back at once.
        if (i % 2 == 1) EXPECT_TRUE(delete_template(file, id));
      }
    });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();

  EXPECT_EQ(bad_reads.load(), 0);
  std::set<std::string> kept;
  const auto stored = load_local_templates(file).value();
  for (const auto& t : stored) kept.insert(t.id);
  std::set<std::string> expected;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kPerWriter; i += 2) expected.insert(std::to_string(w) + ":" + std::to_string(i));
  EXPECT_EQ(kept, expected);
}

}  // namespace
}  // namespace ql::recordings
