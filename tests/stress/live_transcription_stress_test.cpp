// Stream clients and the local transcription server on the multi-threaded
// runtime: audio pushed from capture-like threads, several connections at
// once sharing the server's sequence counter, inference on its own pool.

#include <algorithm>
#include <numeric>
#include <thread>

#include "stress_support.hpp"
#include "transcription/asr_stream_client.hpp"
#include "transcription/transcription_server.hpp"

namespace ql::stress {
namespace {

TEST_F(StressTest, LiveStreamsThroughTheLocalServerEndWithUniqueSequences) {
  transcription::TranscriptionServerConfig config;
  config.port = 0;
  config.max_connections = 8;
  auto engine = std::make_shared<transcription::ScriptedSpeechEngine>(
      transcription::ScriptedSpeechScript{.latency = std::chrono::milliseconds(1)});
  config.engine = engine;
  config.find_model = []() -> std::optional<std::filesystem::path> { return "/proc/self/exe"; };
  transcription::TranscriptionServer server(rt, std::move(config));
  ASSERT_TRUE(server.start());

  EventBus bus;
  std::mutex mutex;
  std::vector<std::uint64_t> sequences;
  bus.listen("transcript", [&](const std::string&, const EventBus::Payload& p) {
    std::lock_guard lock(mutex);
    if (p.contains("sequence")) sequences.push_back(p["sequence"].get<std::uint64_t>());
  });

  constexpr int kClients = 4;
  for (int round = 0; round < 5; ++round) {
    std::vector<JoinHandle<void>> clients;
    std::vector<std::thread> feeders;
    for (int c = 0; c < kClients; ++c) {
      auto [mic_tx, mic_rx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
      auto [spk_tx, spk_rx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
      transcription::AsrStreamOptions o;
      o.url = server.transcribe_url();
      o.headers.add(transcription::kTranscriptionSecretHeader, server.secret());
      o.session_id = fmt::format("recording_stress_{}_{}", round, c);
      auto body = [this, &bus, o = std::move(o), m = std::move(mic_rx), s = std::move(spk_rx)]() mutable -> Task<void> {
        co_await transcription::run_asr_stream(bus, clock, std::move(o), std::move(m), std::move(s));
      };
      clients.push_back(spawn(rt.executor(), std::move(body)));
      const auto pause = jitter(300);
      feeders.emplace_back([mic = std::move(mic_tx), spk = std::move(spk_tx), pause]() mutable {
        for (int i = 0; i < 100; ++i) {
          (void)mic.try_send(audio::AudioBlock(960, 0.2f));
          (void)spk.try_send(audio::AudioBlock(960, 0.1f));
          if (i % 10 == 0) std::this_thread::sleep_for(pause);
        }
      });
    }
    for (auto& f : feeders) f.join();
    for (auto& h : clients) {
      auto out = rt.block_on(h.join_until(clock, clock.now() + kHangLimit), kHangLimit + 5s);
      ASSERT_EQ(out.status, JoinStatus::Completed) << "round " << round;
    }
  }
  // The server's side of each connection winds down after its client has
  // ended: let every one finish before the server and the runtime go away.
  for (int i = 0; i < 1000 && server.active_connections() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.active_connections(), 0u);
  server.stop();

  // How many transcripts a stream yields follows the timing: a stream whose
  // two sides reach the client apart sends each side alone, and a whole 4 s
  // chunk of one side is cut while streaming, where the speech gate skips
  // this steady tone, leaving nothing for the end of the stream. What holds
  // on any machine: every text the engine produced reached a client once,
  // numbered 1..N by the shared counter with no gap and no repeat.
  std::lock_guard lock(mutex);
  const std::size_t produced = engine->calls().size();
  ASSERT_GT(produced, 0u);
  std::vector<std::uint64_t> expected(produced);
  std::iota(expected.begin(), expected.end(), 1u);
  std::ranges::sort(sequences);
  EXPECT_EQ(sequences, expected);
}

}  // namespace
}  // namespace ql::stress
