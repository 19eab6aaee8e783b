// The transcription test session: its messages, the start's refusals, and a
// whole session from a simulated microphone to a loopback server.

#include <mutex>

#include "app/app_state.hpp"
#include "app/settings_loader.hpp"
#include "app/settings_values.hpp"
#include "audio/audio_devices.hpp"
#include "model_host_fixture.hpp"
#include "models/test_session.hpp"
#include "platform/sim/sim_audio_host.hpp"
#include "transcription/local_transcription_server.hpp"

namespace ql::models::test {
namespace {

// Compares the messages as text, since parsing them would hide the key order (alphabetical), the
// number format and how odd samples are written.
TEST(TestSessionMessages, StartAndAudioMessagesAreExact) {
  EXPECT_EQ(test_session_start_message(),
            R"({"format":"json-f32","rate_hz":16000,"session_id":"onboarding-test","sources":["mic"],"type":"start"})");
  // 8,000 samples are half a second at 16 kHz, the length of one audio block.
  std::vector<float> samples(8'000, 0.0f);
  samples[0] = 0.1f;
  // JSON has no form for NaN or infinity, so such samples must go out as null and the rest of the
  // block must survive.
  samples[1] = std::numeric_limits<float>::quiet_NaN();
  samples[2] = -std::numeric_limits<float>::infinity();
  samples[3] = -1.0f;
  // The third argument is the position of the first sample in the stream: 24,000 / 16,000 gives
  // t0_sec 1.5, and (24,000 + 8,000) / 16,000 gives t1_sec 2.0.
  const auto text = test_session_audio_message(samples, 3, 24'000);
  // 0.1f is widened to a double before it is written, hence the long tail of digits.
  EXPECT_TRUE(text.starts_with(R"({"data":[0.10000000149011612,null,null,-1.0,0.0,)")) << text.substr(0, 80);
  auto value = Json::parse(text);
  EXPECT_EQ(value["data"].size(), 8'000u);
  EXPECT_TRUE(text.ends_with(
      R"(],"rate_hz":16000,"seq":3,"session_id":"onboarding-test","source":"mic","t0_sec":1.5,"t1_sec":2.0,"type":"audio"})"))
      << text.substr(text.size() - 120);
  // Seconds are computed in 32 bits: 1/3 of a second is not a double's 1/3.
  const auto third = Json::parse(test_session_audio_message(samples, 0, 16'000 / 3 * 1));
  // The integer division makes the start sample 5333, so the quotient is about 0.33331. It is
  // rounded as a float first and then widened, which differs from a division done in doubles.
  EXPECT_EQ(third["t0_sec"].get<double>(), static_cast<double>(5333.0f / 16000.0f));
}

TEST(TestSessionMessages, CaptureBlocksBecomeMonoAt16kHz) {
  // 48 kHz stereo signed 16-bit: 480 frames in 10 ms.
  std::vector<std::int16_t> stereo;
  // Left is at full scale and right is silent, so the mono mean is 0.5. Going from 48 kHz to 16
  // kHz keeps one frame in three: 480 become 160. The tight float comparison also demands that
  // 32767 maps to 1.0; dividing by 32768 would give 0.49998 and fail.
  for (int i = 0; i < 480; ++i) {
    stereo.push_back(32767);
    stereo.push_back(0);
  }
  // The buffer takes a raw pointer and counts samples, not frames (960 here), so the vector must
  // outlive it.
  platform::SampleBuffer buffer{platform::SampleFormat::I16, stereo.data(), stereo.size()};
  auto block = test_capture_block(buffer, 48'000, 2);
  ASSERT_EQ(block.size(), 160u);
  for (float s : block) EXPECT_FLOAT_EQ(s, 0.5f);

  // Unsigned samples are centred: 0 is -1, 65535 is 1, and 32767 lies just below the midpoint, so
  // it is compared with a tolerance.
  std::vector<std::uint16_t> unsigned_mono{0, 65535, 32767};
  platform::SampleBuffer u16{platform::SampleFormat::U16, unsigned_mono.data(), unsigned_mono.size()};
  auto same_rate = test_capture_block(u16, 16'000, 1);
  ASSERT_EQ(same_rate.size(), 3u);
  EXPECT_FLOAT_EQ(same_rate[0], -1.0f);
  EXPECT_FLOAT_EQ(same_rate[1], 1.0f);
  EXPECT_NEAR(same_rate[2], 0.0f, 1e-4);
  std::vector<double> f64(4);
  // A format that cannot be converted yields an empty block instead of an error; the start command
  // refuses such a microphone beforehand.
  EXPECT_TRUE(test_capture_block({platform::SampleFormat::F64, f64.data(), f64.size()}, 16'000, 1).empty());
}

// A local server handle that names another address.
struct ServerAt final : transcription::LocalTranscriptionServerHandle {
  // Holds a fixed address, so a test can point the session at the loopback host or at a port where
  // nothing answers.
  explicit ServerAt(std::string a) : addr(std::move(a)) {}
  std::string address() const override { return addr; }
  std::string addr;
};

// Sets up a machine on which a start succeeds: a 48 kHz stereo microphone, one installed Whisper
// model and a managed application state. Tests then break one part at a time. The server address
// is not set here; each test chooses it through use_server or serve_transcribe.
class TestSessionTest : public ModelHostTest {
 protected:
  TestSessionTest() {
    // The state must be managed first, because use_server and set_recording look it up there.
    app::manage_app_state(state, app::load_app_state(app));
    // The simulated microphone shares the runtime's clock, so captured audio grows with the manual
    // time that a test lets pass.
    mic = std::make_shared<platform::SimAudioHost>(runtime->clock(), runtime->executor());
    plug_mic(platform::InputConfig{48'000, 2, platform::SampleFormat::I16});
    models->audio_devices = audio::make_audio_devices(mic);
    // Ten bytes are enough for the start to accept the model as present.
    make_file(models_dir() / "ggml-tiny.bin", 10);
  }
  // The order matters. A held play is released first, because a capture thread still waiting in it
  // could not be joined below; then the session is stopped, and only after that are the state and
  // the models dropped.
  ~TestSessionTest() override {
    platform::SimAudioHost* host = mic.get();
    host->hold_play("mic", false);
    stop_test_session(*models);
    // Joins the capture threads while the host still lives.
    state.clear();
    models.reset();
  }
  // Plugs under the same id again, so a second call replaces the configuration. It also makes the
  // device the default input, which restores a default that a test removed.
  void plug_mic(platform::InputConfig config) {
    platform::SimDevice device;
    device.id = "mic";
    device.name = "Microphone";
    device.config = config;
    mic->plug(device);
    mic->set_default_input("mic");
  }
  // Stores the handle under the state's lock and returns only when that is done, so a start that
  // follows sees the new address.
  void use_server(std::string address) {
    auto handle = std::make_shared<ServerAt>(std::move(address));
    runtime->block_on([&]() -> Task<void> {
      auto shared = state.try_get<app::SharedAppState>();
      auto locked = co_await shared->lock();
      locked->local_transcription_server = handle;
    });
  }
  // An id makes the application look as if a recording were running; nullopt ends that.
  void set_recording(std::optional<std::string> id) {
    runtime->block_on([&]() -> Task<void> {
      auto shared = state.try_get<app::SharedAppState>();
      auto locked = co_await shared->lock();
      co_await locked->current_recording_id->set(id);
    });
  }
  // Moves the manual clock in 10 ms steps until `done` holds.
  bool advance_until(const std::function<bool()>& done, std::chrono::milliseconds manual_limit = std::chrono::seconds(10)) {
    // Two limits apply: the manual one bounds simulated time, while this one ends the wait in real
    // time if sockets or threads hang.
    const auto real_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (auto spent = std::chrono::milliseconds(0); spent <= manual_limit; spent += std::chrono::milliseconds(10)) {
      // Work that is already due runs before the check, so the condition is judged on a settled
      // state and the clock moves no further than needed.
      runtime->run_until_idle();
      if (done()) return true;
      runtime->advance(std::chrono::milliseconds(10));
      // Capture threads and loopback sockets need real time. Without this pause the manual clock
      // could use up its limit before they had done anything.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::chrono::steady_clock::now() > real_deadline) break;
    }
    // The loop advances after its last check, so the condition gets one more look.
    return done();
  }
  // A server that records every text message and, after the start
  // message, answers with `replies`.
  void serve_transcribe(std::vector<std::string> replies, bool close_after_replies = false) {
    // The handler runs after this function has returned, so the replies are captured by value.
    host.on_websocket("/transcribe", [this, replies, close_after_replies](net::WebSocket ws,
                                                                         net::ServerRequest) -> Task<void> {
      bool answered = false;
      for (;;) {
        auto ev = co_await ws.receive();
        if (!ev) co_return;
        auto* message = std::get_if<net::WsMessage>(&*ev);
        // Anything other than a message, such as a close, ends the connection.
        if (!message) co_return;
        {
          // The inner block releases the mutex before the sends below suspend; a std::mutex must
          // not be held across a co_await, which may resume on another thread.
          std::lock_guard lock(seen_mutex);
          seen.push_back(message->data);
        }
        if (!answered) {
          answered = true;
          // A failed send is ignored here: the next receive ends the loop.
          for (const auto& r : replies) (void)co_await ws.send(net::WsMessage::text(r));
          if (close_after_replies) {
            (void)co_await ws.close(1000);
            co_return;
          }
        }
      }
    });
    use_server(fmt::format("127.0.0.1:{}", host.port()));
  }
  // Returns a copy, so a test can read it while the handler goes on appending.
  std::vector<std::string> seen_messages() {
    std::lock_guard lock(seen_mutex);
    return seen;
  }

  std::shared_ptr<platform::SimAudioHost> mic;
  // Guards seen, which the server handler writes and the test reads.
  std::mutex seen_mutex;
  std::vector<std::string> seen;
};

TEST_F(TestSessionTest, StreamsHalfSecondBlocksAndForwardsTrimmedLines) {
  // Only two of the five replies may reach the front end: the padded "hello", with is_final
  // defaulting to false, and the array form [text, final]. Blank text, invalid JSON and a text
  // that is no string are dropped without ending the session.
  serve_transcribe({R"({"text":"  hello  "})", R"({"text":"   ","is_final":true})", "not json", R"(["world",true])",
                    R"({"text":7})"});
  // Listens before the start, because the started event is out by the time the command answers.
  EventRecorder events(this->events);
  EXPECT_EQ(call_json("start_transcription_test"), ok("null"));
  EXPECT_EQ(events.payload_texts_of("test-session-started"), std::vector<std::string>{"{}"});
  EXPECT_EQ(mic->live_streams(), 1u);
  // Three messages are the start and two audio blocks, which takes one second of captured audio.
  ASSERT_TRUE(advance_until([&] { return seen_messages().size() >= 3 && events.count("test-transcript-chunk") == 2; }));

  auto messages = seen_messages();
  EXPECT_EQ(messages[0], test_session_start_message());
  // Sequence numbers begin at 0 and the blocks join without a gap: 0.0 to 0.5, then 0.5 to 1.0.
  // These halves are exact in binary, so plain equality works.
  for (std::uint64_t i = 0; i < 2; ++i) {
    auto audio = Json::parse(messages[1 + i]);
    EXPECT_EQ(audio["seq"], i);
    EXPECT_EQ(audio["t0_sec"], 0.5 * static_cast<double>(i));
    EXPECT_EQ(audio["t1_sec"], 0.5 * static_cast<double>(i + 1));
    EXPECT_EQ(audio["data"].size(), 8'000u);
    EXPECT_EQ(audio["source"], "mic");
  }
  EXPECT_EQ(events.payload_texts_of("test-transcript-chunk"),
            (std::vector<std::string>{R"({"is_final":false,"text":"hello"})", R"({"is_final":true,"text":"world"})"}));

  // A second start while it runs starts nothing.
  EXPECT_EQ(call_json("start_transcription_test"), ok("null"));
  EXPECT_EQ(events.count("test-session-started"), 1u);

  // Counts are compared before and after, so earlier log lines do not matter.
  const int stops = count_logged("[TestSession] stop requested");
  EXPECT_EQ(call_json("stop_transcription_test"), ok("null"));
  ASSERT_TRUE(advance_until([&] { return events.count("test-session-ended") == 1 && mic->live_streams() == 0; }));
  EXPECT_EQ(events.payload_texts_of("test-session-ended"), std::vector<std::string>{R"({"reason":"stopped"})"});
  // The session removes itself once it has ended, which is what lets a later start run.
  EXPECT_FALSE(current_test_session(*models));
  EXPECT_EQ(count_logged("[TestSession] stop requested"), stops + 1);
}

TEST_F(TestSessionTest, ServerClosingEndsTheSessionAndReleasesTheMicrophone) {
  // The server closes normally right after the start message; such an end is reported as
  // "stopped", not as an error.
  serve_transcribe({}, /*close_after_replies=*/true);
  EventRecorder events(this->events);
  EXPECT_EQ(call_json("start_transcription_test"), ok("null"));
  ASSERT_TRUE(advance_until([&] { return events.count("test-session-ended") == 1 && mic->live_streams() == 0; }));
  EXPECT_EQ(events.payload_texts_of("test-session-ended"), std::vector<std::string>{R"({"reason":"stopped"})"});
  // Fewer than 8,000 samples before the end: no audio message went out.
  EXPECT_EQ(seen_messages().size(), 1u);
}

TEST_F(TestSessionTest, NoServerEndsWithAnError) {
  std::uint16_t closed_port = 0;
  {
    ::ql::test::FakeServer gone;
    // Taking the port of a server that is then destroyed gives an address where a connection is
    // refused.
    closed_port = gone.port();
  }
  use_server(fmt::format("127.0.0.1:{}", closed_port));
  EventRecorder events(this->events);
  // The start succeeds without a server: the connection is made afterwards, and its failure
  // arrives as the ended event.
  EXPECT_EQ(call_json("start_transcription_test"), ok("null"));
  ASSERT_TRUE(advance_until([&] { return events.count("test-session-ended") == 1 && mic->live_streams() == 0; }));
  EXPECT_EQ(events.names(), (std::vector<std::string>{"test-session-started", "test-session-ended"}));
  EXPECT_EQ(events.payload_texts_of("test-session-ended"), std::vector<std::string>{R"({"reason":"error"})"});
  EXPECT_GE(count_logged("[TestSession] ended with error: ws connect failed: "), 1);
  // Over: a new start may run.
  EXPECT_FALSE(current_test_session(*models));
}

TEST_F(TestSessionTest, RefusedStartsLeaveNothingRunning) {
  use_server("127.0.0.1:9");
  // Each arrange breaks one condition of an otherwise working machine, so the error names that
  // condition alone.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"recording running", [&] { set_recording("rec-1"); }, "session-active: a recording is already running"},
      {"no whisper model", [&] { fs::remove(models_dir() / "ggml-tiny.bin"); },
       "no-engine: no transcription engine is ready yet"},
      {"no microphone", [&] { mic->set_default_input(std::nullopt); },
       "mic-permission: no microphone available or access not granted"},
      {"unsupported format", [&] { plug_mic({48'000, 1, platform::SampleFormat::F64}); },
       "mic-permission: unsupported microphone format F64"},
      {"configuration unreadable", [&] { mic->fail_config("mic", "device busy"); },
       "mic-permission: microphone unavailable (device busy)"},
      {"stream cannot be built", [&] { mic->fail_build("mic", "no access"); },
       "mic-permission: could not open microphone (no access)"},
      {"stream cannot start", [&] { mic->fail_play("mic", "denied"); },
       "mic-permission: could not start microphone (denied)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EventRecorder events(this->events);
    c.arrange();
    EXPECT_EQ(call_json("start_transcription_test"), failure(c.error));
    EXPECT_EQ(events.count("test-session-started"), 0u);
    EXPECT_FALSE(current_test_session(*models));
    // This matters most in the last case, where the stream has been built and only starting it
    // fails: it must be closed again.
    EXPECT_EQ(mic->live_streams(), 0u);
    // Put the machine back for the next case.
    set_recording(std::nullopt);
    make_file(models_dir() / "ggml-tiny.bin", 10);
    // Brings back both the format and the default input, which two of the cases change.
    plug_mic({48'000, 2, platform::SampleFormat::I16});
    mic->fail_config("mic", std::nullopt);
    mic->fail_build("mic", std::nullopt);
    mic->fail_play("mic", std::nullopt);
  }
  // Another backend needs no Whisper model.
  fs::remove(models_dir() / "ggml-tiny.bin");
  ASSERT_TRUE(app::write_settings_value(app.settings, "transcription_backend", "deepgram"));
  EXPECT_EQ(call_json("start_transcription_test"), ok("null"));
  EXPECT_EQ(call_json("stop_transcription_test"), ok("null"));
  // The stop command can answer before the session is over. Without this wait the next stop might
  // still find it and log a line.
  EXPECT_TRUE(advance_until([&] { return !current_test_session(*models) && mic->live_streams() == 0; }));
  // Stopping with no session answers null and logs nothing.
  const int stops = count_logged("[TestSession] stop requested");
  EXPECT_EQ(call_json("stop_transcription_test"), ok("null"));
  EXPECT_EQ(count_logged("[TestSession] stop requested"), stops);
}

TEST_F(TestSessionTest, MicrophoneStartingAfterTheWaitIsClosed) {
  use_server("127.0.0.1:9");
  // With play held, the device never reports that it runs, so the start stays in its wait.
  mic->hold_play("mic", true);
  EventRecorder events(this->events);
  // Invoked without waiting for the reply, which comes only when the test moves the clock.
  auto rx = shell.invoke("start_transcription_test", Json::object(), "main");
  // The start must have reached the held play before time moves.
  ASSERT_TRUE(pump_until([&] { return mic->plays_held() == 1; }));
  // Checks the limit from both sides: one millisecond before it there is no reply, and at the
  // limit the refusal arrives.
  runtime->advance(kTestMicStartLimit - std::chrono::milliseconds(1));
  EXPECT_FALSE(rx.try_recv());
  runtime->advance(std::chrono::milliseconds(1));
  runtime->run_until_idle();
  auto reply = rx.try_recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, failure("mic-permission: microphone did not start in time"));

  // The device starts late: its stream is closed at once, nothing starts.
  mic->hold_play("mic", false);
  ASSERT_TRUE(pump_until([&] { return mic->live_streams() == 0 && count_logged("capture thread stopped") >= 1; }));
  EXPECT_EQ(events.count("test-session-started"), 0u);
  EXPECT_FALSE(current_test_session(*models));
}

}  // namespace
}  // namespace ql::models::test
