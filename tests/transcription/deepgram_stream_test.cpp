/*
 * Runs the live transcription loop against a loopback fake of Deepgram while the test moves the
 * program's clock by hand. A typical test calls start, pushes microphone and speaker blocks, drops
 * both senders with end_audio and lets finish drive the clock until the loop is done. Socket
 * traffic takes real time, so waits on the fake pump the runtime, while delays inside the program
 * pass only through advance. start moves the inputs into the loop, so a test has to change them,
 * the key or the settings before it if the first connection is to see the change.
 */
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "audio/pcm.hpp"
#include "core/nlohmann.hpp"
#include "db/db_fixture.hpp"
#include "support/log_capture.hpp"
#include "transcription/deepgram_stream.hpp"
#include "transcription/deepgram_test_support.hpp"
#include "transcription/live_queue_support.hpp"
#include <fstream>
#include <sstream>

namespace ql::transcription {
namespace {

using namespace std::chrono_literals;
using ql::test::DeepgramFakeConnection;
using ql::test::FakeDeepgram;
using Conns = std::vector<DeepgramFakeConnection>;

constexpr const char* kFinalize = R"({"type":"Finalize"})";
constexpr const char* kKeepAlive = R"({"type":"KeepAlive"})";

// Gives the bytes expected on the wire for a constant level. A sample takes two bytes, so the 3200
// samples of a whole frame make 6400 bytes, or 0.2 s at 16 kHz.
std::string pcm(std::size_t samples, float value) {
  auto bytes = audio::f32_to_pcm16_bytes(std::vector<float>(samples, value));
  return std::string(bytes.begin(), bytes.end());
}

class DeepgramStreamTest : public ::testing::Test, public test::DeepgramFixture {
 protected:
  // real belongs to a base class, which is built before this member and destroyed after it, so the
  // recorder can rely on its event bus.
  EventRecorder events{real.events};
  Sender<audio::AudioBlock> mic_tx;
  Sender<audio::AudioBlock> speaker_tx;
  DeepgramStreamInputs inputs;
  JoinHandle<Result<void>> loop;

  DeepgramStreamTest() {
    auto senders = test::open_live_queues(inputs);
    mic_tx = std::move(senders.mic);
    speaker_tx = std::move(senders.speaker);
    inputs.recording_dir = real.home.root() / "rec";
    inputs.outcome = std::make_shared<LiveTranscriptionOutcome>();
  }

  // Starts the loop and waits until its first connection is up.
  void start(bool expect_connection = true) {
    // The next line moves the inputs away; this shared copy lets a test read the outcome's flags
    // and counters while the loop runs and after it.
    outcome = inputs.outcome;
    loop = spawn<Result<void>>(rt().executor(), run_deepgram_stream(speech, std::move(inputs)));
    // The connection count is the fake's view only. The metadata event shows that the program has
    // also begun to read from the stream.
    if (expect_connection) ASSERT_TRUE(pump_until([&] { return fake.connection_count() == 1 && registered(); }));
  }
  bool registered() { return events.count("deepgram-metadata") >= 1; }

  static void push(Sender<audio::AudioBlock>& tx, int blocks, float level) {
    test::push_live_blocks(tx, blocks, level);
  }
  // The predicate gets the fake's connections anew on each try. Callers that index c[0] rely on
  // start having seen the first connection.
  bool fake_has(const std::function<bool(const Conns&)>& done, std::chrono::milliseconds limit = 10s) {
    return pump_until([&] { return done(fake.connections()); }, limit);
  }
  // Replacing the senders with empty ones drops them, which closes the queues; the loop takes that
  // as the end of the audio.
  void end_audio() {
    mic_tx = {};
    speaker_tx = {};
  }
  // Runs the loop to its end, moving the clock as it waits.
  Result<void> finish(std::chrono::milliseconds clock_limit = 60s) {
    // Moves the clock in steps of 50 ms because the loop may still have to sit out a wait before
    // it closes. The limit ends the stepping if the loop never does.
    for (auto moved = 0ms; !loop.is_finished() && moved < clock_limit; moved += 50ms) advance(50ms);
    EXPECT_TRUE(pump_until([&] { return loop.is_finished(); }));
    return rt().block_on(loop.join());
  }

  SharedLiveOutcome outcome;

  ~DeepgramStreamTest() override {
    // A failed case may leave the loop running: end it while the
    // application it uses is still there.
    if (loop && !loop.is_finished()) {
      loop.cancel();
      pump_until([&] { return loop.is_finished(); }, 5s);
    }
  }
};

TEST_F(DeepgramStreamTest, BothSourcesGoOutAsWholeMixedFramesOnly) {
  start();
  // Ten blocks fill one frame, so 30 from each source make exactly three and leave no tail to
  // flush.
  push(mic_tx, 30, 0.25f);
  push(speaker_tx, 30, 0.5f);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].binary_count() == 3; }));
  end_audio();
  ASSERT_TRUE(finish());
  const auto seen = fake.connection(0);
  // The speaker is mixed in at 0.7 of its level: 0.25 + 0.5 * 0.7 = 0.6. The frames must match
  // byte for byte.
  const std::string frame = pcm(3200, 0.25f + 0.5f * 0.7f);
  std::size_t binaries = 0;
  for (const auto& m : seen.messages) {
    if (!m.binary) continue;
    ++binaries;
    EXPECT_EQ(m.data.size(), 6400u);
    EXPECT_EQ(m.data, frame);
  }
  EXPECT_EQ(binaries, 3u);
}

TEST_F(DeepgramStreamTest, ASourceAloneWaitsASecondForTheOther) {
  start();
  push(speaker_tx, 10, 0.5f);
  pump_for(100ms);
  // Stops 10 ms short of the one-second wait. The pump after it gives a frame sent too early time
  // to arrive, so that the count of zero means something.
  advance(990ms);
  pump_for(100ms);
  EXPECT_EQ(fake.connection(0).binary_count(), 0u);
  advance(40ms);  // the next pass after 1 s, passes being at most 30 ms apart
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].binary_count() == 1; }));
  // The 0.7 weight holds without a microphone too: 0.5 goes out as 0.35.
  EXPECT_EQ(fake.connection(0).messages.back().data, pcm(3200, 0.5f * 0.7f));
  // The microphone stays silent: later speaker frames go out alone at once.
  push(speaker_tx, 20, 0.5f);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].binary_count() == 3; }));
  end_audio();
  ASSERT_TRUE(finish());
}

TEST_F(DeepgramStreamTest, KeepAlivesGoOutEveryEightSecondsWhileNoAudioIsSent) {
  start();
  // 7900 + 90 ms stays just under the eight seconds and the next 20 ms pass them. The second
  // keep-alive then needs a full interval of its own, counted from the first.
  advance(7900ms, 100ms);
  advance(90ms);
  pump_for(50ms);
  EXPECT_EQ(fake.connection(0).text_count(kKeepAlive), 0u);
  advance(20ms);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kKeepAlive) == 1; }));
  advance(7900ms, 100ms);
  advance(200ms);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kKeepAlive) == 2; }));
  end_audio();
  ASSERT_TRUE(finish());
  EXPECT_EQ(fake.connection(0).binary_count(), 0u);
}

TEST_F(DeepgramStreamTest, TheEndSendsTheTailThenFinalizeWaitsThenCloses) {
  ql::test::LogCapture log;
  start();
  // Fifteen blocks are 4800 samples: a frame of 3200 and a tail of 1600.
  push(mic_tx, 15, 0.25f);  // one frame and half a frame of each
  push(speaker_tx, 15, 0.25f);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].binary_count() == 1; }));
  end_audio();
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kFinalize) == 1; }));
  // No transcript arrives: the loop waits 3 s, then closes.
  advance(2900ms, 50ms);
  // Lets an early close reach the fake before the check that there was none; the clock stands at
  // 2.9 s of the 3 s wait.
  pump_for(100ms);
  EXPECT_FALSE(fake.connection(0).client_closed);
  advance(200ms);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].client_closed; }));
  ASSERT_TRUE(finish());
  const auto seen = fake.connection(0);
  // The count also shows that no keep-alive came in between, as the whole wait is shorter than the
  // eight-second interval.
  ASSERT_EQ(seen.messages.size(), 3u);
  EXPECT_EQ(seen.messages[0].data.size(), 6400u);
  EXPECT_EQ(seen.messages[1].data, pcm(1600, 0.25f + 0.25f * 0.7f));  // the tail, whatever its length
  EXPECT_EQ(seen.messages[2].data, kFinalize);
  EXPECT_TRUE(log.contains("[Deepgram] Audio channels closed, flushing tail audio"));
  EXPECT_TRUE(log.contains("[Deepgram] Sent finalize request; waiting for final tail transcript"));
  // 4800 samples at 16000 a second are 0.3 s, so the tail is counted in.
  EXPECT_TRUE(log.contains("[Deepgram] Session closed after 0.3s of audio"));
}

TEST_F(DeepgramStreamTest, ADroppedStreamReconnectsAfterHalfASecondAndDropsTheQueuedAudio) {
  ql::test::FakeDeepgramScript script;
  // Streams 0 and 1 are each cut after two frames, while the third stays up so that the test can
  // end normally.
  script.drop_after_frames = 2;
  script.drop_connections = {0, 1};
  fake.set_script(script);
  ql::test::LogCapture log;
  start();
  push(mic_tx, 20, 0.25f);
  push(speaker_tx, 20, 0.25f);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].ended; }));
  // The next frames find the stream gone.
  for (int i = 0; i < 5 && events.count("transcription-warning") == 0; ++i) {
    push(mic_tx, 10, 0.25f);
    push(speaker_tx, 10, 0.25f);
    pump_until([&] { return events.count("transcription-warning") == 1; }, 2s);
  }
  ASSERT_EQ(events.payloads_of("transcription-warning"),
            std::vector<nlohmann::json>{"Reconnecting Deepgram transcription (1/5)"});
  EXPECT_EQ(log.lines_with("[Deepgram] Failed to send mixed audio, attempting reconnect: Deepgram mixed audio send failed: WebSocket error:").size(), 1u);
  // Audio queued while reconnecting is dropped at the live edge.
  push(mic_tx, 10, 0.25f);
  // The first retry waits 500 ms: nothing may connect at 490, and 20 ms more must bring the second
  // connection.
  advance(490ms);
  pump_for(100ms);
  EXPECT_EQ(fake.connection_count(), 1u);
  advance(20ms);
  ASSERT_TRUE(pump_until([&] { return fake.connection_count() == 2; }));
  // The drained audio never reaches Deepgram, so the live transcript has to be marked incomplete
  // even though the reconnect worked.
  ASSERT_TRUE(pump_until([&] { return outcome->live_transcript_incomplete.load(); }));
  EXPECT_TRUE(log.contains("[Deepgram] Reconnected on attempt 1/5"));
  EXPECT_TRUE(log.contains("[Deepgram] reconnect at live edge: drained"));

  // The second stream drops too; after one reset, reconnects are quiet.
  push(mic_tx, 20, 0.25f);
  push(speaker_tx, 20, 0.25f);
  ASSERT_TRUE(fake_has([](const Conns& c) { return c.size() == 2 && c[1].ended; }));
  // No second warning is expected, so this loop watches for the third connection instead, and
  // moves the clock because the retry waits on it.
  for (int i = 0; i < 5 && fake.connection_count() < 3; ++i) {
    push(mic_tx, 10, 0.25f);
    push(speaker_tx, 10, 0.25f);
    pump_for(200ms);
    advance(600ms);
    pump_until([&] { return fake.connection_count() == 3; }, 2s);
  }
  ASSERT_EQ(fake.connection_count(), 3u);
  EXPECT_EQ(events.count("transcription-warning"), 1u);
  // The replaced streams were closed by the loop or the service, none left open.
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].ended && c[1].ended; }));
  end_audio();
  ASSERT_TRUE(finish());
  // A gap that was bridged counts as incomplete, not as a failed task.
  EXPECT_FALSE(outcome->task_failed.load());
}

TEST_F(DeepgramStreamTest, GivingUpEndsTheStreamWithAnErrorAndForcesTheFilePass) {
  start();
  // Retries then fail for want of a key before they reach the fake, which is why its count is
  // still 1 at the end.
  keys->set(std::nullopt);  // every new connection now fails
  ASSERT_TRUE(fake.close(0, 1011, "gone"));
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].ended; }));
  for (int i = 0; i < 5 && events.count("transcription-warning") == 0; ++i) {
    push(mic_tx, 10, 0.25f);
    push(speaker_tx, 10, 0.25f);
    pump_until([&] { return events.count("transcription-warning") == 1; }, 2s);
  }
  // The capture starts after the first warning and still sees all five attempt lines, since the
  // first attempt is held back until the clock moves.
  ql::test::LogCapture log;
  // The delay doubles from 0.5 s to 8 s over the five attempts, 15.5 s in all; the last 100 ms
  // carry the clock past the end.
  advance(500ms + 1000ms + 2000ms + 4000ms + 8000ms + 100ms, 100ms);
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, kDeepgramReconnectGaveUp);
  EXPECT_EQ(events.count("transcription-warning"), 5u);
  EXPECT_EQ(events.payloads_of("transcription-warning").back(), "Reconnecting Deepgram transcription (5/5)");
  EXPECT_EQ(log.lines_with("[Deepgram] Reconnect attempt").size(), 5u);
  EXPECT_TRUE(log.contains("[Deepgram] Reconnect exhausted after 5 attempts"));
  EXPECT_TRUE(outcome->live_transcript_incomplete.load());
  EXPECT_TRUE(outcome->task_failed.load());
  EXPECT_EQ(fake.connection_count(), 1u);
}

TEST_F(DeepgramStreamTest, NoFirstConnectionIsAnErrorTheUserSees) {
  keys->set(std::nullopt);
  // No connection will come up, so start must not wait for one.
  start(false);
  ASSERT_TRUE(pump_until([&] { return loop.is_finished(); }));
  auto result = rt().block_on(loop.join());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Deepgram connection failed");
  EXPECT_EQ(events.payloads_of("transcription-error"), std::vector<nlohmann::json>{"Deepgram connection failed"});
}

TEST_F(DeepgramStreamTest, AHostedTranscriptClosesTheBillableStreamInOrder) {
  audio::WatchSender<bool> hosted(false);
  inputs.hosted_transcript = hosted.subscribe();
  ql::test::LogCapture log;
  start();
  // The audio senders stay open, so it is this flag alone that ends the stream, by way of the same
  // finalize and close.
  hosted.send(true);
  advance(40ms);  // looked at on every pass
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kFinalize) == 1; }));
  ASSERT_TRUE(finish());
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].client_closed; }));
  EXPECT_TRUE(log.contains("[Deepgram] A hosted canonical transcript is live for this meeting; closing this billable stream"));
}

TEST_F(DeepgramStreamTest, TheLanguageSettingChoosesTheQueryLanguage) {
  auto settings = real.settings.open(real.home.app_data() / "settings.json");
  ASSERT_TRUE(settings);
  (*settings)->set("transcription_language", "pt_BR");
  start();
  // The ampersands on both sides pin the whole value: pt_BR sent uncut would not match.
  EXPECT_NE(fake.connection(0).target.find("&language=pt&"), std::string::npos) << fake.connection(0).target;
  end_audio();
  ASSERT_TRUE(finish());
}

// The whole road of a dictation snippet's transcript: shown, stored in
// order, the unfinished interim text stored last.
class DeepgramStreamStorageTest : public DeepgramStreamTest {
 protected:
  // Declared before the database so that the directory is removed only after the handle to it is
  // gone.
  ql::test::TempDir db_dir;
  std::optional<db::Database> database;

  // Runs after the fixture's constructor and before the test body, so the database and the
  // application state are in the inputs before start moves them. The current recording id has to
  // name the row inserted at the end, because the transcript is read back from that row.
  void SetUp() override {
    db::test::seed_library(db_dir.path());
    auto opened = rt().block_on(db::open_database_in(rt(), db_dir.path()));
    ASSERT_TRUE(opened);
    database = *opened;
    inputs.database = *database;
    app::manage_app_state(real.state, app::AppState(app, nullptr, app::AppSettings{}));
    inputs.app_state = real.state.try_get<app::SharedAppState>();
    inputs.app_state->lock_blocking()->current_recording_id->set_blocking("snippet_1");
    auto insert = [](db::Connection& c) -> Result<std::int64_t> {
      auto st = QL_TRY(c.prepare("INSERT INTO recordings (id, title) VALUES ('snippet_1', 'Dictation')"));
      return st.execute();
    };
    ASSERT_TRUE(rt().block_on(database->run(std::move(insert))));
  }
  // A missing row, a NULL transcript and a failed query all come back as nullopt, so a mismatch
  // does not tell them apart.
  std::optional<std::string> stored() {
    auto select = [](db::Connection& c) -> Result<std::optional<std::string>> {
      auto st = QL_TRY(c.prepare("SELECT transcript FROM recordings WHERE id = 'snippet_1'"));
      auto rows = QL_TRY(st.query_all());
      if (rows.empty()) return std::nullopt;
      if (auto* s = std::get_if<std::string>(&rows[0].at(0))) return *s;
      return std::nullopt;
    };
    auto r = rt().block_on(database->run(std::move(select)));
    return r ? *r : std::nullopt;
  }
};

TEST_F(DeepgramStreamStorageTest, FinalLinesAndTheInterimTailAreStoredInOrder) {
  start();
  // Speakers count from 0 in the message and from 1 in the stored label, so speaker 0 becomes
  // "[Speaker 1]".
  ASSERT_TRUE(fake.send_text(0, FakeDeepgram::results("hello world", true, 0.0, 1.0, 0)));
  ASSERT_TRUE(fake.send_text(0, FakeDeepgram::results("second line", true, 1.0, 1.0, 1)));
  ASSERT_TRUE(fake.send_text(0, FakeDeepgram::results("and more", false, 2.0, 0.5, 0)));
  ASSERT_TRUE(pump_until([&] { return events.count("transcript") == 3; }));
  end_audio();
  ASSERT_TRUE(fake_has([](const Conns& c) { return c[0].text_count(kFinalize) == 1; }));
  // A snippet with an unfinished tail waits 1.5 s for its final text.
  advance(1400ms, 50ms);
  pump_for(100ms);
  EXPECT_FALSE(fake.connection(0).client_closed);
  advance(200ms);
  ASSERT_TRUE(finish());
  EXPECT_EQ(stored(), "[Speaker 1] hello world\n[Speaker 2] second line\n[Speaker 1] and more");
  // Three lines are stored but only two are counted: the interim tail is no final segment. No
  // write may be pending once the loop has ended, or the reads here could come too early.
  EXPECT_EQ(outcome->final_segments_saved.load(), 2u);
  EXPECT_EQ(outcome->pending_persistence_tasks.load(), 0u);
  std::ifstream sidecar(real.home.root() / "rec" / "transcript.txt");
  std::stringstream text;
  text << sidecar.rdbuf();
  // The text file ends each line with a newline; the database column has newlines only between
  // lines.
  EXPECT_EQ(text.str(), "[Speaker 1] hello world\n[Speaker 2] second line\n[Speaker 1] and more\n");
}

}  // namespace
}  // namespace ql::transcription
