// Live transcription through the local transcription server on 127.0.0.1,
// with the scripted engine (answers "hello" at once), so the figures are
// the server's and the protocol's own cost:
//  - latency from sending the last audio frame of a 3-second stream to the
//    arrival of its final transcript (end of stream flush): median and p99;
//  - frames per second one connection sustains: 0.5 s JSON audio frames
//    (8000 samples each) sent back to back, until the server has read them
//    all (its close after the end of stream).
//  - frames per second the client builds (the JSON text of one frame).
// Reference: the recording client sends 2 frames per second, so the
// sustained rate divided by 2 is the headroom of one connection.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "transcription/asr_messages.hpp"
#include "transcription/transcription_server.hpp"

using namespace ql;
using namespace ql::transcription;
using SteadyClock = std::chrono::steady_clock;

namespace {

std::vector<float> bench_audio(std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.07));
  return s;
}

Task<net::NetResult<net::WebSocket>> bench_connect(TranscriptionServer& server) {
  auto ex = co_await boost::asio::this_coro::executor;
  net::WsConnectOptions o;
  o.url = server.transcribe_url();
  o.headers.add(kTranscriptionSecretHeader, server.secret());
  co_return co_await net::connect_websocket(ex, std::move(o));
}

// One stream of `frames` frames; returns the last-frame-to-transcript time.
Task<std::chrono::nanoseconds> bench_one_stream(TranscriptionServer& server, int frames) {
  auto ws = co_await bench_connect(server);
  if (!ws) throw std::runtime_error(ws.error().message);
  (void)co_await ws->receive();  // greeting
  (void)co_await ws->send(net::WsMessage::text(build_asr_start_message(std::string("recording_bench"))));
  const auto audio = bench_audio(8000);
  SteadyClock::time_point last_frame;
  for (int i = 0; i < frames; ++i) {
    auto msg = build_asr_audio_message(audio, "mic", static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(i) * 8000,
                                       std::string("recording_bench"));
    last_frame = SteadyClock::now();
    (void)co_await ws->send(net::WsMessage::text(std::move(msg)));
  }
  (void)co_await ws->send(net::WsMessage::text(build_asr_eos_message(std::string("recording_bench"))));
  for (;;) {
    auto ev = co_await ws->receive();
    if (!ev || !std::holds_alternative<net::WsMessage>(*ev)) throw std::runtime_error("no transcript");
    if (std::get<net::WsMessage>(*ev).data.find("\"sequence\"") != std::string::npos) break;
  }
  auto took = SteadyClock::now() - last_frame;
  for (;;) {  // read on to the close
    auto ev = co_await ws->receive();
    if (!ev || std::holds_alternative<net::WsClose>(*ev)) break;
  }
  co_return took;
}

// Sends `frames` frames back to back and waits for the server's close.
Task<double> bench_frames_per_second(TranscriptionServer& server, int frames) {
  auto ws = co_await bench_connect(server);
  if (!ws) throw std::runtime_error(ws.error().message);
  (void)co_await ws->receive();
  const auto audio = bench_audio(8000);
  std::vector<std::string> messages;
  for (int i = 0; i < 64; ++i)
    messages.push_back(build_asr_audio_message(audio, "speaker", static_cast<std::uint64_t>(i),
                                               static_cast<std::uint64_t>(i) * 8000, std::nullopt));
  const auto start = SteadyClock::now();
  for (int i = 0; i < frames; ++i) (void)co_await ws->send(net::WsMessage::text(messages[static_cast<std::size_t>(i) % 64]));
  (void)co_await ws->send(net::WsMessage::text(build_asr_eos_message(std::nullopt)));
  for (;;) {
    auto ev = co_await ws->receive();
    if (!ev || std::holds_alternative<net::WsClose>(*ev)) break;
  }
  const double secs = std::chrono::duration<double>(SteadyClock::now() - start).count();
  co_return static_cast<double>(frames) / secs;
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  Runtime rt(RuntimeOptions{.workers = 4});
  TranscriptionServerConfig config;
  config.port = 0;
  config.engine = std::make_shared<ScriptedSpeechEngine>();
  config.find_model = []() -> std::optional<std::filesystem::path> { return "/proc/self/exe"; };
  TranscriptionServer server(rt, std::move(config));
  if (auto started = server.start(); !started) {
    std::fprintf(stderr, "cannot start the server: %s\n", started.error().message.c_str());
    return 1;
  }

  constexpr int kStreams = 200;
  std::vector<std::chrono::nanoseconds> latencies;
  for (int i = 0; i < kStreams; ++i) latencies.push_back(rt.block_on(bench_one_stream(server, 6)));
  std::sort(latencies.begin(), latencies.end());
  const auto median = latencies[latencies.size() / 2];
  const auto p99 = latencies[static_cast<std::size_t>(static_cast<double>(latencies.size()) * 0.99)];
  fmt::print("last frame -> final transcript ({} streams of 3 s, scripted engine): median {:.2f} ms, p99 {:.2f} ms\n",
             kStreams, ms(median), ms(p99));

  // The client's side of each frame: the JSON text of 8000 samples.
  {
    const auto audio = bench_audio(8000);
    constexpr int kBuilt = 500;
    std::size_t bytes = 0;
    const auto start = SteadyClock::now();
    for (int i = 0; i < kBuilt; ++i)
      bytes += build_asr_audio_message(audio, "mic", static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(i) * 8000,
                                       std::string("recording_bench"))
                   .size();
    const double secs = std::chrono::duration<double>(SteadyClock::now() - start).count();
    fmt::print("client: {:.0f} frames/s of 8000 samples built ({:.0f} bytes each; {:.2f} ms a frame)\n", kBuilt / secs,
               static_cast<double>(bytes) / kBuilt, secs * 1000.0 / kBuilt);
  }

  constexpr int kFrames = 2000;
  const double fps = rt.block_on(bench_frames_per_second(server, kFrames));
  fmt::print("one connection: {:.0f} frames/s of 8000 samples ({:.0f}x the 2 frames/s a recording sends)\n", fps,
             fps / 2.0);
  return 0;
}
