// The live path on the real engine: the local transcription server built as
// the program builds it, with the models folder holding a generated model,
// transcribes what a client streams with whisper.cpp; without a model it
// says which model to download.

#include <cmath>
#include <random>

#include "app/settings_values.hpp"
#include "core/event_bus.hpp"
#include "models/local_engine.hpp"
#include "models_fixture.hpp"
#include "net/websocket.hpp"
#include "support/log_capture.hpp"
#include "transcription/asr_messages.hpp"

namespace ql::models::test {
namespace {

using namespace std::chrono_literals;
using transcription::TranscriptionServer;

class LocalServerWhisperTest : public ::testing::Test {
 protected:
  ::ql::test::RealApp world{RuntimeOptions{.workers = 2}};
  std::unique_ptr<TranscriptionServer> server;

  fs::path models_dir() const { return world.home.app_data() / "models"; }

  // The server was built on world's runtime, so it is stopped and destroyed while world still
  // exists. It is null when a test ended before start() created it.
  ~LocalServerWhisperTest() override {
    if (server) server->stop();
    server.reset();
  }

  // The configuration is built here from the application's state, so the tests put their model
  // file or language setting in place before calling this.
  void start() {
    auto config = local_transcription_server_config(world.recorder_app, nullptr,
                                                    transcription::make_provider_remote_transcriber(world.app));
    // Port 0 asks the system for a free port, which keeps parallel runs from colliding. The client
    // therefore takes its address from transcribe_url().
    config.port = 0;
    server = std::make_unique<TranscriptionServer>(*world.runtime, std::move(config));
    auto started = server->start();
    ASSERT_TRUE(started) << started.error().message;
  }

  net::WebSocket connect() {
    net::WsConnectOptions o;
    o.url = server->transcribe_url();
    // The secret comes from the running server itself, so the client presents the value that this
    // instance holds.
    o.headers.add(transcription::kTranscriptionSecretHeader, server->secret());
    auto ws = world.runtime->block_on(net::connect_websocket(world.runtime->executor(), std::move(o)));
    EXPECT_TRUE(ws) << ws.error().message;
    return std::move(*ws);
  }

  void send(net::WebSocket& ws, std::string text) {
    auto r = world.runtime->block_on(ws.send(net::WsMessage::text(std::move(text))));
    ASSERT_TRUE(r) << r.error().message;
  }

  // Everything the server sends until it closes.
  std::vector<nlohmann::json> stream(std::size_t samples) {
    auto ws = connect();
    // A fixed seed gives the same noise on each run.
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, 0.2f);
    std::vector<float> audio(samples);
    // A steady tone of amplitude 0.2 with faint noise on top, of standard deviation 0.05 × 0.2 =
    // 0.01, so the model is given something other than silence.
    for (std::size_t i = 0; i < samples; ++i)
      audio[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.07)) + 0.05f * d(rng);
    // The three messages carry the same recording id and go in this order: start, all the audio at
    // once, then the end, after which the loop below waits for the server to close.
    send(ws, transcription::build_asr_start_message(std::string("recording_1")));
    send(ws, transcription::build_asr_audio_message(audio, "mic", 0, 0, std::string("recording_1")));
    send(ws, transcription::build_asr_eos_message(std::string("recording_1")));
    std::vector<nlohmann::json> out;
    for (;;) {
      // The minute applies to each message, not to the whole stream. A timeout or an error ends
      // the loop just as a close does, so the tests check how many messages arrived.
      auto ev = world.runtime->block_on(ws.receive(), 60s);
      if (!ev || std::holds_alternative<net::WsClose>(*ev)) break;
      out.push_back(nlohmann::json::parse(std::get<net::WsMessage>(*ev).data));
    }
    return out;
  }
};

TEST_F(LocalServerWhisperTest, AModelInTheFolderMeansWhisperCppTranscribesTheStream) {
  // The words given here are what the generated model produces as its transcript, whatever the
  // audio holds.
  make_whisper_model(models_dir() / "ggml-base.bin", {"live", "from", "whisper"});
  ql::test::LogCapture log;
  start();
  // Three seconds at Whisper's 16 kHz.
  auto messages = stream(48000);
  // The first message is the greeting, marked "system"; the second is the final text for the
  // microphone.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["source"], "system");
  EXPECT_EQ(messages[1]["text"], "live from whisper");
  EXPECT_EQ(messages[1]["source"], "mic");
  EXPECT_EQ(messages[1]["is_final"], true);
  EXPECT_TRUE(log.contains("Found preferred Whisper model"));
  EXPECT_TRUE(log.contains("Whisper model loaded once for this session"));
}

TEST_F(LocalServerWhisperTest, WithoutAModelTheUserIsToldWhichOneToDownload) {
  // Recording begins before the server starts, so no event can slip by.
  EventRecorder events(world.events);
  {
    // The inner scope lets go of the settings store before the server starts. With German set, the
    // advice below names a multilingual model.
    auto store = app::open_app_settings_file(world.app, "settings.json");
    ASSERT_TRUE(store);
    (*store)->set("transcription_language", "de");
  }
  start();
  auto messages = stream(16000);
  ASSERT_EQ(messages.size(), 1u);  // the greeting; no text without a model
  const std::string advice =
      "No Whisper model is installed. Download Distil Large V3 (Multilingual) (ggml-distil-large-v3.bin, 1520 MB) "
      "in Settings → AI & Models.";
  // The payload is the bare advice string, sent exactly once; the toast carries the same text as
  // its description.
  EXPECT_EQ(events.payloads_of("transcription-error"), std::vector<nlohmann::json>{advice});
  auto toasts = events.payloads_of("recorder-toast");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]["description"], advice);
  EXPECT_EQ(toasts[0]["title"], "No transcription model");
}

}  // namespace
}  // namespace ql::models::test
