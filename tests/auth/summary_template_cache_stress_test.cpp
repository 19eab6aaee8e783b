// The offline copy of a scope written and read from many threads at once,
// as parallel template commands do: the rename makes every read see one
// whole copy (never a part of one), and no temporary file is left behind.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "auth/summary_template_scope.hpp"
#include "support/temp_dir.hpp"

namespace ql::auth {
namespace {

namespace fs = std::filesystem;

TEST(SummaryTemplateCacheStress, ConcurrentWritesAndReadsSeeOnlyWholeCopies) {
  ql::test::TempDir dir;
  const cloud::CloudWorkspaceContext context{"org-1", std::nullopt, std::nullopt};
  const cloud::WorkspaceRequestContext signed_in{"token", "org-1", cloud::QuilloryEnvironment::Production};
  const auto scope = summary_template_cache_scope(context, std::string("user-1"), std::nullopt, "");
  ASSERT_TRUE(scope);
  constexpr int kWriters = 4;
  constexpr int kWrites = 40;
  constexpr int kReaders = 2;

  std::atomic<int> bad_reads{0};
  std::atomic<int> warnings{0};
  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        cloud::QuillorySummaryTemplateSnapshot snapshot;
        snapshot.revision = fmt::format("w{}-{}", w, i);
        // Large enough that a torn copy could not still parse.
        for (int t = 0; t < 20; ++t) snapshot.templates.push_back({fmt::format("t{}", t), std::string(200, 'n')});
        auto reply = write_summary_template_cache(Result<fs::path>(dir.path()), signed_in, scope, snapshot,
                                                  std::chrono::system_clock::now());
        if (reply.warning) ++warnings;
      }
    });
  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&] {
      while (writing.load()) {
        auto copy = read_summary_template_cache(Result<fs::path>(dir.path()), context, *scope, true, "offline");
        if (!copy) continue;
        if (!copy->snapshot || copy->snapshot->templates.size() != 20 || !copy->snapshot->revision.starts_with("w"))
          ++bad_reads;
      }
    });
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  writing = false;
  for (auto& t : threads)
    if (t.joinable()) t.join();

  EXPECT_EQ(warnings.load(), 0);
  EXPECT_EQ(bad_reads.load(), 0);
  const auto last = read_summary_template_cache(Result<fs::path>(dir.path()), context, *scope, true, "offline");
  ASSERT_TRUE(last && last->snapshot);
  EXPECT_EQ(last->snapshot->templates.size(), 20u);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{scope->cache_scope + ".json"}));
}

}  // namespace
}  // namespace ql::auth
