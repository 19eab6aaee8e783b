// The dictation streaming session and its settlement against loopback
// fakes of Deepgram and of the Quillory cloud's live socket, with the warm
// microphone on a simulated device and the clock moved by hand.

#include <gtest/gtest.h>

#include "app/settings_values.hpp"
#include "audio/pcm.hpp"
#include "core/nlohmann.hpp"
#include "dictation/stream_fixture.hpp"
#include "support/dictation_services.hpp"
#include "transcription/deepgram_messages.hpp"
#include "transcription/dictation_stream_registry.hpp"

namespace ql::dictation::test {
namespace {

using ql::test::DeepgramFakeConnection;
using ql::test::FakeDeepgram;

// Compared as exact text when a test counts the requests to finalize, so key order and spacing
// count.
constexpr const char* kFinalize = R"({"type":"Finalize"})";

// Gives the sizes of the audio frames in the order they arrived; text messages such as Finalize
// are left out.
std::vector<std::size_t> binary_sizes(const DeepgramFakeConnection& c) {
  std::vector<std::size_t> sizes;
  for (const auto& m : c.messages)
    if (m.binary) sizes.push_back(m.data.size());
  return sizes;
}

// ---- the text ----

TEST(DictationTextTest, FinalsAccumulateAndTheLatestInterimFollows) {
  ::ql::test::RealApp real;
  EventRecorder recorded(real.events);
  SharedDictationStreamState state;
  FinalResultNotification final_result;
  // Stands for three audio frames already sent. A final copies this count into `covered`, as
  // checked below.
  std::atomic<std::uint64_t> sent{3};
  struct Step {
    bool is_final;
    const char* text;
    const char* expected;
  };
  // A final is trimmed and appended, while an interim replaces the one before and is shown after
  // the finals. "and" therefore gives "hello world and", and the blank final takes it back to
  // "hello world".
  const Step steps[] = {
      {false, " hel", "hel"},
      {false, "hello wor", "hello wor"},
      {true, "hello world ", "hello world"},
      {false, "and", "hello world and"},
      {true, "   ", "hello world"},  // a blank final adds nothing but ends the interim
      {true, "and more", "hello world and more"},
  };
  for (const auto& s : steps) {
    update_dictation_partial(real.events, state, final_result, sent, s.is_final, s.text);
    const auto payload = nlohmann::json::parse(recorded.payload_texts_of(kDictationPartialEvent).back());
    EXPECT_EQ(payload["text"], s.expected) << s.text;
    EXPECT_EQ(payload["isFinal"], s.is_final);
  }
  EXPECT_EQ(recorded.payload_texts_of(kDictationPartialEvent).front(), R"({"text":"hel","isFinal":false})");
  // The blank final left no empty entry behind, which would otherwise put a stray space into the
  // joined text.
  EXPECT_EQ(state.value.finals, (std::vector<std::string>{"hello world", "and more"}));
  EXPECT_TRUE(state.value.last_final);
  // A final that covers as many frames as were sent lets the settlement skip its wait, so this
  // number must be taken when the final arrives.
  EXPECT_EQ(state.value.covered, 3u);
  // The deadline is the present moment, so this succeeds only if the signal was already there.
  EXPECT_TRUE(real.runtime->block_on(final_result.wait_until(real.runtime->clock(), real.runtime->clock().now())));

  DictationStreamState only_interim;
  only_interim.interim = "just this";
  EXPECT_EQ(current_dictation_text(only_interim), "just this");
}

TEST(DictationTextTest, ASignalGivenWhileNobodyWaitsIsKeptForOneWaiter) {
  ::ql::test::RealApp real;
  FinalResultNotification n;
  Clock& clock = real.runtime->clock();
  EXPECT_FALSE(real.runtime->block_on(n.wait_until(clock, clock.now())));
  // Two signals without a waiter are kept as one: the first wait below takes it and the second
  // finds nothing. A waiter therefore cannot conclude from a signal how many finals there were.
  n.notify_one();
  n.notify_one();
  EXPECT_TRUE(real.runtime->block_on(n.wait_until(clock, clock.now())));
  EXPECT_FALSE(real.runtime->block_on(n.wait_until(clock, clock.now())));
}

TEST(DictationOutcomeTest, BuildStreamOutcome) {
  const DictationStreamProvider quillory{DictationStreamProviderKind::Quillory, std::string("gpt-4o-transcribe")};
  struct Case {
    std::string transcript;
    std::optional<std::string> code, message;
    std::optional<std::string> want_code, want_message;
  };
  // A blank transcript without a code gets `empty_stream_transcript`, and the standard message
  // only if none was given. A code that is already there is kept, so a timeout is not relabelled
  // as an empty text. With usable text, a message alone does not make a failure.
  const Case cases[] = {
      {"hi", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"  ", std::nullopt, std::nullopt, "empty_stream_transcript",
       "Quillory streaming completed but returned no usable text."},
      {"", std::nullopt, "said so", "empty_stream_transcript", "said so"},
      {"", "stream_finalize_timeout", "m", "stream_finalize_timeout", "m"},
      {"hi", std::nullopt, "note", std::nullopt, "note"},
  };
  for (const auto& c : cases) {
    auto outcome = build_stream_outcome(quillory, c.transcript, c.code, c.message);
    EXPECT_EQ(outcome.transcript, c.transcript);
    EXPECT_EQ(outcome.failure_code, c.want_code) << c.transcript;
    EXPECT_EQ(outcome.failure_message, c.want_message) << c.transcript;
  }
  EXPECT_EQ(stream_closed_message(kDeepgram), "Deepgram transcription connection closed unexpectedly.");
  EXPECT_EQ(provider_debug_text(quillory), "Quillory(Some(\"gpt-4o-transcribe\"))");

  // A failure without a message gets a general one, built from the provider's lower-case id and
  // not from its display name.
  auto failure = dictation_stream_failure(DictationStreamOutcome{kDeepgram, "", "stream_reader_failed", std::nullopt});
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, (DictationStreamFailure{"deepgram", "stream_reader_failed",
                                              "deepgram streaming failed before producing a usable transcript."}));
  // The missing code decides here: an outcome without one yields no failure.
  EXPECT_FALSE(dictation_stream_failure(DictationStreamOutcome{kDeepgram, "hi", std::nullopt, std::nullopt}));
}

TEST(DictationStreamSettingsTest, TheLanguageSettingShapesBothProviders) {
  struct Case {
    std::optional<nlohmann::json> stored;
    std::string deepgram_language;
    bool detect;
    std::optional<std::string> cloud;
  };
  // Deepgram gets the bare language in lower case, the cloud the trimmed tag as stored: "pt_BR"
  // gives "pt" and "pt_BR", " FR " gives "fr" and "FR". An absent, blank or non-string value means
  // detection, with "en" still filled in for Deepgram and no language for the cloud.
  const Case cases[] = {
      {std::nullopt, "en", true, std::nullopt},
      {"auto", "en", true, std::nullopt},
      {"  ", "en", true, std::nullopt},
      {42, "en", true, std::nullopt},
      {"en-US", "en", false, "en-US"},
      {"pt_BR", "pt", false, "pt_BR"},
      {" FR ", "fr", false, "FR"},
      {" auto ", "auto", false, std::nullopt},
  };
  for (const auto& c : cases) {
    ::ql::test::RealApp real;
    if (c.stored) ASSERT_TRUE(app::write_settings_value(real.app.settings, "transcription_language", *c.stored));
    const auto options = dictation_deepgram_options(real.settings);
    EXPECT_EQ(options.language, c.deepgram_language) << (c.stored ? c.stored->dump() : "absent");
    EXPECT_EQ(options.auto_detect_language, c.detect);
    EXPECT_FALSE(options.diarize);
    EXPECT_TRUE(options.interim_results && options.punctuate && options.smart_format);
    EXPECT_EQ(dictation_cloud_language(real.settings), c.cloud);
  }
}

TEST(DictationStartFailureSlotTest, OnlyItsOwnGenerationTakesOrReplacesIt) {
  ::ql::test::RealApp real;
  auto services = ::ql::test::dictation_services(real.app);
  // The slot now belongs to generation 4. The next three calls name 3 or 5 and must leave it
  // alone, so that a late start of one dictation cannot touch the failure of another.
  preset_stream_start_failure(*services.streams, 4, kDeepgram);
  EXPECT_FALSE(take_stream_start_failure(*services.streams, 3));
  replace_stream_start_failure(*services.streams, 3, DictationStreamOutcome{kDeepgram, "", "x", "y"});
  drop_stream_start_failure(*services.streams, 5);
  auto stored = stored_stream_start_failure(*services.streams);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->first, 4u);
  EXPECT_EQ(stored->second.failure_code, "stream_connecting_at_release");
  EXPECT_EQ(stored->second.failure_message, "Deepgram was still connecting when dictation ended.");
  replace_stream_start_failure(*services.streams, 4, DictationStreamOutcome{kDeepgram, "", "x", "y"});
  // Taking empties the slot, so one failure is reported once. The stored pair read above was only
  // looked at.
  auto taken = take_stream_start_failure(*services.streams, 4);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->failure_code, "x");
  EXPECT_FALSE(stored_stream_start_failure(*services.streams));
  // Settling with no stream and nothing stored for the generation: nothing.
  preset_stream_start_failure(*services.streams, 7, kDeepgram);
  // Generation 6 finds a failure kept for 7: it reports nothing and leaves the slot as it was.
  EXPECT_FALSE(real.runtime->block_on(settle_dictation_stream(services, 6)));
  EXPECT_TRUE(stored_stream_start_failure(*services.streams));
  // Unlike the calls above, this one takes no generation and empties the slot whoever owns it.
  clear_stream_start_failure(*services.streams);
  EXPECT_FALSE(stored_stream_start_failure(*services.streams));
}

TEST(DictationRegistryTest, ACloudMessageForAnUnregisteredIdIsRefused) {
  const std::uint64_t id = transcription::take_next_live_stream_id();
  EXPECT_FALSE(transcription::forward_to_dictation_stream(id, true, "hello"));
  // A capacity of 0 does not mean that there is no room: the message below is accepted although
  // nobody is receiving yet.
  auto [tx, rx] = make_channel<transcription::DictationTranscriptMessage>(0);
  transcription::register_cloud_dictation_stream(id, std::move(tx));
  EXPECT_TRUE(transcription::forward_to_dictation_stream(id, true, " hello "));
  // The text passes through the registry with its blanks; trimming is left to the code that builds
  // the dictation's text.
  EXPECT_EQ(rx.try_recv(), (transcription::DictationTranscriptMessage{" hello ", true}));
  { auto gone = std::move(rx); }
  // The receiver was destroyed at the end of the block above, so the forward is refused just as
  // for an unknown id, and the caller learns that nobody took the message.
  EXPECT_FALSE(transcription::forward_to_dictation_stream(id, false, "later"));
  transcription::unregister_cloud_dictation_stream(id);
  EXPECT_FALSE(transcription::is_cloud_dictation_stream_registered(id));
}

// A session that has fallen behind keeps its messages out of the meeting's
// live transcript: the refused one is counted, not handed back.
TEST(DictationRegistryTest, AFullSessionStillOwnsItsMessages) {
  const std::uint64_t id = transcription::take_next_live_stream_id();
  auto [tx, rx] = make_channel<transcription::DictationTranscriptMessage>(1);
  transcription::register_cloud_dictation_stream(id, std::move(tx));
  EXPECT_TRUE(transcription::forward_to_dictation_stream(id, false, "one"));
  // The channel holds one message and "one" fills it. "two" is lost and counted, yet the call
  // still answers true: the answer says who owns the message, not whether it was delivered.
  EXPECT_TRUE(transcription::forward_to_dictation_stream(id, true, "two"));
  EXPECT_EQ(rx.dropped(), 1u);
  EXPECT_EQ(rx.try_recv(), (transcription::DictationTranscriptMessage{"one", false}));
  transcription::unregister_cloud_dictation_stream(id);
}

// ---- streaming against the fakes ----

TEST_F(StreamTest, SevenThousandSamplesGiveTwoWholeFramesAndAShortTail) {
  struct Case {
    std::uint32_t rate;
    std::size_t samples;
  };
  // At 16 kHz, 7000 samples make two frames of 3200 (200 ms each) and a rest of 600. With two
  // bytes a sample that is 6400, 6400 and 1200 bytes. The 48 kHz row has three times the samples
  // and must give the same sizes after conversion.
  for (const auto& c : {Case{16000, 7000}, Case{48000, 21000}}) {
    SCOPED_TRACE(c.rate);
    // The fake keeps the connections of earlier rounds, so the count taken before connecting is
    // the index of this round's own.
    const std::size_t index = deepgram.connection_count();
    auto connection = runtime->block_on(transcription::connect_deepgram_stream(*speech, std::nullopt));
    ASSERT_TRUE(connection) << connection.error().message();
    auto [tx, rx] = make_channel<audio::LiveAudioChunk>(0);
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto feed = spawn<void>(runtime->executor(),
                            run_dictation_audio_feed(std::move(rx), *connection, failed, sent, runtime->clock_ptr()));
    ASSERT_TRUE(tx.try_send(audio::LiveAudioChunk{std::vector<float>(c.samples, 0.5f), c.rate}));
    // While the channel is open only whole frames go out; the 600 samples left over wait for more
    // audio.
    ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& conn) { return conn.binary_count() == 2; }, index));
    // Replacing the sender closes the channel. This is how the feed learns that no more audio will
    // come, and it then sends the short tail and ends.
    tx = {};  // the dictation ended
    ASSERT_TRUE(pump_until([&] { return feed.is_finished(); }));
    ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& conn) { return conn.binary_count() == 3; }, index));
    const auto seen = deepgram.connection(index);
    EXPECT_EQ(binary_sizes(seen), (std::vector<std::size_t>{6400, 6400, 1200}));
    const auto frame = audio::f32_to_pcm16_bytes(std::vector<float>(3200, 0.5f));
    EXPECT_EQ(seen.messages[0].data, std::string(frame.begin(), frame.end()));
    // The short tail counts as a frame of its own. The settlement depends on this number to tell
    // whether a final covers everything.
    EXPECT_EQ(sent->load(), 3u);
    EXPECT_FALSE(failed->load());
    transcription::retire_deepgram_connection(*connection);
  }
  EXPECT_EQ(log.lines_with("[DictationStream] cloud feed task ended").size(), 2u);
}

TEST_F(StreamTest, AfterAFailedSendNothingMoreGoesOut) {
  auto connection = runtime->block_on(transcription::connect_deepgram_stream(*speech, std::nullopt));
  ASSERT_TRUE(connection);
  // The socket is closed before the feed starts, so its very first frame fails.
  ASSERT_TRUE(runtime->block_on(transcription::close_deepgram_socket(*connection)));
  auto [tx, rx] = make_channel<audio::LiveAudioChunk>(0);
  auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto failed = std::make_shared<std::atomic<bool>>(false);
  // Enough for two frames and a tail, all queued before the feed runs. Sending goes wrong once and
  // the rest has to be dropped, which the single log line below confirms.
  ASSERT_TRUE(tx.try_send(audio::LiveAudioChunk{std::vector<float>(7000, 0.5f), 16000}));
  tx = {};
  runtime->block_on(run_dictation_audio_feed(std::move(rx), *connection, failed, sent, runtime->clock_ptr()));
  EXPECT_TRUE(failed->load());
  EXPECT_EQ(sent->load(), 0u);
  EXPECT_EQ(log.lines_with("[DictationStream] cloud audio send failed").size(), 1u);
}

TEST_F(StreamTest, AFinalCoveringAllAudioSkipsTheAwaitedFinalize) {
  const auto generation = start(kDeepgram);
  EXPECT_FALSE(stored_stream_start_failure(*services.streams));  // the start succeeded: the placeholder is gone
  EXPECT_TRUE(log.contains("[DictationStream] cloud streaming started (provider=Deepgram, stream_id="));
  // 400 ms is exactly two frames, so nothing is left for a flush when the dictation ends. The
  // other tests rely on this as well.
  h.run_for(400ms);  // two 200 ms blocks
  ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& c) { return c.binary_count() == 2; }));
  ASSERT_TRUE(deepgram.send_text(0, FakeDeepgram::results("hello world", true)));
  // The final must have been taken in before the disarm, or the settlement would find audio not
  // yet covered and wait.
  ASSERT_TRUE(pump_until([&] { return partials() == 1; }));

  auto clip = disarm();
  ASSERT_TRUE(clip);
  // The stream does not use up the recording: the whole clip, 2 × 3200 samples, comes back from
  // the disarm and is there should the stream fail.
  EXPECT_EQ(clip->samples.size(), 6400u);
  auto settling = settle(generation);
  // An outcome with the clock standing still shows that no deadline was waited for.
  auto outcome = outcome_of(settling);  // the clock does not move
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, (DictationStreamOutcome{kDeepgram, "hello world", std::nullopt, std::nullopt}));
  EXPECT_TRUE(log.contains("[DictationStream] final already covered all audio; accepted after 0ms"));
  EXPECT_TRUE(log.contains("[DictationStream] cloud finalized (11 chars, failed=false) in 0ms"));
  // The request still goes out, in the background; then the close.
  EXPECT_TRUE(deepgram_has([](const DeepgramFakeConnection& c) { return c.text_count(kFinalize) == 1 && c.ended; }));
  EXPECT_EQ(binary_sizes(deepgram.connection(0)), (std::vector<std::size_t>{6400, 6400}));
  // The settlement has taken the session out of its place, so a second one could not finish it
  // again.
  EXPECT_FALSE(take_active_dictation_stream(*services.streams));
}

TEST_F(StreamTest, TheFinalMustArriveWithin1500msOfTheFinalizeRequest) {
  struct Case {
    std::chrono::milliseconds final_after;
    std::optional<std::string> code;
  };
  // The two rows lie 100 ms on either side of the limit of 1500 ms.
  for (const auto& c : {Case{1400ms, std::nullopt}, Case{1600ms, std::string("stream_final_result_timeout")}}) {
    SCOPED_TRACE(c.final_after.count());
    const std::size_t index = deepgram.connection_count();
    const auto generation = start(kDeepgram);
    h.run_for(400ms);
    ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& conn) { return conn.binary_count() == 2; }, index));
    // An interim is in hand in both rows, so the late one has some text it could have used.
    ASSERT_TRUE(deepgram.send_text(index, FakeDeepgram::results("early", false)));
    ASSERT_TRUE(pump_until([&] { return partials() >= 1; }));
    (void)disarm();
    // The server ignores Finalize: nothing answers it.
    auto settling = settle(generation);
    // The request must be out before the clock is moved, since the 1500 ms count from there.
    ASSERT_TRUE(
        deepgram_has([](const DeepgramFakeConnection& conn) { return conn.text_count(kFinalize) == 1; }, index));
    advance(c.final_after);
    // Too late, the connection is already being closed: the send may fail.
    (void)deepgram.send_text(index, FakeDeepgram::results("the end", true));
    pump_for(50ms);
    advance(200ms);
    auto outcome = outcome_of(settling);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->failure_code, c.code);
    if (c.code) {
      // The interim "early" is not passed off as the result. The transcript stays empty, so
      // incomplete text is not taken for the whole dictation.
      EXPECT_EQ(outcome->transcript, "");
      EXPECT_EQ(outcome->failure_message, "Deepgram did not return a final transcript after dictation ended.");
    } else {
      EXPECT_EQ(outcome->transcript, "the end");
    }
    // The partials are counted over the recorded events; without this the second round's wait for
    // its interim would be met by the first round's.
    recorded.clear();
  }
  EXPECT_TRUE(log.contains("[DictationStream] fallback=stream_final_result_timeout after 1500ms"));
}

TEST_F(StreamTest, AnEndOfStreamRequestThatCannotBeWrittenTimesOutAfter750ms) {
  // The socket's writer is held (as behind a peer that stopped reading):
  // with no audio left to flush the request itself cannot go out; with a
  // tail left the flush is what times out.
  struct Case {
    std::chrono::milliseconds audio;
    const char* code;
    const char* message;
  };
  // The audio beyond 400 ms decides the case: 0 ms leaves nothing to flush, so the Finalize
  // request is what gets stuck; 200 ms leaves one more frame, which gets stuck before it. Each
  // step has its own code and message.
  const Case cases[] = {
      {400ms, "stream_finalize_timeout", "Deepgram timed out while finalizing the transcription."},
      {600ms, "stream_audio_flush_timeout", "Deepgram timed out while sending the final captured audio."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::size_t index = deepgram.connection_count();
    const auto generation = start(kDeepgram);
    h.run_for(400ms);
    ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& conn) { return conn.binary_count() == 2; }, index));
    auto connection = active_dictation_stream_connection(*services.streams);
    ASSERT_TRUE(connection);
    auto& session = std::get<transcription::DeepgramConnection>(*connection);
    // Holding the lock of the sender keeps every later write waiting. It is taken only after the
    // two frames have arrived, so those are not affected.
    auto writer = session.sender->try_lock();
    ASSERT_TRUE(writer);
    h.run_for(c.audio - 400ms);
    (void)disarm();
    auto settling = settle(generation);
    pump_for(20ms);
    // 740 ms is still inside the limit of 750 ms, and the 20 ms after the check go past it.
    advance(740ms);
    EXPECT_FALSE(settling.is_finished());
    advance(20ms);
    auto outcome = outcome_of(settling);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->failure_code, c.code);
    EXPECT_EQ(outcome->failure_message, c.message);
    EXPECT_EQ(outcome->transcript, "");
    writer.reset();
  }
  EXPECT_TRUE(log.contains("[DictationStream] finalize request timed out"));
}

TEST_F(StreamTest, AConnectionTheServiceClosedEndsSettlementWithoutAFinalizeRequest) {
  const auto generation = start(kDeepgram);
  h.run_for(400ms);
  ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& c) { return c.binary_count() == 2; }));
  // 1011 is the WebSocket close code for an internal error of the server; its reason text turns up
  // in the log line below.
  ASSERT_TRUE(deepgram.close(0, 1011, "internal error"));
  ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& c) { return c.ended; }));
  // Gives the reader time to notice the close. The settlement has to find the connection already
  // failed, which is why it sends no Finalize and waits for nothing.
  pump_for(50ms);
  (void)disarm();
  auto settling = settle(generation);
  auto outcome = outcome_of(settling);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->failure_code, "stream_reader_failed");
  EXPECT_EQ(outcome->failure_message, "Deepgram transcription connection closed unexpectedly.");
  EXPECT_EQ(outcome->transcript, "");
  EXPECT_TRUE(log.contains("[DictationStream] deepgram reader closed unexpectedly: internal error"));
  EXPECT_EQ(deepgram.connection(0).text_count(kFinalize), 0u);
}

TEST_F(StreamTest, AReaderErrorWhileTheFinalIsAwaitedOutranksTheFinal) {
  // Both answers follow the Finalize request, the error first and then a final.
  deepgram.set_script(ql::test::FakeDeepgramScript{
      .on_finalize = {R"({"type":"Error","message":"internal error"})", FakeDeepgram::results("cut short", true)}});
  const auto generation = start(kDeepgram);
  h.run_for(400ms);
  ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& c) { return c.binary_count() == 2; }));
  (void)disarm();
  auto settling = settle(generation);
  ASSERT_TRUE(pump_until([&] { return partials() == 1; }));  // the final arrived
  // The final's partial was reported, but the outcome is still a failure with an empty transcript:
  // after an error the text may lack its end, and a shortened dictation must not pass as complete.
  auto outcome = outcome_of(settling);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->failure_code, "stream_reader_failed");
  EXPECT_EQ(outcome->failure_message, "Deepgram transcription connection closed unexpectedly.");
  EXPECT_EQ(outcome->transcript, "");
  EXPECT_TRUE(log.contains("[DictationStream] final after 0ms"));
  EXPECT_TRUE(log.contains("[DictationStream] deepgram reader closed during final flush: internal error"));
}

TEST_F(StreamTest, ADisarmBeforeTheConnectionIsUpLeavesTheConnectingPlaceholder) {
  // The server takes the request for the socket and never answers, which keeps the start in the
  // middle of connecting for as long as the clock stands.
  deepgram.server().refuse_websocket("/v1/listen", ql::test::FakeReply{.hang = true});
  const auto generation = arm();
  // The placeholder goes in before the start does. If the key is let go while connecting, the
  // settlement then has a reason to report although no session exists.
  preset_stream_start_failure(*services.streams, generation, kDeepgram);
  auto started = spawn<void>(runtime->executor(), start_warm_dictation_streaming(services, kDeepgram, generation));
  // The request must have reached the server, or the disarm would come before the connect and test
  // the case of the next test.
  ASSERT_TRUE(pump_until([&] { return deepgram.server().requests().size() == 1; }));
  (void)disarm();
  auto outcome = runtime->block_on(settle_dictation_stream(services, generation));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->failure_code, "stream_connecting_at_release");
  EXPECT_EQ(outcome->failure_message, "Deepgram was still connecting when dictation ended.");
  // The connect gives up at its limit; its failure finds the slot taken.
  advance(8100ms, 100ms);
  ASSERT_TRUE(pump_until([&] { return started.is_finished(); }));
  EXPECT_TRUE(
      log.contains("[WarmDictation] Deepgram streaming start failed: deepgram connect timed out; whole-clip path"));
  // The settlement took the placeholder, so the late failure has nothing to replace. Were it
  // stored anyway, it would lie there after its dictation was over.
  EXPECT_FALSE(stored_stream_start_failure(*services.streams));
  EXPECT_FALSE(active_dictation_stream_connection(*services.streams));
}

TEST_F(StreamTest, ADisarmBeforeTheStartRunsOpensNoConnection) {
  const auto generation = arm();
  preset_stream_start_failure(*services.streams, generation, kDeepgram);
  (void)disarm();
  // The start looks at whether its generation is still armed before it connects, so a dictation
  // that is already over costs no connection.
  runtime->block_on(start_warm_dictation_streaming(services, kDeepgram, generation));
  pump_for(50ms);
  EXPECT_EQ(deepgram.connection_count(), 0u);
  // Nobody has settled this generation, so the placeholder is still there for the settlement to
  // take.
  auto stored = stored_stream_start_failure(*services.streams);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->second.failure_code, "stream_connecting_at_release");
}

TEST_F(StreamTest, ADeepgramEventOfAnotherStreamChangesNothing) {
  start(kDeepgram);
  auto connection = active_dictation_stream_connection(*services.streams);
  ASSERT_TRUE(connection);
  const std::uint64_t id = dictation_stream_id(*connection);
  transcription::TranscriptResult result;
  result.is_final = true;
  result.text = "not ours";
  // An id that belongs to no stream of this test; the event below is well formed and differs from
  // an own one only here.
  result.stream_id = id + 1000;
  (void)events.emit(transcription::kDeepgramTranscriptEvent, transcription::transcript_result_payload(result));
  // A result without any id is not ours either; a missing id must not be read as a match.
  result.stream_id.reset();
  (void)events.emit(transcription::kDeepgramTranscriptEvent, transcription::transcript_result_payload(result));
  // Nothing is pumped before this check, nor before the one at the end that does find a partial.
  // Events are delivered within emit, so the zero is no matter of timing.
  EXPECT_EQ(partials(), 0u);
  result.stream_id = id;
  result.text = "ours";
  (void)events.emit(transcription::kDeepgramTranscriptEvent, transcription::transcript_result_payload(result));
  EXPECT_EQ(recorded.payload_texts_of(kDictationPartialEvent),
            (std::vector<std::string>{R"({"text":"ours","isFinal":true})"}));
}

TEST_F(StreamTest, StartFailuresLandInTheSlotForTheirGeneration) {
  struct Case {
    const char* name;
    DictationStreamProvider provider;
    std::function<void()> setup;
    const char* code;
    const char* message;
  };
  // The order of the rows matters, because each setup changes the shared services: the second
  // takes the Deepgram key away, and the third has to put one back before the refusal by the
  // server can be reached.
  const Case cases[] = {
      {"apple speech", kAppleSpeech, [] {}, "stream_start_failed",
       "Apple Speech could not start its transcription stream."},
      {"no deepgram key", kDeepgram,
       [&] {
         accounts->key.reset();
         deepgram_service->keys = nullptr;
       },
       "provider_api_key_missing", "Deepgram needs an API key in Settings before it can transcribe."},
      {"deepgram refuses", kDeepgram,
       [&] {
         accounts->key = "K";
         deepgram_service->keys = std::make_shared<transcription::FixedDeepgramKeys>("K");
         deepgram.refuse(503, "down");
       },
       "provider_connection_failed",
       "Deepgram could not open a transcription connection. Check the network and retry."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    const auto generation = start(c.provider);
    h.pump();
    auto stored = stored_stream_start_failure(*services.streams);
    ASSERT_TRUE(stored);
    // Each round arms anew, so a failure left over from the round before would show the wrong
    // generation here.
    EXPECT_EQ(stored->first, generation);
    EXPECT_EQ(stored->second.failure_code, c.code);
    EXPECT_EQ(stored->second.failure_message, c.message);
    EXPECT_EQ(stored->second.transcript, "");
    EXPECT_FALSE(active_dictation_stream_connection(*services.streams));
    // A start that failed must not leave the microphone feeding a stream that does not exist.
    EXPECT_FALSE(h.mic->has_live_sink());
    (void)disarm();
  }
  // The log keeps the underlying cause, while the message in the slot is worded for the user.
  EXPECT_TRUE(
      log.contains("[WarmDictation] AppleSpeech streaming start failed: Apple Speech requires macOS; whole-clip path"));
}

TEST_F(StreamTest, CancelEndsTheSessionAndAlwaysDetachesTheLiveSink) {
  start(kDeepgram);
  EXPECT_TRUE(h.mic->has_live_sink());
  cancel_dictation_stream(services);
  EXPECT_FALSE(h.mic->has_live_sink());
  EXPECT_FALSE(active_dictation_stream_connection(*services.streams));
  EXPECT_TRUE(log.contains("[DictationStream] canceled"));
  // Cancelling also closes the socket towards the service, without a transcript being waited for.
  EXPECT_TRUE(deepgram_has([](const DeepgramFakeConnection& c) { return c.client_closed; }));

  // A sink put on by hand, with no session behind it. The cancel finds nothing active and must
  // still take it off, or the microphone would go on feeding it.
  auto [sink, chunks] = make_channel<audio::LiveAudioChunk>(0);
  h.mic->set_warm_mic_live_sink(std::move(sink));
  cancel_dictation_stream(services);  // nothing active
  EXPECT_FALSE(h.mic->has_live_sink());
}

TEST_F(StreamTest, TheCloudStreamCarriesLanguageAndModelAndTakesItsTranscriptsThroughTheRegistry) {
  // Stored before the start, because the language travels in the address of the socket and cannot
  // be changed once it is open.
  ASSERT_TRUE(app::write_settings_value(app.settings, "transcription_language", "pt_BR"));
  // The final is sent only in answer to the close message, so the outcome below depends on that
  // message going out.
  cloud.set_script({.on_close_message = {ql::test::FakeLiveTranscription::transcript("ol\u00e1 mundo", true)}});
  const DictationStreamProvider provider{DictationStreamProviderKind::Quillory, std::string("gpt-4o-transcribe")};
  const auto generation = start(provider);
  ASSERT_TRUE(pump_until([&] { return cloud.connection_count() == 1; }));
  const auto request = cloud.connection(0);
  EXPECT_TRUE(request.target.starts_with("/v3/rest/recorder/transcribe?sessionId="));
  // The cloud gets the tag with its region, where Deepgram would be given "pt" alone.
  EXPECT_TRUE(request.target.ends_with("&language=pt_BR&model=gpt-4o-transcribe"));
  EXPECT_EQ(request.headers.get("Authorization"), std::optional<std::string_view>("Bearer token-1"));
  EXPECT_EQ(request.headers.get("x-quillory-organization-key"), std::optional<std::string_view>("ws-1"));
  EXPECT_TRUE(log.contains(
      "[DictationStream] cloud streaming started (provider=Quillory(Some(\"gpt-4o-transcribe\")), stream_id="));

  h.run_for(200ms);
  ASSERT_TRUE(pump_until([&] { return cloud.connection(0).binary_count() == 1; }));
  ASSERT_TRUE(cloud.send_text(0, ql::test::FakeLiveTranscription::transcript("ol\u00e1", false)));
  ASSERT_TRUE(pump_until([&] { return partials() == 1; }));
  // The registry handed the message to the dictation, so it was not sent out as a general
  // transcript event, where a meeting's live transcript could pick it up.
  EXPECT_EQ(recorded.count(transcription::kDeepgramTranscriptEvent), 0u);  // taken by the dictation

  (void)disarm();
  auto settling = settle(generation);
  auto outcome = outcome_of(settling);
  ASSERT_TRUE(outcome);
  // The interim "olá" has been replaced by the final and is not joined to it, so the word appears
  // once.
  EXPECT_EQ(*outcome, (DictationStreamOutcome{provider, "ol\u00e1 mundo", std::nullopt, std::nullopt}));
  // The cloud's way to ask for the end is this close message, where Deepgram has Finalize; it goes
  // out once.
  EXPECT_EQ(cloud.connection(0).text_count(R"({"type":"close"})"), 1u);
  EXPECT_TRUE(pump_until([&] { return cloud.connection(0).ended; }));
}

}  // namespace
}  // namespace ql::dictation::test
