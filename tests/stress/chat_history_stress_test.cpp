// Appends to one recording's chat history from many tasks at once: each
// append reads, changes and rewrites the whole file, so without the file's
// lock two of them would read the same old file and one message would be
// lost.

#include <set>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "stress_support.hpp"
#include "summaries/chat_history_file.hpp"
#include "support/real_app.hpp"
#include "support/post_processing_services.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

TEST(ChatHistoryStressTest, ConcurrentAppendsKeepEveryMessage) {
  test::RealApp real(RuntimeOptions{4, 2, nullptr});
  test::TempDir library;
  db::test::seed_library(library.path());
  auto opened = real.runtime->block_on(db::open_database_in(*real.runtime, library.path()), kHangLimit);
  ASSERT_TRUE(opened) << opened.error().message;
  real.state.manage(std::make_shared<db::Database>(std::move(*opened)));
  const auto services = test::summaries_services(real.app);

  constexpr int kAppends = 50;
  auto all = [&]() -> Task<std::vector<Result<void>>> {
    std::vector<JoinHandle<Result<void>>> running;
    for (int i = 0; i < kAppends; ++i)
      running.push_back(spawn(real.runtime->executor(),
                              summaries::append_chat_message(services, "chat-rec", "user", std::to_string(i))));
    std::vector<Result<void>> out;
    for (auto& r : running) out.push_back(co_await r.join());
    co_return out;
  };
  const auto results = real.runtime->block_on(all(), kHangLimit);
  for (const auto& r : results) EXPECT_TRUE(r) << r.error().message;

  auto history = real.runtime->block_on(summaries::load_chat_history_file(services, "chat-rec"), kHangLimit);
  ASSERT_TRUE(history) << history.error().message;
  ASSERT_EQ(history->messages.size(), static_cast<std::size_t>(kAppends));
  std::set<std::string> contents;
  for (const auto& m : history->messages) {
    contents.insert(m.content);
    EXPECT_TRUE(m.timestamp.ends_with("+00:00")) << m.timestamp;
  }
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kAppends));
  real.state.clear();
}

}  // namespace
}  // namespace ql::stress
