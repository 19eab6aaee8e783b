// The snippet cleaner on the multi-threaded runtime with the real clock:
// prewarm starts raced from runtime workers and plain threads must run one
// prewarm at a time and never lose the end of one (a flag left set would
// stop every later prewarm), and clean-ups running at once must each get
// their own model reply back.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_values.hpp"
#include "dictation/snippet_cleaner.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "llm/ollama.hpp"
#include "stress_support.hpp"
#include "support/dictation_services.hpp"
#include "support/llm_services.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_ollama.hpp"
#include "support/real_app.hpp"

namespace ql::stress {
namespace {

using ::ql::test::FakeOllama;

class SnippetCleanerStress : public ::testing::Test {
 protected:
  SnippetCleanerStress() {
    ollama.set_models({FakeOllama::model("llama3.2")});
    ::ql::test::use_ollama(*llm, ollama.base_url());
    EXPECT_TRUE(app::write_settings_value(world.app.settings, "snippet_cleaner_backend", "ollama"));
  }
  // Polls (real time) until `done` holds; false at the hang limit.
  template <class Pred>
  static bool wait_until(Pred done) {
    const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  ::ql::test::LogCapture logs;
  FakeOllama ollama;
  test::RealApp world{RuntimeOptions{.workers = 4, .blocking_threads = 4}};
  const std::shared_ptr<llm::LlmServices> llm = ::ql::test::managed_llm_services(world.app);
  const dictation::DictationServices services = test::dictation_services(world.app);
};

TEST_F(SnippetCleanerStress, RacedPrewarmStartsRunOneAtATimeAndEachEnds) {
  ollama.on_generate(FakeOllama::stream({FakeOllama::chunk("ok", true)}));
  constexpr int kRounds = 12;
  constexpr int kStarters = 12;
  std::atomic<int> started{0};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<JoinHandle<void>> tasks;
    std::vector<std::thread> threads;
    for (int i = 0; i < kStarters; ++i) {
      auto start = [this, &started] {
        if (dictation::start_snippet_cleaner_prewarm(services)) ++started;
      };
      if (i % 2 == 0) {
        tasks.push_back(spawn(world.runtime->executor(), [start]() -> Task<void> {
          start();
          co_return;
        }));
      } else {
        threads.emplace_back(start);
      }
    }
    for (auto& t : threads) t.join();
    for (auto& t : tasks) world.runtime->block_on(t.join(), kHangLimit);
    // Every prewarm that started ends (and says so) before the next round.
    const int expected = started.load();
    ASSERT_TRUE(wait_until([&] {
      return logs.lines_with("[Dictation][Timing] prewarm took=").size() == static_cast<std::size_t>(expected);
    })) << "round " << round;
    // Its end cleared the flag: a start right now runs a new prewarm.
    ASSERT_TRUE(wait_until([&] {
      if (!dictation::start_snippet_cleaner_prewarm(services)) return false;
      ++started;
      return true;
    })) << "round "
        << round;
    ASSERT_TRUE(wait_until([&] {
      return logs.lines_with("[Dictation][Timing] prewarm took=").size() == static_cast<std::size_t>(started.load());
    }));
  }
  // One generation per prewarm that ran, never one per start.
  EXPECT_EQ(ollama.requests_to("POST", "/api/generate").size(), static_cast<std::size_t>(started.load()));
  EXPECT_LT(started.load(), kRounds * (kStarters + 1));
}

TEST_F(SnippetCleanerStress, CleanupsRunningAtOnceEachUseTheModelsReply) {
  ollama.on_generate(FakeOllama::stream({FakeOllama::chunk("Let's meet", false), FakeOllama::chunk(" at noon.", true)}));
  constexpr int kCalls = 8;
  std::vector<JoinHandle<Result<std::string>>> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.push_back(spawn(world.runtime->executor(), [this]() -> Task<Result<std::string>> {
      co_return co_await dictation::clean_dictation_text(services, "lets meet at noon", std::nullopt, std::nullopt,
                                                         std::nullopt);
    }));
  for (int i = 0; i < kCalls; ++i) {
    const auto cleaned = world.runtime->block_on(calls[i].join(), kHangLimit);
    ASSERT_TRUE(cleaned) << cleaned.error().message;
    EXPECT_EQ(*cleaned, "Let's meet at noon.") << i;
  }
  EXPECT_EQ(ollama.requests_to("POST", "/api/generate").size(), static_cast<std::size_t>(kCalls));
}

}  // namespace
}  // namespace ql::stress
