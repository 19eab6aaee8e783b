#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include "core/nlohmann.hpp"

#include "support/log_capture.hpp"
#include "support/net/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "transcription/asr_stream_client.hpp"

namespace ql::transcription {
namespace {

using namespace std::chrono_literals;

// What a fake speech-recognition server received, per connection.
struct ReceivedStreams {
  std::mutex mutex;
  std::vector<std::vector<std::string>> connections;

  void add(std::size_t conn, std::string text) {
    std::lock_guard lock(mutex);
    if (connections.size() <= conn) connections.resize(conn + 1);
    connections[conn].push_back(std::move(text));
  }
  std::vector<std::vector<std::string>> snapshot() {
    std::lock_guard lock(mutex);
    return connections;
  }
};

bool wait_until_true(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// The raw text of a top-level number member, so times compare bit for bit.
std::string raw_member(const std::string& message, std::string_view key) {
  auto at = message.find(fmt::format("\"{}\":", key));
  if (at == std::string::npos) return {};
  at += key.size() + 3;
  return message.substr(at, message.find_first_of(",}", at) - at);
}

class AsrStreamClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>(RuntimeOptions{.workers = 2});
  EventBus bus;
  ql::test::FakeServer fake;
  std::shared_ptr<ReceivedStreams> got = std::make_shared<ReceivedStreams>();

  audio::ChannelEnds<audio::AudioBlock> mic() {
    auto [tx, rx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
    return {std::move(tx), std::move(rx)};
  }

  // Pushes `n` blocks of 960 samples at 48 kHz (320 at 16 kHz) of `level`.
  static void push(Sender<audio::AudioBlock>& tx, int n, float level = 0.25f) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(tx.try_send(audio::AudioBlock(960, level)));
  }

  JoinHandle<void> start(AsrStreamOptions options, Receiver<audio::AudioBlock> m, Receiver<audio::AudioBlock> s) {
    auto body = [this, options = std::move(options), m = std::move(m), s = std::move(s)]() mutable -> Task<void> {
      co_await run_asr_stream(bus, rt->clock(), std::move(options), std::move(m), std::move(s));
    };
    return spawn(rt->executor(), std::move(body));
  }

  void wait_for(JoinHandle<void>& h) {
    rt->block_on([&]() -> Task<void> {
      auto out = co_await h.join_until(rt->clock(), rt->clock().now() + 20s);
      EXPECT_EQ(out.status, JoinStatus::Completed);
    });
  }
};

TEST_F(AsrStreamClientTest, StartFrameSequenceAndTimesContinueAcrossAServerClose) {
  auto connection = std::make_shared<std::atomic<int>>(0);
  auto received = got;
  fake.on_websocket("/transcribe", [received, connection](net::WebSocket ws, net::ServerRequest) -> Task<void> {
    const int n = connection->fetch_add(1);
    int audio = 0;
    for (;;) {
      auto ev = co_await ws.receive();
      if (!ev || !std::holds_alternative<net::WsMessage>(*ev)) co_return;
      auto text = std::get<net::WsMessage>(*ev).data;
      received->add(n, text);
      if (text.find(R"("type":"audio")") != std::string::npos) ++audio;
      // The first connection ends mid-stream after two frames.
      if (n == 0 && audio == 2) {
        co_await ws.close(1001, "going away");
        co_return;
      }
      if (text.find(R"("op":"eos")") != std::string::npos) {
        co_await ws.send(net::WsMessage::text(R"({"text":"fin","is_final":true,"source":"mic"})"));
        co_await ws.close(0);
        co_return;
      }
    }
  });
  EventRecorder events(bus);
  auto [mic_tx, mic_rx] = mic();
  auto [spk_tx, spk_rx] = mic();
  AsrStreamOptions o;
  o.url = fake.ws_url("/transcribe");
  o.session_id = "recording_20250101_100000";
  auto h = start(o, std::move(mic_rx), std::move(spk_rx));

  // Two frames (50 blocks of 320 mixed samples = 16000), then wait for the
  // second connection before the next two.
  push(mic_tx, 50);
  push(spk_tx, 50);
  ASSERT_TRUE(wait_until_true([&] { return got->snapshot().size() >= 2; }));
  push(mic_tx, 50);
  push(spk_tx, 50);
  mic_tx = {};
  spk_tx = {};
  wait_for(h);

  auto conns = got->snapshot();
  ASSERT_EQ(conns.size(), 2u);
  ASSERT_GE(conns[0].size(), 3u);
  const std::string start =
      R"({"format":"json-f32","rate_hz":16000,"session_id":"recording_20250101_100000","sources":["mic","speaker"],"type":"start"})";
  EXPECT_EQ(conns[0][0], start);
  EXPECT_EQ(conns[1][0], start);

  auto first = nlohmann::json::parse(conns[0][1]);
  EXPECT_EQ(first["data"].size(), 8000u);
  EXPECT_EQ(first["seq"], 0);
  EXPECT_EQ(first["t0_s"], 0);
  EXPECT_EQ(first["source"], "mic");
  EXPECT_FLOAT_EQ(first["data"][0].get<float>(), 0.25f * 1.0f + 0.25f * 0.7f);

  // Every frame the server saw, in order: seq counts on across the
  // reconnect and each t0_s repeats the previous t1_s exactly.
  std::vector<std::string> frames;
  for (const auto& conn : conns)
    for (const auto& m : conn)
      if (m.find(R"("type":"audio")") != std::string::npos) frames.push_back(m);
  ASSERT_EQ(frames.size(), 4u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(raw_member(frames[i], "seq"), std::to_string(i));
    if (i > 0) EXPECT_EQ(raw_member(frames[i], "t0_s"), raw_member(frames[i - 1], "t1_s")) << i;
  }
  EXPECT_EQ(raw_member(conns[1][1], "seq"), "2");
  EXPECT_EQ(conns[1].back(), R"({"op":"eos","session_id":"recording_20250101_100000","type":"control"})");
  EXPECT_EQ(events.count("transcript"), 1u);
}

TEST_F(AsrStreamClientTest, TailGoesOutInFramesOfAtMost8000ThenTheEndOfStream) {
  auto received = got;
  fake.on_websocket("/transcribe", [received](net::WebSocket ws, net::ServerRequest) -> Task<void> {
    for (;;) {
      auto ev = co_await ws.receive();
      if (!ev || !std::holds_alternative<net::WsMessage>(*ev)) co_return;
      auto text = std::get<net::WsMessage>(*ev).data;
      received->add(0, text);
      if (text.find(R"("op":"eos")") != std::string::npos) {
        co_await ws.close(0);
        co_return;
      }
    }
  });
  ql::test::LogCapture log;
  auto [mic_tx, mic_rx] = mic();
  auto [spk_tx, spk_rx] = mic();
  AsrStreamOptions o;
  o.url = fake.ws_url("/transcribe");
  // 37035 samples at 48 kHz are 12345 at 16 kHz.
  ASSERT_TRUE(mic_tx.try_send(audio::AudioBlock(37035, 0.1f)));
  ASSERT_TRUE(spk_tx.try_send(audio::AudioBlock(37035, 0.1f)));
  mic_tx = {};
  spk_tx = {};
  auto h = start(o, std::move(mic_rx), std::move(spk_rx));
  wait_for(h);
  auto conns = got->snapshot();
  ASSERT_EQ(conns.size(), 1u);
  ASSERT_EQ(conns[0].size(), 4u);
  EXPECT_EQ(nlohmann::json::parse(conns[0][1])["data"].size(), 8000u);
  auto tail = nlohmann::json::parse(conns[0][2]);
  EXPECT_EQ(tail["data"].size(), 4345u);
  EXPECT_EQ(tail["seq"], 1);
  EXPECT_EQ(conns[0][3], R"({"op":"eos","session_id":null,"type":"control"})");
  EXPECT_TRUE(log.contains("[ASR] Server closed the transcription stream after EOS"));
}

TEST_F(AsrStreamClientTest, AServerThatDropsEveryConnectionIsNotHammered) {
  fake.on_websocket("/transcribe", ql::test::FakeServer::close_with(1000, "bye"));
  auto active = std::make_shared<std::atomic<bool>>(true);
  auto [mic_tx, mic_rx] = mic();
  auto [spk_tx, spk_rx] = mic();
  AsrStreamOptions o;
  o.url = fake.ws_url("/transcribe");
  o.recording_active = [active]() -> Task<bool> { co_return active->load(); };
  auto h = start(o, std::move(mic_rx), std::move(spk_rx));
  std::this_thread::sleep_for(1200ms);
  // 250 + 500 ms of back-off fit into the window: at most three attempts,
  // where an immediate reconnect would make hundreds.
  EXPECT_GE(fake.connections(), 2u);
  EXPECT_LE(fake.connections(), 4u);
  active->store(false);
  wait_for(h);
}

// Connection attempts on the manual clock, against a connector that always
// fails.
TEST(AsrStreamBackoff, WaitsDoubleToFiveSecondsAndAStopEndsTheWait) {
  auto rt = Runtime::manual();
  EventBus bus;
  auto attempts = std::make_shared<std::vector<Instant>>();
  auto active = std::make_shared<bool>(true);
  AsrStreamOptions o;
  o.connect = [attempts, &rt](std::string, net::Headers) -> Task<net::NetResult<net::WebSocket>> {
    attempts->push_back(rt->clock().now());
    co_return net::net_fail(net::NetErrorKind::Connect, "connection refused");
  };
  o.recording_active = [active]() -> Task<bool> { co_return *active; };
  auto [mic_tx, mic_rx] = make_channel<audio::AudioBlock>(200);
  auto [spk_tx, spk_rx] = make_channel<audio::AudioBlock>(200);
  ql::test::LogCapture log;
  bool ended = false;
  auto body = [&]() -> Task<void> {
    co_await run_asr_stream(bus, rt->clock(), o, std::move(mic_rx), std::move(spk_rx));
    ended = true;
  };
  spawn_detached(rt->executor(), std::move(body), "asr");
  rt->run_until_idle();
  rt->advance(250ms + 500ms + 1000ms + 2000ms + 4000ms + 5000ms + 5000ms);
  ASSERT_EQ(attempts->size(), 8u);
  const std::vector<std::chrono::milliseconds> waits{250ms, 500ms, 1000ms, 2000ms, 4000ms, 5000ms, 5000ms};
  for (std::size_t i = 0; i < waits.size(); ++i)
    EXPECT_EQ((*attempts)[i + 1] - (*attempts)[i], waits[i]) << i;
  EXPECT_TRUE(log.contains("WS connect failed: connection refused (backing off 250ms)"));

  *active = false;
  rt->advance(499ms);
  EXPECT_FALSE(ended);
  rt->advance(1ms);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(log.contains("[ASR] Recording stopped during backoff, exiting"));
}

TEST(AsrStreamBackoff, StoppedRecordingNeverConnects) {
  auto rt = Runtime::manual();
  EventBus bus;
  int attempts = 0;
  AsrStreamOptions o;
  o.connect = [&attempts](std::string, net::Headers) -> Task<net::NetResult<net::WebSocket>> {
    ++attempts;
    co_return net::net_fail(net::NetErrorKind::Connect, "refused");
  };
  o.recording_active = []() -> Task<bool> { co_return false; };
  auto [mic_tx, mic_rx] = make_channel<audio::AudioBlock>(200);
  auto [spk_tx, spk_rx] = make_channel<audio::AudioBlock>(200);
  ql::test::LogCapture log;
  rt->block_on(run_asr_stream(bus, rt->clock(), o, std::move(mic_rx), std::move(spk_rx)));
  EXPECT_EQ(attempts, 0);
  EXPECT_TRUE(log.contains("[ASR] Recording stopped, exiting transcription loop"));
}

TEST(AsrStreamPolicy, RowsAndTrailingWaits) {
  struct Case {
    const char* backend;
    std::uint64_t trigger, keep, take;
    std::size_t cap;
    std::chrono::milliseconds wait;
  };
  for (const Case c : {Case{"deepgram", 80, 20, 12, 8, 10s}, Case{"ql_transcription", 80, 20, 12, 8, 10s},
                       Case{"apple_speech", 80, 20, 8, 12, 10s}, Case{"parakeet", 80, 20, 8, 8, 35s},
                       Case{"whisper", 120, 40, 12, 12, 15s}, Case{"Deepgram", 120, 40, 12, 12, 15s}}) {
    auto p = asr_audio_policy(c.backend);
    EXPECT_EQ(p.queue.stale_trigger, c.trigger) << c.backend;
    EXPECT_EQ(p.queue.kept_target, c.keep) << c.backend;
    EXPECT_EQ(p.queue.max_take, c.take) << c.backend;
    EXPECT_EQ(p.buffer_cap_frames, c.cap) << c.backend;
    EXPECT_EQ(asr_trailing_wait(std::string("recording_1"), p), c.wait) << c.backend;
    EXPECT_EQ(asr_trailing_wait(std::string("snippet_1"), p), 3s) << c.backend;
  }
  EXPECT_EQ(asr_trailing_wait(std::string("snippet_"), asr_audio_policy("parakeet")), 3s);
  EXPECT_EQ(asr_trailing_wait(std::string("snip"), asr_audio_policy("parakeet")), 35s);
}

TEST(AsrStreamUrl, EnvironmentOverridesTheLocalServer) {
  ql::test::ScopedEnv env;
  env.unset("TRANSCRIBE_WS_URL");
  EXPECT_EQ(asr_stream_url_from_environment(), "ws://127.0.0.1:8765/transcribe");
  env.set("TRANSCRIBE_WS_URL", " wss://asr.example/x ");
  EXPECT_EQ(asr_stream_url_from_environment(), " wss://asr.example/x ");
}

}  // namespace
}  // namespace ql::transcription
