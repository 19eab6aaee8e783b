// The Notion export defaults raced from many threads: loads, saves and
// removals never tear the file (every load gives a whole record or a known
// error), and a credential store failing under several threads at once is
// given up once, with one warning.

#include <atomic>
#include <thread>
#include <vector>

#include "notion/notion_config.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "stress_support.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

using Op = platform::SimCredentialStore::Op;

TEST(NotionConfigStress, RacingLoadsSavesAndRemovalsKeepWholeRecords) {
  test::TempDir dir;
  auto credentials = std::make_shared<platform::SimCredentialStore>();
  notion::NotionConfigStore store({credentials, [&] { return std::optional(dir.path()); }});
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds / 3; ++i) {
        notion::NotionConfig config;
        config.default_connection_id = t * 1000 + i + 1;
        config.default_connection_name = "thread " + std::to_string(t);
        if (!store.persist(config)) ++torn;
        auto loaded = store.load();
        if (loaded && loaded->default_connection_id &&
            loaded->default_connection_name != "thread " + std::to_string((*loaded->default_connection_id - 1) / 1000))
          ++torn;
        if (!loaded) ++torn;
        if (t == 0 && i % 25 == 0 && !store.remove()) ++torn;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_FALSE(store.secure_storage_suppressed());
}

TEST(NotionConfigStress, AStoreFailingUnderManyThreadsIsGivenUpOnce) {
  test::LogCapture log;
  test::TempDir dir;
  auto credentials = std::make_shared<platform::SimCredentialStore>();
  credentials->fail(Op::Write, {platform::CredentialError::Kind::Failed, "locked"});
  notion::NotionConfigStore store({credentials, [&] { return std::optional(dir.path()); }});
  std::atomic<int> failed_saves{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        if (!store.persist(notion::NotionConfig{})) ++failed_saves;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failed_saves.load(), 0);
  EXPECT_TRUE(store.secure_storage_suppressed());
  EXPECT_EQ(log.lines_with("suppressing further access attempts").size(), 1u);
  EXPECT_TRUE(store.load());
}

}  // namespace
}  // namespace ql::stress
