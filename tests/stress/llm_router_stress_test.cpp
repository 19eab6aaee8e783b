// Streamed chats, streamed summaries and one-shot completions run at once
// on the multi-threaded runtime with the real clock: they read the settings
// store, probe and list the local Ollama server and read its streamed
// replies (cut into small pieces) side by side, and each must get its own
// whole answer, with one "llm-complete" per streamed call.

#include <atomic>

#include "app/settings_values.hpp"
#include "llm/ollama.hpp"
#include "llm/router.hpp"
#include "stress_support.hpp"
#include "support/llm_services.hpp"
#include "support/net/fake_ollama.hpp"
#include "support/provider_services.hpp"
#include "support/real_app.hpp"

namespace ql::stress {
namespace {

using test::FakeOllama;

TEST(LlmRouterStress, ConcurrentCallsEachGetTheirWholeAnswer) {
  test::RealApp world(RuntimeOptions{.workers = 4, .blocking_threads = 4});
  FakeOllama ollama;
  ollama.set_models({FakeOllama::model("llama3.2")});
  std::vector<std::string> lines;
  std::string answer;
  for (int i = 0; i < 8; ++i) {
    const auto piece = "p" + std::to_string(i) + " ";
    answer += piece;
    lines.push_back(FakeOllama::chunk(piece, false));
  }
  lines.push_back(FakeOllama::chunk("", true));
  ollama.on_generate(FakeOllama::stream(lines, {.every = 37}));
  test::managed_provider_services(world.app);  // with no key store: OpenAI has no key
  const auto services = test::llm_services(world.app);
  test::use_ollama(services, ollama.base_url());
  // Chats fall back from OpenAI (no key) to Ollama; summaries run on it.
  ASSERT_TRUE(app::write_settings_value(world.app.settings, "llm_backend", "openai"));
  ASSERT_TRUE(app::write_settings_value(world.app.settings, "summarization_backend", "ollama"));

  std::atomic<int> tokens{0}, completes{0}, fallbacks{0};
  world.events.listen("stress-token", [&](const std::string&, const EventBus::Payload&) { ++tokens; });
  world.events.listen("llm-token", [&](const std::string&, const EventBus::Payload&) { ++tokens; });
  world.events.listen("llm-complete", [&](const std::string&, const EventBus::Payload&) { ++completes; });
  world.events.listen("llm-fallback", [&](const std::string&, const EventBus::Payload&) { ++fallbacks; });

  constexpr int kCalls = 18;
  std::vector<JoinHandle<Result<std::string>>> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.push_back(spawn(world.runtime->executor(), [&services, i]() -> Task<Result<std::string>> {
      switch (i % 3) {
        case 0:
          co_return co_await llm::chat_with_fallback(services, "<|begin_of_text|>ask", "stress-token", 64);
        case 1:
          co_return co_await llm::summarize_with_fallback(services, "<|begin_of_text|>sum", 64);
        default:
          co_return co_await llm::complete_with_summarization_backend(services, "<|begin_of_text|>title", 64);
      }
    }));
  for (int i = 0; i < kCalls; ++i) {
    const auto got = world.runtime->block_on(calls[i].join(), kHangLimit);
    ASSERT_TRUE(got) << i << ": " << got.error().message;
    EXPECT_EQ(*got, answer) << i;
  }
  constexpr int kStreamed = 2 * kCalls / 3;
  EXPECT_EQ(completes.load(), kStreamed);
  EXPECT_EQ(tokens.load(), kStreamed * 8);
  EXPECT_EQ(fallbacks.load(), kCalls / 3);
}

}  // namespace
}  // namespace ql::stress
