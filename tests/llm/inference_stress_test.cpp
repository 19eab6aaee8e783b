// Runs at once on the multi-threaded runtime with the real clock: each run's
// threads (prompt writer, output reader, error collector) and the model slot
// changing under them.

#include <thread>

#include "llm/inference.hpp"
#include "llm_fixture.hpp"
#include "support/real_app.hpp"

namespace ql::llm::test {
namespace {

TEST(LlmRunnerStress, ConcurrentRunsWhileTheSlotChanges) {
  ::ql::test::RealApp world(RuntimeOptions{.workers = 2, .blocking_threads = 6});
  FakeRunner runner;
  const auto llm = ::ql::test::llm_services(world.app);
  ::ql::test::use_runner_folder(llm, runner.dir());
  runner.script({FakeRunner::out("one "), FakeRunner::sleep_ms(5), FakeRunner::out("two "), FakeRunner::err("noise"),
                 FakeRunner::out("three")});
  const fs::path model = world.home.app_data() / "model.gguf";
  write_bytes(model, "GGUF");
  ASSERT_TRUE(set_llm_model_path(llm, model));

  constexpr int kRuns = 6;
  std::atomic<int> answered{0}, unloaded{0}, pieces{0};
  world.events.listen("stress-token", [&](const std::string&, const EventBus::Payload&) { ++pieces; });
  std::atomic<bool> done{false};
  std::thread slot_churn([&] {
    // The slot changes while runs copy it: each run sees a path or none.
    while (!done) {
      clear_llm_model_path(*llm.model_slot);
      (void)set_llm_model_path(llm, model);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> callers;
  for (int i = 0; i < kRuns; ++i)
    callers.emplace_back([&, i] {
      const auto answer = world.runtime->block_on([&]() -> Task<Result<std::string>> {
        co_return co_await run_blocking(
            *world.runtime, [&] { return run_llama_run(llm, std::string(1000 * (i + 1), 'p'), 64, "stress-token"); });
      });
      if (answer) {
        EXPECT_EQ(*answer, "one two three");
        ++answered;
      } else {
        EXPECT_EQ(answer.error().message, "No LLM model loaded!");
        ++unloaded;
      }
    });
  for (auto& c : callers) c.join();
  done = true;
  slot_churn.join();
  EXPECT_EQ(answered + unloaded, kRuns);
  EXPECT_GE(pieces, answered);
}

}  // namespace
}  // namespace ql::llm::test
