// Finished dictations raced on the real clock: several finalize pipelines at
// once over one library (each on the workers and the blocking pool), the
// snippet sequence taken from several threads, and the transcript filter's
// shared patterns used from several threads.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/event_bus.hpp"
#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "dictation/clip_dispatch.hpp"
#include "dictation/finalize_pipeline.hpp"
#include "dictation/snippet_files.hpp"
#include "stress_support.hpp"
#include "support/dictation_services.hpp"
#include "support/real_app.hpp"
#include "support/temp_dir.hpp"
#include "transcription/dictation_filter.hpp"

namespace ql::dictation {
namespace {

using namespace std::chrono_literals;

class EchoEngines final : public DictationClipEngines {
 public:
  Task<Result<std::string>> transcribe(DictationServices, DictationSttBackend, std::span<const float> samples,
                                       std::optional<std::filesystem::path>) override {
    co_return "[Music] heard " + std::to_string(samples.size()) + " samples";
  }
};

TEST(DictationFinalizeStressTest, ConcurrentDictationsEachGetOneSnippetAndOneAnnouncement) {
  test::RealApp real(RuntimeOptions{4, 2, nullptr});
  test::TempDir library;
  db::test::seed_library(library.path());
  auto opened = real.runtime->block_on(db::open_database_in(*real.runtime, library.path()), stress::kHangLimit);
  ASSERT_TRUE(opened) << opened.error().message;
  auto database = std::make_shared<db::Database>(std::move(*opened));
  real.state.manage(database);
  auto services = test::dictation_services(real.app);
  services.clip_engines = std::make_shared<EchoEngines>();
  EventRecorder recorded(real.events);

  constexpr int kDictations = 12;
  std::vector<std::string> ids;
  for (int i = 0; i < kDictations; ++i) {
    const std::string id = next_snippet_id(std::chrono::system_clock::now());
    ids.push_back(id);
    std::vector<float> samples(1600 * (i + 1));
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = k % 2 ? 0.2f : -0.2f;
    FinalizeDictationInput input{database,
                                 std::move(samples),
                                 16000,
                                 static_cast<std::uint64_t>(i + 1),
                                 real.home.app_data() / "recordings" / id,
                                 id,
                                 std::nullopt,
                                 std::nullopt};
    spawn_detached(real.runtime->executor(), finalize_dictation_stream(services, std::move(input)), "finalize");
  }
  const auto give_up = std::chrono::steady_clock::now() + stress::kHangLimit;
  while (recorded.count("snippets-updated") < kDictations && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(2ms);
  ASSERT_EQ(recorded.count("snippets-updated"), static_cast<std::size_t>(kDictations));
  EXPECT_EQ(recorded.count("dictation-session-finalized"), static_cast<std::size_t>(kDictations));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  for (int i = 0; i < kDictations; ++i) {
    auto row = real.runtime->block_on(db::get_recording(*database, ids[i]), stress::kHangLimit);
    ASSERT_TRUE(row && *row) << ids[i];
    EXPECT_EQ((**row).transcript, "heard " + std::to_string(1600 * (i + 1)) + " samples");
    EXPECT_TRUE((**row).audio_path.has_value());
  }
  real.state.clear();
}

TEST(DictationFinalizeStressTest, TheSnippetSequenceNeverRepeatsWithinOneTurn) {
  set_snippet_sequence_for_test(0);
  constexpr int kThreads = 4;
  constexpr int kEach = 2500;
  std::vector<std::vector<std::uint32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(next_snippet_sequence());
    });
  for (auto& thread : threads) thread.join();
  std::set<std::uint32_t> all;
  for (const auto& list : taken) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.rbegin(), 9999u);
}

TEST(DictationFinalizeStressTest, TheFilterPatternsAreSharedAcrossThreads) {
  const std::vector<float> speech(3200, 0.1f);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < stress::kRounds; ++i) {
        if (transcription::filter_dictation_transcript("\x1b[1m[Music]\x1b[0m hi (laughs] there", speech, 16000) !=
            "hi there")
          ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace ql::dictation
