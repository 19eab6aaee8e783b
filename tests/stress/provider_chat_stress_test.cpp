// The provider chat legs run at once on the multi-threaded runtime with the
// real clock: they share the provider HTTP client, the key store (read on
// the blocking pool, changed from another thread meanwhile) and the event
// bus, and each must still get its own whole answer or a clean failure.

#include <atomic>
#include <thread>

#include "cloud/http_clients.hpp"
#include "providers/anthropic.hpp"
#include "providers/groq.hpp"
#include "providers/openai.hpp"
#include "stress_support.hpp"
#include "support/net/fake_providers.hpp"
#include "support/provider_services.hpp"
#include "support/real_app.hpp"
#include "support/sim_api_keys.hpp"

namespace ql::stress {
namespace {

using providers::CloudProvider;
using test::FakeProviderApis;
using test::ProviderRoute;
using F = FakeProviderApis;

TEST(ProviderChatStress, ConcurrentLegsEachGetTheirWholeAnswerWhileAKeyComesAndGoes) {
  test::RealApp world(RuntimeOptions{.workers = 4, .blocking_threads = 4});
  test::SimApiKeys keys{world.state, world.runtime->clock_ptr()};
  keys.set(CloudProvider::OpenAi, "sk-open");
  keys.set(CloudProvider::Anthropic, "sk-ant-1");
  keys.set(CloudProvider::Groq, "gsk");
  FakeProviderApis fake;
  // Eighteen TLS handshakes at once under ThreadSanitizer on a loaded
  // machine can take longer than the provider client's connect limit; the
  // race under test is not about that limit, so it is lifted here.
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(
      net::TlsTrust{{fake.ca().cert_pem()}}, [](const net::HttpClientOptions& options) {
        auto patient = options;
        patient.timeouts.connect = std::chrono::seconds(120);
        return net::HttpClient(patient);
      })};
  const auto services = test::provider_services(world.app);

  std::vector<std::string> openai_records, anthropic_records;
  std::string answer;
  for (int i = 0; i < 8; ++i) {
    const auto piece = "p" + std::to_string(i) + " ";
    answer += piece;
    openai_records.push_back(F::openai_piece(piece));
    anthropic_records.push_back(F::anthropic_text(piece));
  }
  fake.on(ProviderRoute::OpenAiChat, F::stream(F::sse(openai_records), {.every = 23}));
  fake.on(ProviderRoute::GroqChat, F::stream(F::sse(openai_records), {.every = 31}));
  fake.on(ProviderRoute::AnthropicMessages, F::stream(F::anthropic_sse(anthropic_records), {.every = 29}));

  std::atomic<int> tokens{0}, completes{0};
  world.events.listen("stress-token", [&](const std::string&, const EventBus::Payload&) { ++tokens; });
  world.events.listen("llm-complete", [&](const std::string&, const EventBus::Payload&) { ++completes; });

  // Groq's key is taken away and put back while its legs run.
  std::atomic<bool> done{false};
  std::thread churn([&] {
    for (bool present = false; !done; present = !present) {
      keys.set(CloudProvider::Groq, present ? std::optional<std::string>("gsk") : std::nullopt);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  constexpr int kCalls = 18;
  std::vector<JoinHandle<Result<std::string>>> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.push_back(spawn(world.runtime->executor(), [&services, i]() -> Task<Result<std::string>> {
      switch (i % 3) {
        case 0:
          co_return co_await providers::router_stream_openai(services, "prompt", "stress-token", 64);
        case 1:
          co_return co_await providers::router_stream_anthropic(services, "prompt", "stress-token", 64);
        default:
          co_return co_await providers::router_stream_groq(services, std::nullopt, "prompt", "stress-token", 64);
      }
    }));
  int whole = 0;
  for (int i = 0; i < kCalls; ++i) {
    const auto got = world.runtime->block_on(calls[i].join(), kHangLimit);
    if (got) {
      EXPECT_EQ(*got, answer) << i;
      ++whole;
    } else {
      // Only Groq's legs may miss their key, before or after the first look.
      EXPECT_EQ(i % 3, 2) << got.error().message;
      EXPECT_TRUE(got.error().message == "No Groq API key configured. Add your key in Settings \u2192 AI & Models." ||
                  got.error().message == "No API key configured")
          << got.error().message;
    }
  }
  done = true;
  churn.join();
  EXPECT_GE(whole, 2 * kCalls / 3);
  EXPECT_EQ(completes.load(), whole);
  EXPECT_EQ(tokens.load(), whole * 8);
}

}  // namespace
}  // namespace ql::stress
