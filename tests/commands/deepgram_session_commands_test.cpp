// The front end's own Deepgram session, through the command surface, against
// a loopback fake of the streaming endpoint.

#include <gtest/gtest.h>

#include <thread>

#include "support/log_capture.hpp"
#include "support/net/fake_deepgram.hpp"
#include "surface_fixture.hpp"
#include "transcription/deepgram_service.hpp"

namespace ql::commands::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Conns = std::vector<ql::test::DeepgramFakeConnection>;

constexpr const char* kNoSession = "No active Deepgram session";
constexpr const char* kDefaultTarget =
    "/v1/listen?model=nova-3&encoding=linear16&sample_rate=16000&interim_results=true&punctuate=true"
    "&smart_format=true&diarize=true&endpointing=300&language=en&utterance_end_ms=1000";

class DeepgramSessionCommands : public SurfaceTest {
 protected:
  ql::test::FakeDeepgram fake;
  std::shared_ptr<transcription::FixedDeepgramKeys> keys = std::make_shared<transcription::FixedDeepgramKeys>("K");
  EventRecorder recorder{events};

  DeepgramSessionCommands() {
    auto service = std::make_shared<transcription::DeepgramService>();
    service->base_url = fake.base_url();
    service->keys = keys;
    state.try_get<transcription::TranscriptionServices>()->deepgram = service;
  }

  // A call whose body waits on the network: the runtime is pumped (its
  // clock standing still) until the reply is settled.
  platform::Reply net_call(const std::string& command, json payload = json::object()) {
    auto rx = shell.invoke(command, std::move(payload), "main");
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      runtime->run_until_idle();
      if (auto reply = rx.try_recv()) return *reply;
      if (std::chrono::steady_clock::now() > give_up) return {false, "no reply"};
      std::this_thread::sleep_for(1ms);
    }
  }
  bool pump_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      runtime->run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  bool fake_has(const std::function<bool(const Conns&)>& done) {
    return pump_until([&] { return done(fake.connections()); });
  }
};

TEST_F(DeepgramSessionCommands, WithoutASessionOnlyActiveAndCloseSucceed) {
  EXPECT_EQ(net_call("send_audio_to_deepgram", {{"audioData", {1, 2}}}), failure(kNoSession));
  EXPECT_EQ(net_call("send_deepgram_keepalive"), failure(kNoSession));
  EXPECT_EQ(net_call("get_deepgram_audio_duration"), failure(kNoSession));
  EXPECT_EQ(net_call("is_deepgram_session_active"), ok("false"));
  const int closed_lines = count_logged("[Cloud] Deepgram session closed");
  EXPECT_EQ(net_call("close_deepgram_session"), ok("null"));
  EXPECT_EQ(net_call("close_deepgram_session"), ok("null"));
  EXPECT_EQ(count_logged("[Cloud] Deepgram session closed"), closed_lines);
  EXPECT_EQ(fake.connection_count(), 0u);
}

TEST_F(DeepgramSessionCommands, AudioSentCountsAsSixteenBitMonoSeconds) {
  ASSERT_EQ(net_call("start_deepgram_session"), ok("null"));
  EXPECT_EQ(net_call("is_deepgram_session_active"), ok("true"));
  ASSERT_TRUE(fake_has([](const Conns& c) { return c.size() == 1; }));
  EXPECT_EQ(fake.connection(0).target, kDefaultTarget);
  EXPECT_EQ(fake.connection(0).headers.get("Authorization"), "Token K");

  json half(json::array());
  for (int i = 0; i < 16000; ++i) half.push_back(i % 256);
  EXPECT_EQ(net_call("send_audio_to_deepgram", {{"audioData", half}}), ok("null"));
  EXPECT_EQ(net_call("send_deepgram_keepalive"), ok("null"));
  EXPECT_EQ(net_call("send_audio_to_deepgram", {{"audioData", half}}), ok("null"));
  EXPECT_EQ(net_call("send_audio_to_deepgram", {{"audioData", json::array()}}), ok("null"));
  EXPECT_EQ(net_call("get_deepgram_audio_duration"), ok("1.0"));

  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].messages.size() == 4; }));
  const auto seen = fake.connection(0);
  EXPECT_TRUE(seen.messages[0].binary);
  ASSERT_EQ(seen.messages[0].data.size(), 16000u);
  EXPECT_EQ(static_cast<unsigned char>(seen.messages[0].data[255]), 255u);
  EXPECT_EQ(seen.messages[1].data, R"({"type":"KeepAlive"})");
  EXPECT_TRUE(seen.messages[3].binary);
  EXPECT_TRUE(seen.messages[3].data.empty());

  EXPECT_EQ(net_call("close_deepgram_session"), ok("null"));
  EXPECT_EQ(net_call("is_deepgram_session_active"), ok("false"));
  EXPECT_TRUE(fake.wait_until([](const Conns& c) { return c[0].client_closed; }));
}

TEST_F(DeepgramSessionCommands, ASecondStartClosesTheFirstWithoutAnError) {
  // Only this test's lines: another test of the program starts the same session.
  ::ql::test::LogCapture logs;
  ASSERT_EQ(net_call("start_deepgram_session"), ok("null"));
  ASSERT_EQ(net_call("start_deepgram_session_with_config"), ok("null"));
  ASSERT_TRUE(fake_has([](const Conns& c) { return c.size() == 2 && c[0].client_closed; }));
  // The configured variant with nothing given opens the same session.
  EXPECT_EQ(fake.connection(1).target, kDefaultTarget);
  ASSERT_TRUE(pump_until([&] { return recorder.count("deepgram-closed") == 1; }));
  EXPECT_EQ(recorder.count("deepgram-error"), 0u);
  EXPECT_EQ(net_call("is_deepgram_session_active"), ok("true"));
  EXPECT_EQ(logs.lines_with("[Cloud] Deepgram session started with custom config").size(), 1u);
  EXPECT_EQ(net_call("send_deepgram_keepalive"), ok("null"));
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[1].text_count(R"({"type":"KeepAlive"})") == 1; }));
  EXPECT_EQ(fake.connection(0).text_count(R"({"type":"KeepAlive"})"), 0u);
}

TEST_F(DeepgramSessionCommands, TheConfiguredStartTakesItsArguments) {
  ASSERT_EQ(net_call("start_deepgram_session_with_config",
                     {{"model", "enhanced"},
                      {"language", "de"},
                      {"sampleRate", 0},
                      {"interimResults", nullptr},
                      {"diarize", false},
                      {"keyterms", {"a b", "c"}},
                      {"autoDetectLanguage", true},
                      {"utteranceEndMs", 1500}}),
            ok("null"));
  ASSERT_TRUE(fake_has([](const Conns& c) { return c.size() == 1; }));
  EXPECT_EQ(fake.connection(0).target,
            "/v1/listen?model=enhanced&encoding=linear16&sample_rate=0&interim_results=true&punctuate=true"
            "&smart_format=true&diarize=false&endpointing=300&language=multi&utterance_end_ms=1500"
            "&keywords=a%20b%2Cc");
  // No rate, no duration.
  EXPECT_EQ(net_call("get_deepgram_audio_duration"), ok("null"));
}

TEST_F(DeepgramSessionCommands, AFailedStartLeavesNoSession) {
  ASSERT_EQ(net_call("start_deepgram_session"), ok("null"));
  keys->set(std::nullopt);
  EXPECT_EQ(net_call("start_deepgram_session"), failure("No API key configured"));
  EXPECT_EQ(net_call("is_deepgram_session_active"), ok("false"));
  ASSERT_TRUE(fake_has([](const Conns& c) { return c.size() == 1 && c[0].client_closed; }));
  fake.refuse(401, "");
  keys->set("K");
  EXPECT_EQ(net_call("start_deepgram_session"),
            failure("WebSocket error: WebSocket upgrade refused: HTTP status 401 Unauthorized"));
}

TEST_F(DeepgramSessionCommands, ASessionTheServiceEndedStaysUntilClosed) {
  ASSERT_EQ(net_call("start_deepgram_session"), ok("null"));
  ASSERT_TRUE(fake_has([](const Conns& c) { return c.size() == 1; }));
  ASSERT_TRUE(fake.close(0, 1000, "done"));
  ASSERT_TRUE(pump_until([&] { return recorder.count("deepgram-closed") == 1; }));
  EXPECT_EQ(net_call("is_deepgram_session_active"), ok("true"));
  auto sent = net_call("send_audio_to_deepgram", {{"audioData", {1, 2, 3}}});
  EXPECT_FALSE(sent.success);
  EXPECT_TRUE(json::parse(sent.body).get<std::string>().starts_with("WebSocket error: ")) << sent.body;
  auto closed = net_call("close_deepgram_session");
  EXPECT_FALSE(closed.success);
  EXPECT_TRUE(json::parse(closed.body).get<std::string>().starts_with("WebSocket error: ")) << closed.body;
  EXPECT_EQ(net_call("is_deepgram_session_active"), ok("false"));
}

TEST_F(DeepgramSessionCommands, MalformedArgumentsNeverReachTheSession) {
  const std::string prefix = "invalid args `audioData` for command `send_audio_to_deepgram`: ";
  for (const json& bad : {json::array({256}), json::array({-1}), json::array({"1"}), json::array({1.5}), json("AQI=")}) {
    auto reply = net_call("send_audio_to_deepgram", {{"audioData", bad}});
    EXPECT_FALSE(reply.success) << bad.dump();
    EXPECT_TRUE(json::parse(reply.body).get<std::string>().starts_with(prefix)) << reply.body;
  }
  auto rate = net_call("start_deepgram_session_with_config", {{"sampleRate", -1}});
  EXPECT_FALSE(rate.success);
  EXPECT_TRUE(json::parse(rate.body).get<std::string>().starts_with("invalid args `sampleRate`")) << rate.body;
  EXPECT_EQ(fake.connection_count(), 0u);
}

}  // namespace
}  // namespace ql::commands::test
