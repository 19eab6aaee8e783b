// The Quillory cloud live loop against a loopback fake of the live socket,
// on the manual runtime: the announced first-connection ladder, the frames
// and keep-alives, the end sequence, the reconnect after the stream's
// reader ended and the give-up after five failed reconnects.

#include "transcription/cloud_live_stream.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "audio/pcm.hpp"
#include "core/nlohmann.hpp"
#include "net/endpoint.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"
#include "support/transcription_services.hpp"
#include "transcription/live_queue_support.hpp"

namespace ql::transcription {
namespace {

using namespace std::chrono_literals;
using Conns = std::vector<ql::test::DeepgramFakeConnection>;
using Json = nlohmann::json;

// The tail test compares a sent message with this whole text, so spacing and key order count.
constexpr const char* kClose = R"({"type":"close"})";
constexpr const char* kPing = R"({"type":"ping"})";

class CloudLiveStreamTest : public ::testing::Test, public ql::test::ManualRuntimePump {
 protected:
  CloudLiveStreamTest() {
    // The pump helpers drive this runtime, so it has to be set before any of them is called.
    pumped_runtime = real.runtime.get();
    service->trust = cloud.trust();
    cloud.accept_any_token();
    ql::test::sign_in(real.app, "tok", "org-7");
    // Puts the receiving ends into inputs and hands back the senders. Holding them as members
    // keeps both queues open; a test ends the stream normally by emptying both.
    auto senders = test::open_live_queues(inputs);
    mic_tx = std::move(senders.mic);
    speaker_tx = std::move(senders.speaker);
    inputs.recording_dir = real.home.root() / "rec";
    // The outcome is shared so that a test can still read it after inputs has been moved into the
    // loop.
    inputs.outcome = outcome;
  }
  // A failed assertion can leave a test with the loop still running. It is cancelled and pumped to
  // its end here, before the members it uses are destroyed.
  ~CloudLiveStreamTest() override {
    if (loop && !loop.is_finished()) {
      loop.cancel();
      pump_until([&] { return loop.is_finished(); }, 5s);
    }
  }

  Runtime& rt() { return *real.runtime; }
  // Moves inputs into the loop, so a test calls this once and makes its changes to inputs
  // beforehand.
  void start() {
    loop = spawn<Result<void>>(rt().executor(), run_cloud_transcription_stream(speech, std::move(inputs)));
  }
  // The state event and the fake's own count are separate signals, so both are waited for before a
  // test looks at connection 0.
  bool connected() {
    return pump_until([&] { return states_named("connected") == 1 && fake.connection_count() >= 1; });
  }
  std::size_t states_named(std::string_view state) {
    std::size_t n = 0;
    for (const auto& p : recorded.payloads_of(kTranscriptionStateEvent))
      if (p.value("state", "") == state) ++n;
    return n;
  }
  static void push(Sender<audio::AudioBlock>& tx, int blocks, float level) {
    test::push_live_blocks(tx, blocks, level);
  }
  // Takes a fresh snapshot of the connections at each poll. The predicates index c[0] without a
  // check, so a test must have seen connected() succeed first.
  bool fake_has(const std::function<bool(const Conns&)>& done) {
    return pump_until([&] {
      std::vector<ql::test::DeepgramFakeConnection> all;
      for (std::size_t i = 0; i < fake.connection_count(); ++i) all.push_back(fake.connection(i));
      return done(all);
    });
  }
  // Moves the manual clock in 50 ms steps, so a timer set in one step can fire in a later one. The
  // limit is in that clock's time, not real time. The loop's own result is returned, so callers
  // can check for success or read the error.
  Result<void> finish(std::chrono::milliseconds clock_limit = 60s) {
    for (auto moved = 0ms; !loop.is_finished() && moved < clock_limit; moved += 50ms) advance(50ms);
    EXPECT_TRUE(pump_until([&] { return loop.is_finished(); }));
    return rt().block_on(loop.join());
  }
  std::vector<Json> toasts() { return recorded.payloads_of("recorder-toast"); }

  ql::test::FakeCloud cloud;
  // Refers into cloud, which therefore has to be declared first.
  ql::test::FakeLiveTranscription& fake = cloud.live();
  ql::test::RealApp real;
  std::shared_ptr<CloudSpeechService> service = std::make_shared<CloudSpeechService>();
  TranscriptionServices speech = ql::test::transcription_services(real.app, service);
  EventRecorder recorded{real.events};
  Sender<audio::AudioBlock> mic_tx;
  Sender<audio::AudioBlock> speaker_tx;
  SharedLiveOutcome outcome = std::make_shared<LiveTranscriptionOutcome>();
  CloudStreamInputs inputs;
  JoinHandle<Result<void>> loop;
};

TEST_F(CloudLiveStreamTest, ARetryableFirstFailureIsAnnouncedThenTheSecondAttemptConnects) {
  ql::test::LogCapture log;
  fake.refuse(503, "busy");
  start();
  ASSERT_TRUE(pump_until([&] { return states_named("retry-wait") == 1; }));
  // The fake accepts again before the pause is over, so the second attempt succeeds.
  fake.accept();
  // The pause is 500 ms: after 490 ms nothing may have happened yet, and the next 20 ms pass the
  // mark.
  advance(490ms);
  EXPECT_EQ(states_named("retrying"), 0u);
  advance(20ms);
  ASSERT_TRUE(connected());
  const std::string error = "API error: 503 Service Unavailable: busy";
  // Whole payloads are compared, so an extra or missing field fails too. The first attempt is
  // announced as connecting and later ones as retrying, while the wait between them names the
  // attempt to come.
  EXPECT_EQ(recorded.payloads_of(kTranscriptionStateEvent),
            (std::vector<Json>{
                {{"attempt", 1}, {"backend", "ql_transcription"}, {"maxAttempts", 3}, {"state", "connecting"}},
                {{"attempt", 1},
                 {"backend", "ql_transcription"},
                 {"delayMs", 500},
                 {"error", error},
                 {"maxAttempts", 3},
                 {"nextAttempt", 2},
                 {"state", "retry-wait"}},
                {{"attempt", 2}, {"backend", "ql_transcription"}, {"maxAttempts", 3}, {"state", "retrying"}},
                {{"attempt", 2}, {"backend", "ql_transcription"}, {"maxAttempts", 3}, {"state", "connected"}}}));
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0]["level"], "warning");
  EXPECT_EQ(toasts()[0]["title"], kCloudRetryToastTitle);
  EXPECT_TRUE(log.contains("[DIRirireduzorev] Initial session connected on attempt 2/3"));
  // Dropping both senders closes the queues, which starts the end sequence that finish then
  // drives.
  mic_tx = {};
  speaker_tx = {};
  EXPECT_TRUE(finish());
}

TEST_F(CloudLiveStreamTest, ARefusalThatIsNotRetryableFailsAtOnceWithoutAToast) {
  struct Case {
    std::uint16_t status;
    std::string text;
  };
  for (const auto& c : {Case{401, "Not authenticated with Quillory"}, Case{402, "Insufficient credits"}}) {
    SCOPED_TRACE(c.status);
    // The last state and the empty toast list below must belong to this case alone.
    recorded.clear();
    fake.refuse(c.status, "no");
    // Each round needs its own queues, since the fixture's inputs can be moved away only once. The
    // senders live until the end of the round, so the loop ends because of the refusal and not
    // because its queues closed.
    auto [mtx, mrx] = make_channel<audio::AudioBlock>(4);
    auto [stx, srx] = make_channel<audio::AudioBlock>(4);
    CloudStreamInputs in;
    in.mic = std::move(mrx);
    in.speaker = std::move(srx);
    loop = spawn<Result<void>>(rt().executor(), run_cloud_transcription_stream(speech, std::move(in)));
    ASSERT_TRUE(pump_until([&] { return loop.is_finished(); }));
    auto result = rt().block_on(loop.join());
    ASSERT_FALSE(result);
    // One attempt is reported although three are allowed. The text depends on the status; the
    // fake's body does not appear in it.
    EXPECT_EQ(result.error().message, "Quillory transcription connection failed after 1 attempt(s): " + c.text);
    EXPECT_EQ(recorded.payloads_of(kTranscriptionStateEvent).back(), (Json{{"attempt", 1},
                                                                           {"backend", "ql_transcription"},
                                                                           {"error", c.text},
                                                                           {"maxAttempts", 3},
                                                                           {"state", "failed"}}));
    EXPECT_TRUE(toasts().empty());
  }
}

TEST_F(CloudLiveStreamTest, ThreeUnansweredAttemptsEndTheLadderAfterTheirLimitsAndPauses) {
  // Upgrades get no answer at all, so each attempt can end only at its own time limit.
  fake.hang_upgrades();
  start();
  // Just one state announces each attempt, connecting for the first and retrying for the others,
  // so their sum is the number of attempts begun.
  const auto attempts_seen = [&](std::size_t n) {
    return pump_until(
        [&] { return fake.connection_count() == 0 && states_named("connecting") + states_named("retrying") == n; });
  };
  ASSERT_TRUE(attempts_seen(1));
  // 19.9 s is just inside the 20 s limit; the next 200 ms cross it.
  advance(19'900ms, 100ms);
  EXPECT_EQ(states_named("retry-wait"), 0u);
  advance(200ms);
  ASSERT_TRUE(pump_until([&] { return states_named("retry-wait") == 1; }));
  advance(500ms);
  ASSERT_TRUE(attempts_seen(2));
  advance(20'000ms, 100ms);
  ASSERT_TRUE(pump_until([&] { return states_named("retry-wait") == 2; }));
  // The second pause is longer, 1500 ms after the first one's 500 ms.
  advance(1'500ms, 100ms);
  ASSERT_TRUE(attempts_seen(3));
  advance(20'100ms, 100ms);
  ASSERT_TRUE(pump_until([&] { return loop.is_finished(); }));
  auto result = rt().block_on(loop.join());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Quillory transcription connection failed after 3 attempt(s): session start timed out after 20s");
  const auto states = recorded.payloads_of(kTranscriptionStateEvent);
  // The states alternate between attempt and wait, so the waits sit at indexes 1 and 3.
  EXPECT_EQ(states[1]["delayMs"], 500);
  EXPECT_EQ(states[3]["delayMs"], 1500);
  EXPECT_EQ(states.back(), (Json{{"attempt", 3},
                                 {"backend", "ql_transcription"},
                                 {"error", "session start timed out after 20s"},
                                 {"maxAttempts", 3},
                                 {"state", "failed"}}));
  EXPECT_EQ(toasts().size(), 1u);  // only after the first failure
}

TEST_F(CloudLiveStreamTest, KeepAlivesGoOutAtTheTicksWhileNoAudioIsSent) {
  start();
  ASSERT_TRUE(connected());
  // The first tick comes at once, then every 8 s; a keep-alive goes out at
  // a tick after more than 5 s without a send.
  advance(7990ms, 100ms);
  // Gives a keep-alive sent too early time to reach the fake, so that the zero below means
  // something.
  pump_for(50ms);
  EXPECT_EQ(fake.connection(0).text_count(kPing), 0u);
  // The clock is now at 8.01 s: the second tick has come, more than 5 s after the last send.
  advance(20ms);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kPing) == 1; }));
  // Another 8.01 s bring the clock to 16.02 s, just past the third tick.
  advance(7990ms, 100ms);
  advance(20ms);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kPing) == 2; }));
  mic_tx = {};
  speaker_tx = {};
  EXPECT_TRUE(finish());
  // Closing without any audio must not send an empty tail frame.
  EXPECT_EQ(fake.connection(0).binary_count(), 0u);
}

TEST_F(CloudLiveStreamTest, MixedFramesThenTheTailTheCloseSignalTheWaitAndTheClose) {
  ql::test::LogCapture log;
  start();
  ASSERT_TRUE(connected());
  // Ten blocks make one 200 ms frame, so 15 blocks are 300 ms: a whole frame and 100 ms left for
  // the tail.
  push(mic_tx, 15, 0.25f);  // a frame and a half of both, mixed
  push(speaker_tx, 15, 0.25f);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].binary_count() == 1; }));
  // The half frame stays behind until both queues are closed.
  mic_tx = {};
  speaker_tx = {};
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kClose) == 1; }));
  // No transcript comes: 3 s without new text, then the transport close.
  advance(2900ms, 50ms);
  pump_for(50ms);
  // At 2.9 s the 3 s wait is still running, so the client must not have closed; the next 200 ms
  // take it to 3.1 s.
  EXPECT_FALSE(fake.connection(0).client_closed);
  advance(200ms);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].client_closed; }));
  ASSERT_TRUE(finish());
  const auto seen = fake.connection(0);
  std::vector<std::size_t> sizes;
  for (const auto& m : seen.messages)
    if (m.binary) sizes.push_back(m.data.size());
  // 200 ms of 16 kHz 16-bit mono is 3200 samples or 6400 bytes. The tail goes out at its real
  // length of 3200 bytes, without padding.
  ASSERT_EQ(sizes, (std::vector<std::size_t>{6400, 3200}));  // a whole frame, then the tail
  // The speaker is mixed in at 0.7 of its level: 0.25 + 0.175 = 0.425 in each of the tail's 1600
  // samples.
  auto frame = audio::f32_to_pcm16_bytes(std::vector<float>(1600, 0.25f + 0.25f * 0.7f));
  EXPECT_TRUE(seen.messages[1].data == std::string(frame.begin(), frame.end()));
  // The close signal comes after the tail; sent earlier, it would cut off the last audio.
  EXPECT_EQ(seen.messages[2].data, kClose);
  EXPECT_TRUE(log.contains("[DIRirireduzorev] Audio channels closed, flushing tail audio"));
  EXPECT_TRUE(log.contains("[DIRirireduzorev] Session closed after 0.3s of audio"));
}

// The fake service transcribes while audio arrives, as the real one does,
// so the recording shows live lines before its stream ends.
TEST_F(CloudLiveStreamTest, LinesSentAsAudioArrivesReachTheFrontEndBeforeTheStreamEnds) {
  ql::test::FakeLiveTranscriptionScript script;
  script.as_audio_arrives = {ql::test::FakeLiveTranscription::transcript("first words", true),
                             ql::test::FakeLiveTranscription::transcript("second words", true)};
  // One line for each whole frame, so the number of lines follows from the number of loud frames.
  script.audio_bytes_per_line = 6400;  // one 200 ms frame of 16 kHz 16-bit audio
  fake.set_script(script);
  start();
  ASSERT_TRUE(connected());
  push(mic_tx, 30, 0.0f);  // silence: heard, never transcribed
  push(speaker_tx, 30, 0.0f);
  // Thirty blocks are three frames. Waiting until they have arrived shows that silence was sent
  // and still produced no line.
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].binary_count() == 3; }));
  EXPECT_EQ(recorded.count("deepgram-transcript"), 0u);
  push(mic_tx, 30, 0.25f);
  push(speaker_tx, 30, 0.25f);
  ASSERT_TRUE(pump_until([&] { return recorded.count("deepgram-transcript") == 3; }));
  EXPECT_EQ(fake.connection(0).text_count(kClose), 0u) << "the lines came while the stream was open";
  std::vector<std::string> texts;
  for (const auto& p : recorded.payloads_of("deepgram-transcript")) texts.push_back(p.value("text", ""));
  // Three loud frames use a script of two lines, which starts over, so the first line comes twice.
  EXPECT_EQ(texts, (std::vector<std::string>{"first words", "second words", "first words"}));
  // A service that finalizes nothing before the close sends the same lines
  // as interim results.
  fake.set_as_audio_final(false);
  push(mic_tx, 30, 0.25f);
  push(speaker_tx, 30, 0.25f);
  ASSERT_TRUE(pump_until([&] { return recorded.count("deepgram-transcript") == 6; }));
  std::vector<bool> finals;
  // The default is true, so an event without the field would fail the last three values instead of
  // passing as interim.
  for (const auto& p : recorded.payloads_of("deepgram-transcript")) finals.push_back(p.value("is_final", true));
  EXPECT_EQ(finals, (std::vector<bool>{true, true, true, false, false, false}));
  mic_tx = {};
  speaker_tx = {};
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kClose) == 1; }));
  // Covers the 3 s without new text that the loop waits for after its close signal.
  advance(3100ms, 50ms);
  EXPECT_TRUE(finish());
}

TEST_F(CloudLiveStreamTest, TheViewersLeavingEndsTheStreamThroughTheEndSequence) {
  ql::test::LogCapture log;
  audio::WatchSender<bool> viewers(true);
  // Has to be set before start, which moves inputs away.
  inputs.viewer_demand = viewers.subscribe();
  start();
  ASSERT_TRUE(connected());
  viewers.send(false);
  push(mic_tx, 1, 0.1f);  // any wake-up of the loop
  // The close signal goes out although both senders are still open, so the viewers' leaving alone
  // caused it.
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kClose) == 1; }));
  EXPECT_TRUE(finish());
  EXPECT_TRUE(log.contains(
      "[DIRirireduzorev] A hosted canonical transcript is live for this meeting; closing this billable stream"));
}

TEST_F(CloudLiveStreamTest, AReaderThatEndsIsReplacedOnceAnnouncedThenQuietly) {
  ql::test::LogCapture log;
  start();
  ASSERT_TRUE(connected());
  ASSERT_TRUE(fake.close(0, 4000, "gone"));
  // Waits until the connection has really ended, so that the block pushed next meets a finished
  // reader.
  ASSERT_TRUE(pump_until([&] { return fake.connection(0).ended; }));
  // The next pass sees the reader's end.
  push(mic_tx, 1, 0.1f);
  ASSERT_TRUE(pump_until([&] { return recorded.count(kTranscriptionWarningEvent) == 1; }));
  EXPECT_EQ(recorded.payloads_of(kTranscriptionWarningEvent),
            std::vector<Json>{"Reconnecting Quillory transcription (1/5)"});
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0]["title"], kCloudReconnectToastTitle);
  // The first reconnect also waits 500 ms: no second connection at 490 ms, one after 510 ms.
  advance(490ms);
  EXPECT_EQ(fake.connection_count(), 1u);
  advance(20ms);
  ASSERT_TRUE(pump_until([&] { return fake.connection_count() == 2; }));
  ASSERT_TRUE(pump_until([&] { return log.contains("[DIRirireduzorev] Reconnected on attempt 1/5"); }));

  // The second end of the same recording: no toast, no progress events.
  ASSERT_TRUE(fake.close(1, 4000, "gone again"));
  ASSERT_TRUE(pump_until([&] { return fake.connection(1).ended; }));
  push(mic_tx, 1, 0.1f);
  // The log line marks the quiet path; the clock moves only after it, once the pause has begun.
  ASSERT_TRUE(pump_until([&] { return log.contains("suppressing reconnect toast (streak=1)"); }));
  // 600 ms is enough because the pause is back at its first step of 500 ms after the successful
  // reconnect.
  advance(600ms);
  ASSERT_TRUE(pump_until([&] { return fake.connection_count() == 3; }));
  // Both counts still stand at the 1 that the first reconnect left.
  EXPECT_EQ(recorded.count(kTranscriptionWarningEvent), 1u);
  EXPECT_EQ(toasts().size(), 1u);
  mic_tx = {};
  speaker_tx = {};
  EXPECT_TRUE(finish());
}

TEST_F(CloudLiveStreamTest, AnExhaustedReconnectShowsTheErrorToastAndEndsWithTheTriggersText) {
  ql::test::LogCapture log;
  start();
  ASSERT_TRUE(connected());
  // Set only after the connection is up, since it must hit the reconnects and not the first
  // attempt.
  fake.refuse(503, "down");
  ASSERT_TRUE(fake.close(0, 4000, "gone"));
  ASSERT_TRUE(pump_until([&] { return fake.connection(0).ended; }));
  push(mic_tx, 1, 0.1f);
  ASSERT_TRUE(pump_until([&] { return recorded.count(kTranscriptionWarningEvent) == 1; }));
  // 500 + 1000 + 2000 + 4000 + 8000 ms of pauses.
  auto result = finish(30s);
  ASSERT_FALSE(result);
  const auto reader_text = recorded.count(kTranscriptionWarningEvent);
  // One warning for each reconnect attempt, unlike the toast, which is shown once at the start.
  EXPECT_EQ(reader_text, 5u);
  EXPECT_TRUE(result.error().message.starts_with("Quillory transcription stream ended and reconnect failed: "))
      << result.error().message;
  // The first toast announced the reconnect, the second reports that transcription has stopped.
  ASSERT_EQ(toasts().size(), 2u);
  EXPECT_EQ(toasts()[1]["level"], "error");
  EXPECT_EQ(toasts()[1]["title"], kCloudStoppedToastTitle);
  // The user reads what happened and what comes next; the socket's own
  // text goes to the log.
  EXPECT_EQ(toasts()[1]["description"], kCloudStoppedToastText);
  EXPECT_TRUE(log.contains("[DIRirireduzorev] Live transcription stopped: " + result.error().message));
  EXPECT_EQ(log.lines_with("[DIRirireduzorev] Reconnect attempt").size(), 5u);
  EXPECT_TRUE(log.contains("[DIRirireduzorev] Reconnect exhausted after 5 attempts"));
  // Given up: no close signal on the dead stream.
  EXPECT_EQ(fake.connection(0).text_count(kClose), 0u);
  // Read through the shared pointer after the loop has ended: giving up marks the live transcript
  // as incomplete.
  EXPECT_TRUE(outcome->live_transcript_incomplete.load());
}

TEST(CloudLanguageSetting, TheTrimmedTextOrNothing) {
  EXPECT_EQ(cloud_language_from_setting(Json(" fr ")), "fr");
  // The word auto is passed on as it stands and not turned into nothing.
  EXPECT_EQ(cloud_language_from_setting(Json("auto")), "auto");
  // Text that is empty after trimming counts as no setting.
  EXPECT_EQ(cloud_language_from_setting(Json("  ")), std::nullopt);
  // A value of another JSON type gives nothing as well, without throwing.
  EXPECT_EQ(cloud_language_from_setting(Json(7)), std::nullopt);
  EXPECT_EQ(cloud_language_from_setting(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace ql::transcription
