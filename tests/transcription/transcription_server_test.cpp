/*
 * Runs the transcription server end to end: a fixture starts one on a free port, connects
 * websocket clients with its secret, and compares what they receive with what a scripted speech
 * engine was asked to transcribe. Network calls are asynchronous and run through the fixture's
 * runtime with block_on, so a test body reads in order while the server works on other threads.
 * The usual path is config(), start(), connect(), audio, the end-of-stream message, then reading
 * until the close. A derived fixture drives the clock by hand to tell ticks from arriving audio.
 * The plain tests near the end call setting parsers, message readers and the live buffer without a
 * server.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include "core/nlohmann.hpp"

#include "json/outside.hpp"
#include "net/endpoint.hpp"
#include "support/log_capture.hpp"
#include "cloud/http_clients.hpp"
#include "support/net/fake_providers.hpp"
#include "support/net/fake_server.hpp"
#include "support/real_app.hpp"
#include "support/sim_api_keys.hpp"
#include "support/net/raw_http.hpp"
#include "support/temp_dir.hpp"
#include "transcription/asr_messages.hpp"
#include "transcription/server_connection.hpp"
#include "transcription/speech_gate.hpp"
#include "transcription/transcription_server.hpp"

extern char** environ;

namespace ql::transcription {
namespace {

using namespace std::chrono_literals;

// Speech-like noise: loud enough for the server's silence check.
std::vector<float> server_test_audio(std::size_t n, float level = 0.2f) {
  std::vector<float> s(n);
  // The step of 0.07 radians a sample is about 178 Hz at 16 kHz, and the default level gives an
  // RMS near 0.14. The phase is computed in double so that it stays exact for long buffers.
  for (std::size_t i = 0; i < n; ++i) s[i] = level * static_cast<float>(std::sin(static_cast<double>(i) * 0.07));
  return s;
}

// Runs a program and returns its standard output.
std::string run_program(std::vector<std::string> args) {
  // A failed pipe or spawn gives an empty string, the same as a program that prints nothing, so
  // callers compare the text itself.
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes its standard output into the pipe; its standard error stays the test's own.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which is taken by value and so lives until the
  // child has been spawned. The list must end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the loop below: while it is open, read()
  // would never report end of file and the loop would hang after the child exits.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n = 0;
  while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  // Waiting comes after the pipe is drained, since a child with more output than the pipe holds
  // would otherwise block on its write while the parent blocks here. The exit status is not looked
  // at.
  if (rc == 0) waitpid(pid, nullptr, 0);
  return out;
}

class TranscriptionServerTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the server goes first, while the settings, engine,
  // folder, bus and runtime it was given still exist. Keep the runtime at the top and the server
  // at the bottom.
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>(RuntimeOptions{.workers = 2});
  EventBus bus;
  ql::test::TempDir dir;
  std::shared_ptr<ScriptedSpeechEngine> engine = std::make_shared<ScriptedSpeechEngine>();
  // Read through config()'s read_setting, which refers to this map and not to a copy. There is no
  // lock around it, so tests fill it before start().
  std::map<std::string, nlohmann::json> settings;
  std::unique_ptr<TranscriptionServer> server;

  TranscriptionServerConfig config() {
    TranscriptionServerConfig c;
    // Port 0 lets the system choose a free port, so tests can run side by side; port() and
    // transcribe_url() tell the one in use.
    c.port = 0;
    c.engine = engine;
    const auto model = dir.path() / "ggml-base.bin";
    std::ofstream(model) << "model";
    // The path is captured by value because the server calls this after config() has returned. The
    // file it names holds just the word "model", as the scripted engine stands in for a real one.
    c.find_model = [model]() -> std::optional<std::filesystem::path> { return model; };
    // A key absent from the map reads as "not set", which leaves the server on its defaults; a
    // test without settings therefore gets the Whisper backend.
    c.read_setting = [this](std::string_view key) -> std::optional<nlohmann::json> {
      auto it = settings.find(std::string(key));
      if (it == settings.end()) return std::nullopt;
      return it->second;
    };
    c.events = &bus;
    return c;
  }

  void start(TranscriptionServerConfig c) {
    server = std::make_unique<TranscriptionServer>(*rt, std::move(c));
    auto started = server->start();
    // A fatal assertion leaves only this helper, not the test that called it, and it compiles only
    // in a function returning void.
    ASSERT_TRUE(started) << started.error().message;
  }

  // Takes the headers as they are, so that a test can leave the secret out, send a wrong one or
  // add an Origin. The overload below is the ordinary client with the right secret.
  net::NetResult<net::WebSocket> connect(net::Headers headers) {
    net::WsConnectOptions o;
    o.url = server->transcribe_url();
    o.headers = std::move(headers);
    return rt->block_on(net::connect_websocket(rt->executor(), std::move(o)));
  }
  net::NetResult<net::WebSocket> connect() {
    net::Headers h;
    h.add(kTranscriptionSecretHeader, server->secret());
    return connect(std::move(h));
  }

  void send(net::WebSocket& ws, std::string text) {
    auto r = rt->block_on(ws.send(net::WsMessage::text(std::move(text))));
    ASSERT_TRUE(r) << r.error().message;
  }
  void send_audio(net::WebSocket& ws, std::string_view source, std::size_t samples) {
    auto audio = server_test_audio(samples);
    send(ws, build_asr_audio_message(audio, source, 0, 0, std::string("recording_1")));
  }

  // Every event until the close (or failure), as texts; the close is "<close>".
  std::vector<std::string> read_all(net::WebSocket& ws) {
    std::vector<std::string> out;
    for (;;) {
      // The 20 s limit holds for each event, not for the whole stream.
      auto ev = rt->block_on(ws.receive(), 20s);
      // A failed receive ends the list without "<close>", so a test that expects the close as its
      // last entry notices a connection that merely broke off.
      if (!ev) break;
      if (std::holds_alternative<net::WsClose>(*ev)) {
        out.push_back("<close>");
        break;
      }
      out.push_back(std::get<net::WsMessage>(*ev).data);
    }
    return out;
  }
};

TEST_F(TranscriptionServerTest, HealthAnswersOkToCurl) {
  start(config());
  // With -i the status line and headers are printed before the body, so one string shows both.
  // Ending in a blank line and "OK" means the body is exactly these two letters.
  auto out = run_program({"curl", "-s", "-i", fmt::format("http://127.0.0.1:{}/health", server->port())});
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK")) << out;
  EXPECT_TRUE(out.ends_with("\r\n\r\nOK")) << out;
  // The same request with an Origin header, as a browser page would send it, is refused even for
  // the health check. Here -w prints the status code alone and the body is thrown away.
  auto browser = run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Origin: http://evil.example",
                              fmt::format("http://127.0.0.1:{}/health", server->port())});
  EXPECT_EQ(browser, "403");
}

TEST_F(TranscriptionServerTest, GreetingThenOneFinalTranscriptAndACloseOnEndOfStream) {
  start(config());
  ql::test::LogCapture log;
  auto ws = connect();
  ASSERT_TRUE(ws) << ws.error().message;
  auto greeting = rt->block_on(ws->receive(), 10s);
  ASSERT_TRUE(greeting);
  auto g = nlohmann::json::parse(std::get<net::WsMessage>(*greeting).data);
  EXPECT_EQ(g["text"], "Transcription server connected");
  EXPECT_EQ(g["source"], "system");
  EXPECT_EQ(g["is_final"], true);
  // Only transcripts are numbered, so the greeting uses up no number and the first transcript
  // below gets 1.
  EXPECT_FALSE(g.contains("sequence"));
  EXPECT_TRUE(g["timestamp"].is_number_integer());

  send(*ws, build_asr_start_message(std::string("recording_1")));
  send_audio(*ws, "mic", 48000);  // 3 s: below the 4 s chunk, so no tick transcribes it
  // The end-of-stream message makes the server transcribe what is still buffered and then close,
  // which is why exactly two events follow.
  send(*ws, build_asr_eos_message(std::string("recording_1")));
  auto rest = read_all(*ws);
  ASSERT_EQ(rest.size(), 2u);
  auto t = nlohmann::json::parse(rest[0]);
  EXPECT_EQ(t["text"], "hello");
  EXPECT_EQ(t["source"], "mic");
  EXPECT_EQ(t["is_final"], true);
  EXPECT_EQ(t["sequence"], 1);
  // Checked on the raw text because the parsed object keeps its keys sorted, where "is_final"
  // would come before "text"; only the raw text shows the order sent.
  EXPECT_EQ(rest[0].substr(0, 8), R"({"text":)");
  EXPECT_EQ(rest[1], "<close>");
  ASSERT_EQ(engine->calls().size(), 1u);
  EXPECT_EQ(engine->calls()[0].samples, 48000u);
  EXPECT_TRUE(engine->calls()[0].on_inference_thread);
  EXPECT_TRUE(log.contains("[TranscriptServer] STARTING CONNECTION WITH BACKEND: Whisper"));
  EXPECT_TRUE(log.contains("Found Whisper model"));
  EXPECT_TRUE(log.contains("[TranscriptServer] Detected language: en"));
}

TEST_F(TranscriptionServerTest, RefusesMissingSecretBrowsersAndTooManyConnections) {
  auto c = config();
  // With a single place, the three refused handshakes below also show that a refusal takes none:
  // the first proper client still gets in.
  c.max_connections = 1;
  start(std::move(c));
  struct Case {
    const char* name;
    std::optional<std::string> secret;
    bool origin;
    int status;
  };
  // The third case carries the right secret and is refused all the same, so an Origin header alone
  // is enough for a 403.
  for (const Case& k : {Case{"no secret", std::nullopt, false, 403}, Case{"wrong secret", std::string("0"), false, 403},
                        Case{"browser page", server->secret(), true, 403}}) {
    net::Headers h;
    if (k.secret) h.add(kTranscriptionSecretHeader, *k.secret);
    if (k.origin) h.add("Origin", "http://localhost:3000");
    auto ws = connect(std::move(h));
    ASSERT_FALSE(ws) << k.name;
    EXPECT_EQ(ws.error().kind, net::NetErrorKind::UpgradeRefused) << k.name;
    EXPECT_EQ(ws.error().status, k.status) << k.name;
  }
  auto first = connect();
  ASSERT_TRUE(first);
  ASSERT_TRUE(rt->block_on(first->receive(), 10s));  // greeted: it counts now
  auto second = connect();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().status, 503);
  // One load after four refusals and one served connection: refused clients cause no further
  // loading of the engine.
  EXPECT_EQ(engine->loads(), 1u);
}

TEST_F(TranscriptionServerTest, ATakenPortIsRefusedAndReported) {
  start(config());
  auto c = config();
  // The first server still listens on this port, so the second one's bind must fail.
  c.port = server->port();
  EventRecorder events(bus);
  std::atomic<bool> incomplete{false};
  // The failure comes back in three ways: no server is returned, the flag is set, and the bus
  // carries one error event with a plain string and one toast for the user.
  auto second = start_local_transcription_server(*rt, std::move(c), bus, &incomplete);
  ASSERT_FALSE(second);
  EXPECT_TRUE(incomplete.load());
  ASSERT_EQ(events.count("transcription-error"), 1u);
  EXPECT_TRUE(events.payloads_of("transcription-error")[0].is_string());
  ASSERT_EQ(events.count("recorder-toast"), 1u);
  EXPECT_EQ(events.payloads_of("recorder-toast")[0]["level"], "error");
  // The first server still answers.
  auto ws = connect();
  EXPECT_TRUE(ws);
}

TEST_F(TranscriptionServerTest, ConcurrentConnectionsShareOneSequence) {
  start(config());
  // Three rounds of two connections with two sources each give 12 transcripts. One second of audio
  // is below a chunk, so each source yields a single transcript at the end of the stream.
  std::vector<std::uint64_t> seen;
  for (int round = 0; round < 3; ++round) {
    auto a = connect();
    auto b = connect();
    ASSERT_TRUE(a && b);
    // Both clients send everything before either is read, so their work overlaps on the server.
    for (auto* ws : {&*a, &*b}) {
      send_audio(*ws, "mic", 16000);
      send_audio(*ws, "speaker", 16000);
      send(*ws, build_asr_eos_message(std::nullopt));
    }
    for (auto* ws : {&*a, &*b})
      for (auto& m : read_all(*ws)) {
        if (m == "<close>") continue;
        auto j = nlohmann::json::parse(m);
        // The greeting has no sequence and is skipped by this test.
        if (j.contains("sequence")) seen.push_back(j["sequence"].get<std::uint64_t>());
      }
  }
  // Which connection gets which number depends on timing, so only the set counts: sorted, it must
  // be 1 to 12 with no gap and no repeat, also across rounds whose connections have closed.
  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), 12u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);
}

TEST_F(TranscriptionServerTest, ServerSideMessageRules) {
  start(config());
  auto ws = connect();
  ASSERT_TRUE(ws);
  ASSERT_TRUE(rt->block_on(ws->receive(), 10s));  // greeting
  // The bare text "ping" is answered with "pong"; the JSON form that follows gets no answer, which
  // the count of events at the end confirms.
  send(*ws, "ping");
  auto pong = rt->block_on(ws->receive(), 10s);
  ASSERT_TRUE(pong);
  EXPECT_EQ(std::get<net::WsMessage>(*pong).data, "pong");
  send(*ws, R"({"type":"ping"})");  // no answer
  // Dropped: a "mixed" source, no source, a silent block.
  send_audio(*ws, "mixed", 16000);
  auto no_source = server_test_audio(16000);
  // Built as a valid message and then stripped of its source, so the missing source is the only
  // thing that differs from audio the server accepts.
  auto j = nlohmann::json::parse(build_asr_audio_message(no_source, "mic", 0, 0, std::nullopt));
  j.erase("source");
  send(*ws, j.dump());
  // A steady level of 0.0004 is far below the 0.2 peak of the other test audio, so the silence
  // check drops the block.
  std::vector<float> quiet(16000, 0.0004f);
  send(*ws, build_asr_audio_message(quiet, "mic", 0, 0, std::nullopt));
  // Kept: binary little-endian floats go to the mic buffer.
  auto bin = server_test_audio(8000);
  send(*ws, std::string());  // an empty text frame is ignored
  // A binary frame is the raw bytes of the floats, four for each sample, with no source named;
  // this relies on a little-endian host.
  auto binary = net::WsMessage::binary(std::string(reinterpret_cast<const char*>(bin.data()), bin.size() * 4));
  ASSERT_TRUE(rt->block_on(ws->send(std::move(binary))));
  send(*ws, build_asr_eos_message(std::nullopt));
  auto rest = read_all(*ws);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(rest[0])["source"], "mic");
  ASSERT_EQ(engine->calls().size(), 1u);
  // Exactly the 8000 binary samples: had one of the dropped blocks been buffered for the mic, the
  // count would be 16000 more.
  EXPECT_EQ(engine->calls()[0].samples, 8000u);
}

// Frames too short to hold a sample are dropped (a 3-byte frame was
// undefined behaviour); a message past the limit ends its connection and
// nothing else; a message nested past the codec's bound is ignored.
TEST_F(TranscriptionServerTest, ShortFramesLongMessagesAndDeepJsonAreSurvived) {
  start(config());
  auto ws = connect();
  ASSERT_TRUE(ws);
  ASSERT_TRUE(rt->block_on(ws->receive(), 10s));  // greeting
  for (std::size_t size : {0u, 1u, 3u})
    ASSERT_TRUE(rt->block_on(ws->send(net::WsMessage::binary(std::string(size, '\x01')))));
  // The deep nesting is sent once as the whole message and once as the data of an audio message,
  // so that it meets the reading of audio as well as the general parsing.
  send(*ws, std::string(100'000, '[') + std::string(100'000, ']'));
  send(*ws, R"({"type":"audio","source":"mic","data":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}");
  auto bin = server_test_audio(4000);
  // 4000 samples and a stray byte: the whole samples are kept.
  std::string bytes(reinterpret_cast<const char*>(bin.data()), bin.size() * 4);
  // 16001 bytes are 4000 samples of four bytes and one byte over. The single engine call of 4000
  // samples below also shows that the frames of 0, 1 and 3 bytes added nothing.
  ASSERT_TRUE(rt->block_on(ws->send(net::WsMessage::binary(bytes + "x"))));
  send(*ws, build_asr_eos_message(std::nullopt));
  auto rest = read_all(*ws);
  ASSERT_EQ(rest.size(), 2u);
  ASSERT_EQ(engine->calls().size(), 1u);
  EXPECT_EQ(engine->calls()[0].samples, 4000u);

  // A new connection is needed, as the end-of-stream message closed the first one.
  auto big = connect();
  ASSERT_TRUE(big);
  ASSERT_TRUE(rt->block_on(big->receive(), 10s));  // greeting
  (void)rt->block_on(big->send(net::WsMessage::text(std::string(kTranscriptionMessageLimit + 1, ' '))));
  // The server drops it (a close of 1009, or the bare connection).
  auto ended = read_all(*big);
  // The greeting was read above, so the list holds only what followed the oversized message:
  // nothing, or the close.
  EXPECT_TRUE(ended.empty() || ended == std::vector<std::string>{"<close>"});
  // The server goes on.
  auto after = connect();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(rt->block_on(after->receive(), 10s));
}

// Everything is decided on the request's head: a page's request (Origin),
// a request under another Host, a request for a path or method nobody
// serves; none of their bodies is read.
TEST_F(TranscriptionServerTest, RequestsAreRefusedOnTheirHead) {
  start(config());
  const auto port = server->port();
  // The first two cases differ in the Origin header and show the order of the checks: with it a
  // POST is refused as a page's request (403), without it as a request nobody serves (404).
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"a page posting 64 MiB",
       fmt::format("POST /transcribe HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: http://evil.test\r\n"
                   "Content-Length: 67108864\r\n\r\n", port),
       403},
      {"an upload without a page", fmt::format("POST /transcribe HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: 67108864\r\n\r\n", port),
       404},
      {"a body on the health check", fmt::format("GET /health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: 1000\r\n\r\n", port),
       413},
      {"an upgrade without the secret",
       fmt::format("GET /transcribe HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", port),
       403},
      {"a rebinding host name", fmt::format("GET /health HTTP/1.1\r\nHost: rebind.example:{}\r\n\r\n", port), 403},
  };
  for (const auto& c : cases) {
    // Each case gets its own connection, and the announced bodies are never sent. A server that
    // waited for 67108864 bytes before answering would run into the 10 s limit instead.
    ql::test::RawConnection raw(port);
    ASSERT_TRUE(raw.send(c.request)) << c.name;
    auto a = raw.read_answer(10s);
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->status, c.status) << c.name;
  }
  // Refused requests, including the upgrade without the secret, do not count as connections.
  EXPECT_EQ(server->active_connections(), 0u);
  auto ws = connect();
  EXPECT_TRUE(ws);
}

// Syllable-like bursts (a quarter second of a 300 Hz tone, a quarter
// second of nothing) that the microphone's speech gate takes for speech.
std::vector<float> server_test_syllables(std::size_t n) {
  // The pattern starts with a tone and repeats every 8000 samples. 32000 samples are four whole
  // periods and 600 whole cycles of the tone, so two such blocks sent in a row continue without a
  // break.
  std::vector<float> s(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i)
    if ((i / 4000) % 2 == 0) s[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 2 * 3.14159265 * 300 / 16000));
  return s;
}

// The tick's clock moves only by hand here: what is transcribed without a
// tick was cut as its audio arrived.
class TranscriptionServerTickTest : public TranscriptionServerTest {
 protected:
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // The base fixture has already built a runtime on its own clock. It is replaced here, before any
  // server exists that could hold a reference to the old one.
  TranscriptionServerTickTest() { rt = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .clock = clock}); }

  void send_binary(net::WebSocket& ws, const std::vector<float>& samples) {
    auto frame = net::WsMessage::binary(std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
    ASSERT_TRUE(rt->block_on(ws.send(std::move(frame))));
  }
  // Frames are served in order: once "pong" is back, every frame sent
  // before the ping has been handled, and whatever it started has run.
  void wait_served(net::WebSocket& ws) {
    send(ws, "ping");
    for (;;) {
      auto ev = rt->block_on(ws.receive(), 10s);
      ASSERT_TRUE(ev && std::holds_alternative<net::WsMessage>(*ev));
      const auto& data = std::get<net::WsMessage>(*ev).data;
      if (data == "pong") return;
      // Texts that arrive ahead of the pong are transcripts the test wants to see, so they are
      // kept and not dropped. The list grows over the whole test.
      received.push_back(data);
    }
  }
  std::vector<std::string> received;
};

TEST_F(TranscriptionServerTickTest, TheFirstSpeechIsCutAsItsFourSecondsArriveAndLaterChunksWaitForTheTick) {
  // Checks the test's premise first: if the generator or the gate changes so that this no longer
  // counts as speech, the failure shows here and not as a missing transcript later.
  ASSERT_TRUE(analyze_speech_activity(server_test_syllables(64000), mic_speech_config()).speech);
  start(config());
  auto ws = connect();
  ASSERT_TRUE(ws);
  ASSERT_TRUE(rt->block_on(ws->receive(), 10s));  // greeting; the immediate first tick found nothing

  // 4 s of silence: cut at once, and the gate keeps it from the engine.
  send_binary(*ws, std::vector<float>(64000, 0.0f));
  wait_served(*ws);
  EXPECT_TRUE(engine->calls().empty());
  // 2 s of speech, then 2 s more: cut once the chunk is whole, with no tick.
  send_binary(*ws, server_test_syllables(32000));
  wait_served(*ws);
  EXPECT_TRUE(engine->calls().empty()) << "a chunk was cut before its 4 s had arrived";
  send_binary(*ws, server_test_syllables(32000));
  wait_served(*ws);
  // The silent chunk before did not count as the first speech, so this chunk is still cut on
  // arrival, and it holds none of the silent samples.
  ASSERT_EQ(engine->calls().size(), 1u);
  EXPECT_EQ(engine->calls()[0].samples, kServerChunkSamples);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(received[0])["text"], "hello");

  // Once speech was heard, a whole chunk waits for the next 3 s tick.
  send_binary(*ws, server_test_syllables(64000));
  wait_served(*ws);
  EXPECT_EQ(engine->calls().size(), 1u);
  // The time must move before fire_due(), which at the old time would find no tick due.
  clock->set_now(clock->now() + kServerTickPeriod);
  clock->fire_due();
  // Read directly and not through wait_served(): the tick is no frame, so a pong could come back
  // before its transcript.
  auto next = rt->block_on(ws->receive(), 10s);
  ASSERT_TRUE(next && std::holds_alternative<net::WsMessage>(*next));
  // Number 2 for the third chunk: the silent one used up no number.
  EXPECT_EQ(nlohmann::json::parse(std::get<net::WsMessage>(*next).data)["sequence"], 2);
  EXPECT_EQ(engine->calls().size(), 2u);
}

TEST_F(TranscriptionServerTest, ParakeetReportsItsAbsenceAndSendsNoTranscripts) {
  // Set before start(), and the recorder below is in place before connect(), so that it is
  // listening when the connection raises the events.
  settings["transcription_backend"] = "parakeet";
  start(config());
  EventRecorder events(bus);
  auto ws = connect();
  ASSERT_TRUE(ws);
  send_audio(*ws, "mic", 16000);
  send(*ws, build_asr_eos_message(std::nullopt));
  auto all = read_all(*ws);
  // The client still gets an orderly stream: audio is accepted, no transcript comes, and the
  // end-of-stream message closes the connection as usual.
  ASSERT_EQ(all.size(), 2u);  // greeting and close
  EXPECT_EQ(all[1], "<close>");
  EXPECT_EQ(events.payloads_of("transcription-error").at(0), "This build was not compiled with Parakeet support.");
  EXPECT_EQ(events.payloads_of("recorder-toast").at(0)["title"], "Parakeet transcription unavailable");
}

TEST_F(TranscriptionServerTest, CloudBackendSendsChunkWavWithItsModel) {
  // The provider clients' upload with the user's stored key, against the
  // fake provider API; the key lookup runs on the app's own runtime.
  ql::test::RealApp parts{RuntimeOptions{.workers = 1}};
  ql::test::SimApiKeys keys{parts.app};
  keys.set(providers::CloudProvider::Groq, "test-key");
  ql::test::FakeProviderApis fake;
  // The provider clients speak real TLS to the fake server, so they must trust the authority that
  // signed its certificate. The replacement lasts for this scope.
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{fake.ca().cert_pem()}})};
  auto& groq = fake.server();
  groq.on("POST", "/openai/v1/audio/transcriptions", ql::test::FakeReply::json(200, R"({"text":" hello from groq "})"));
  settings["transcription_backend"] = "groq";
  settings["transcription_language"] = "en-US";
  auto c = config();
  c.remote = make_provider_remote_transcriber(parts.app);
  start(std::move(c));
  auto ws = connect();
  ASSERT_TRUE(ws);
  send_audio(*ws, "speaker", 16000);
  send(*ws, build_asr_eos_message(std::nullopt));
  auto all = read_all(*ws);
  // Greeting, transcript and close.
  ASSERT_EQ(all.size(), 3u);
  auto t = nlohmann::json::parse(all[1]);
  EXPECT_EQ(t["text"], "hello from groq");  // the upload answers the text trimmed
  EXPECT_EQ(t["source"], "speaker");

  auto requests = groq.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& req = requests[0];
  EXPECT_EQ(req.headers.get("Authorization"), "Bearer test-key");
  EXPECT_NE(req.body.find(R"(name="file"; filename="chunk.wav")"), std::string::npos);
  // The setting is "groq" with no model after it, so the default model is sent. The language
  // "en-US" is cut to "en" in the check below.
  EXPECT_NE(req.body.find("whisper-large-v3-turbo"), std::string::npos);
  EXPECT_NE(req.body.find("name=\"language\"\r\n\r\nen\r\n"), std::string::npos);
  // The file: RIFF/WAVE, PCM, mono, 16000 Hz, 16-bit, 32000 data bytes.
  auto riff = req.body.find("RIFF");
  ASSERT_NE(riff, std::string::npos);
  // The canonical header of a PCM file is 44 bytes long; the offsets read below count from "RIFF",
  // not from the start of the multipart body.
  auto wav = req.body.substr(riff, 44);
  // WAV fields are little-endian. The cast to unsigned char keeps bytes above 0x7F from being
  // sign-extended: 16000 is stored as 80 3E 00 00, and a negative 0x80 would spoil the result.
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(wav[at])) |
                                          static_cast<unsigned>(static_cast<unsigned char>(wav[at + 1])) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(u16(20), 1u);
  EXPECT_EQ(u16(22), 1u);
  EXPECT_EQ(u32(24), 16000u);
  EXPECT_EQ(u16(34), 16u);
  // 16000 samples at two bytes each, so the floats were converted to 16-bit before the upload.
  EXPECT_EQ(u32(40), 32000u);
  EXPECT_TRUE(engine->calls().empty());
  // The app is local to this test and would be destroyed before the fixture's members, so the
  // server has to be released by hand here.
  server.reset();  // before the app its uploads use
}

TEST_F(TranscriptionServerTest, StreamTargetIsTheOwnServerWithItsSecretOrTheEnvironment) {
  ql::test::ScopedEnv env;
  // A value in the developer's own environment would otherwise win over the results expected here.
  env.unset("TRANSCRIBE_WS_URL");
  EXPECT_FALSE(resolve_asr_target(nullptr));
  start(config());
  // Ownership moves into the handle and the fixture's server is null from here on, so connect()
  // and the other helpers that use it must not be called in the rest of this test.
  RunningTranscriptionServer handle{std::shared_ptr<TranscriptionServer>(std::move(server))};
  auto own = resolve_asr_target(&handle);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->url, handle.server->transcribe_url());
  EXPECT_EQ(own->headers.get(kTranscriptionSecretHeader), handle.server->secret());
  env.set("TRANSCRIBE_WS_URL", "ws://asr.example/stream");
  // The environment wins even though the own server is running, and the secret stays behind: it
  // belongs to that server and is not sent to another address.
  auto other = resolve_asr_target(&handle);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->url, "ws://asr.example/stream");
  EXPECT_FALSE(other->headers.get(kTranscriptionSecretHeader));
}

TEST(TranscriptionBackendSetting, ParsesExactTexts) {
  using K = TranscriptionBackendKind;
  struct Case {
    const char* text;
    K kind;
    std::optional<std::string> model;
    const char* debug;
  };
  // The backend's name must match exactly: "Groq" and "openai " fall back to Whisper. Only the
  // model after the colon is trimmed, so " distil " gives "distil", and one of blanks alone counts
  // as none.
  const Case cases[] = {
      {"whisper", K::Whisper, std::nullopt, "Whisper"},
      {"parakeet", K::Parakeet, std::nullopt, "Parakeet"},
      {"apple_speech", K::AppleSpeech, std::nullopt, "AppleSpeech"},
      {"deepgram", K::Deepgram, std::nullopt, "Deepgram"},
      {"groq", K::Groq, std::nullopt, "Groq(None)"},
      {"groq:   ", K::Groq, std::nullopt, "Groq(None)"},
      {"groq: distil ", K::Groq, std::string("distil"), "Groq(Some(\"distil\"))"},
      {"openai:whisper-1", K::OpenAI, std::string("whisper-1"), "OpenAI(Some(\"whisper-1\"))"},
      {"Groq", K::Whisper, std::nullopt, "Whisper"},
      {"openai ", K::Whisper, std::nullopt, "Whisper"},
  };
  for (const auto& c : cases) {
    auto b = parse_transcription_backend(c.text);
    EXPECT_EQ(b.kind, c.kind) << c.text;
    EXPECT_EQ(b.model, c.model) << c.text;
    EXPECT_EQ(backend_debug_text(b), c.debug) << c.text;
  }
  // The parsed setting keeps "no model" as such; the default for the backend is filled in only
  // when a model is asked for.
  EXPECT_EQ(remote_model_or_default(parse_transcription_backend("groq:  ")), "whisper-large-v3-turbo");
  EXPECT_EQ(remote_model_or_default(parse_transcription_backend("openai")), "gpt-4o-transcribe");
}

// What the general reader makes of a text: the audio message, if any.
std::optional<AudioMessage> read_audio_generally(std::string_view text) {
  // Text that is not JSON and JSON that is not an audio message both give nullopt.
  auto parsed = json::parse_outside(text);
  if (!parsed) return std::nullopt;
  return audio_message_of(*parsed);
}

// The client's own messages take the direct path and read back as the
// general reader reads them, to the bit: every kind of float, including
// ones that are integers, negative zero, the smallest and the largest.
TEST(AudioMessageReading, TheClientsMessagesReadDirectlyAsTheGeneralReaderReadsThem) {
  std::vector<float> samples = {0.1f, -0.5f, 0.0f, -0.0f, 1.0f, -1.0f, 3.0f, 1e-45f, -1.17549435e-38f,
                                3.40282347e38f, 0.333333343f, 1e-30f, 123456.789f};
  // The fixed seed repeats the same samples on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  while (samples.size() < 20000) {
    // Random bit patterns spread over all exponents, tiny and huge alike, where evenly spread
    // values would nearly all be large. NaN and the infinities are left out, as JSON has no number
    // for them.
    const float f = std::bit_cast<float>(bits(random));
    if (std::isfinite(f)) samples.push_back(f);
  }
  // NaN and infinity are put in the middle and at the end of what is sent. Both readers must skip
  // them, so the list without them stays the expected result.
  std::vector<float> with_gaps = samples;
  with_gaps.insert(with_gaps.begin() + 5, std::numeric_limits<float>::quiet_NaN());
  with_gaps.push_back(std::numeric_limits<float>::infinity());
  for (const char* source : {"mic", "speaker"}) {
    const std::string text = build_asr_audio_message(with_gaps, source, 9, 16000, std::string("rec_1"));
    auto direct = read_audio_message_fast(text);
    auto general = read_audio_generally(text);
    ASSERT_TRUE(direct) << source;
    ASSERT_TRUE(general) << source;
    EXPECT_EQ(direct->source, source);
    EXPECT_EQ(general->source, source);
    // The values sent (negative zero reads as zero: "-0" is an integer).
    EXPECT_EQ(direct->samples, samples);
    ASSERT_EQ(general->samples.size(), samples.size());
    // Compares the bits because == takes 0.0 and -0.0 as equal: samples[3] is sent as -0.0 and
    // passes the check above with either sign, but both readers must agree on which.
    for (std::size_t i = 0; i < samples.size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(direct->samples[i]), std::bit_cast<std::uint32_t>(general->samples[i]))
          << i << ": " << samples[i];
  }
}

// Any other text goes to the general reader; where the direct path does
// take one, both agree.
TEST(AudioMessageReading, OtherFormsAreLeftToTheGeneralReader) {
  struct Case {
    std::string text;
    bool direct;                        // the direct path takes it
    std::optional<AudioMessage> reads;  // what the server makes of it
  };
  // The default source "mixed" is what a message reads as when its source is absent or no string,
  // such as 7 below.
  const auto audio = [](std::vector<float> samples, std::string source = "mixed") {
    return std::optional<AudioMessage>(AudioMessage{std::move(samples), std::move(source)});
  };
  // The third case goes just past the 64-bit integer ranges: 18446744073709551616 is 2^64 and
  // -9223372036854775809 is one below -2^63, so both must be read as floats. A space after the
  // closing brace is still taken directly, while one inside the array or before the message is
  // not.
  const Case cases[] = {
      {R"({"data":[1,2.5,-3e2,null,4E-1],"source":"speaker","type":"audio"})", true,
       audio({1.0f, 2.5f, -300.0f, 0.4f}, "speaker")},
      {R"({"data":[],"type":"audio"})", true, audio({})},
      {R"({"data":[-0,18446744073709551616,-9223372036854775809],"type":"audio","source":7})", true,
       audio({0.0f, 1.8446744e19f, -9.223372e18f})},
      {R"({"data":[1],"type":"audio"} )", true, audio({1.0f})},
      // Valid, in another form.
      {R"({"data":[1, 2],"type":"audio"})", false, audio({1.0f, 2.0f})},
      {R"({"type":"audio","data":[1]})", false, audio({1.0f})},
      {R"( {"data":[1],"type":"audio"})", false, audio({1.0f})},
      {R"({"data":[1,"a",[2],{}],"type":"audio"})", false, audio({1.0f})},
      {R"({"data":[1],"type":"audio","data":[2]})", false, read_audio_generally(R"({"data":[1],"type":"audio","data":[2]})")},
      {R"({"data":[1e400],"type":"audio"})", false, read_audio_generally(R"({"data":[1e400],"type":"audio"})")},
      // Not audio.
      {R"({"data":[1],"type":"audi"})", false, std::nullopt},
      {R"({"data":[1],"type":["audio"]})", false, std::nullopt},
      {R"({"data":[1]})", false, std::nullopt},
      // Not JSON.
      {R"({"data":[1],})", false, std::nullopt},
      {R"({"data":[1],,"type":"audio"})", false, std::nullopt},
      {R"({"data":[1],"type":"audio"} x)", false, std::nullopt},
      {R"({"data":[1],"type":"audio")", false, std::nullopt},
      {R"({"data":[1,2)", false, std::nullopt},
      {R"({"data":[1,],"type":"audio"})", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // False here means only that the direct path declines; the general reader then decides whether
    // the text is audio, which the next check covers.
    EXPECT_EQ(read_audio_message_fast(c.text).has_value(), c.direct) << c.text;
    EXPECT_EQ(read_audio_generally(c.text), c.reads) << c.text;
    if (c.direct) EXPECT_EQ(read_audio_message_fast(c.text), c.reads) << c.text;
  }
  // Numbers JSON does not have.
  for (const char* number : {"01", "1.", ".5", "+1", "1e", "1e+", "-", "--1", "Infinity", "NaN", "0x10", "nul", "1.5.2"}) {
    // Doubled braces are literal ones for fmt: "01" gives {"data":[01],"type":"audio"}. The direct
    // path has to reject these itself, since a lenient number parser would accept several of them.
    const std::string text = fmt::format(R"({{"data":[{}],"type":"audio"}})", number);
    EXPECT_FALSE(read_audio_message_fast(text)) << text;
    EXPECT_FALSE(read_audio_generally(text)) << text;
  }
}

TEST(TranscriptionLanguageSetting, CodesAutoAndUnknown) {
  auto known = [](std::string_view c) { return c == "en" || c == "de"; };
  // Returns a settings reader that answers the same value whatever key it is asked for.
  auto read = [](const char* v) {
    return [v](std::string_view) -> std::optional<nlohmann::json> { return nlohmann::json(v); };
  };
  // The value is trimmed, lowercased and cut at the first "-" or "_" before the lookup: " en-US "
  // becomes "en" and "DE_at" becomes "de".
  EXPECT_EQ(preferred_transcription_language(read(" en-US "), known), "en");
  EXPECT_EQ(preferred_transcription_language(read("DE_at"), known), "de");
  EXPECT_EQ(preferred_transcription_language(read("AUTO"), known), std::nullopt);
  ql::test::LogCapture log;
  // An unknown code gives nullopt just as "auto" does; the logged warning is what tells a user's
  // mistake from a choice.
  EXPECT_EQ(preferred_transcription_language(read("xx"), known), std::nullopt);
  EXPECT_TRUE(log.contains("Invalid transcription_language \"xx\", using auto-detect"));
}

TEST(LiveAudioBuffer, KeepsTheNewestSamplesUpToTheCap) {
  ql::test::LogCapture log;
  std::deque<float> buffer;
  std::vector<float> ten_seconds(160000, 0.1f);
  // 160000 samples against a cap of 96000 leave 64000 too many, which at 16 kHz are the 4.00 s in
  // the log. The drop is logged once for the push, not once for each sample.
  push_live_audio(buffer, ten_seconds, 96000, "mic");
  EXPECT_EQ(buffer.size(), 96000u);
  EXPECT_EQ(log.lines_with("[TranscriptServer] Dropped 4.00s of stale mic live audio").size(), 1u);
}

}  // namespace
}  // namespace ql::transcription
