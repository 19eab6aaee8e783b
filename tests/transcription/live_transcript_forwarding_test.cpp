/*
 * Sends transcript results over the event bus to the live forwarding handler and follows them to
 * their ends: the "transcript" event for the front end, the progress counters, the assembler's
 * pending text, and the writer that fills the row and "transcript.txt". Events are handled within
 * `emit`, so shown texts can be checked straight after it. Stored lines need the runtime to run,
 * so tests call `stored()` or `finish` before they read the row. A test changes the handler first
 * and calls `install()` after that.
 */
#include <gtest/gtest.h>

#include "core/nlohmann.hpp"
#include "support/log_capture.hpp"
#include "transcription/deepgram_messages.hpp"
#include "transcription/live_transcript_forwarding.hpp"
#include "transcription_test_support.hpp"

namespace ql::transcription::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class LiveTranscriptForwardingTest : public test::TranscriptDbTest {
 protected:
  // The bus is declared before the recorder and the registration, so it is destroyed after both of
  // them.
  EventBus bus;
  EventRecorder events{bus};
  ManualClock& clock = *rt->manual_clock();
  SharedLiveOutcome outcome = std::make_shared<LiveTranscriptionOutcome>();
  // The start lies one second back, so `now_ms()` begins at 1000 and a time written by the handler
  // differs from the counters' initial 0.
  LiveTranscriptHandler handler{.millis = audio::MonotonicMillis(clock, clock.now() - std::chrono::seconds(1))};
  std::optional<LiveTranscriptRegistration> registration;

  void SetUp() override {
    TranscriptDbTest::SetUp();
    add_recording("rec1");
    handler.events = &bus;
    handler.recording_id = "rec1";
    // Stream 7 is the current one in these tests unless a test stores another id.
    handler.current_stream_id = std::make_shared<std::atomic<std::uint64_t>>(7);
    handler.last_transcript_at = std::make_shared<std::atomic<std::uint64_t>>(0);
    handler.transcript_end_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
    handler.interim_gate = std::make_shared<InterimGate>();
    handler.assembler = std::make_shared<SharedTranscriptAssembler>();
    handler.recording_dir = dir.path() / "rec1";
    handler.writer = LiveTranscriptWriter::start(rt->executor(), clock, *db, "rec1", handler.recording_dir, outcome);
  }
  // Kept out of `SetUp` so that a test can set the offset or the writer first. The counters are
  // shared pointers, so a test can still change them after this.
  void install() { registration.emplace(bus, handler); }

  static json result(std::optional<std::uint64_t> stream, bool is_final, const std::string& text) {
    json r = {{"type", "transcript"}, {"is_final", is_final}, {"text", text}};
    if (stream) r["stream_id"] = *stream;
    return r;
  }
  void emit(const json& payload) { (void)bus.emit("deepgram-transcript", payload); }
  // Reads the events the handler sends on, not the "deepgram-transcript" events that come in.
  std::vector<std::string> shown_texts() {
    std::vector<std::string> out;
    for (const auto& p : events.payloads_of("transcript")) out.push_back(p["text"].get<std::string>());
    return out;
  }
  // True means the writer worked through its queue, not that the row took the lines: in the
  // full-disk test it is true while the row lacks two of them.
  bool stored() { return rt->block_on(handler.writer->flush(10s)); }
};

TEST_F(LiveTranscriptForwardingTest, ResultsOfOtherStreamsAreDropped) {
  install();
  emit(result(6, true, "old stream"));
  emit(result(7, true, "current"));
  emit(result(std::nullopt, true, "unstamped"));
  // With 0 there is no current stream yet, so a result passes whatever id it has. A result without
  // an id passes in either state.
  handler.current_stream_id->store(0);
  emit(result(42, true, "before any stream"));
  EXPECT_EQ(shown_texts(), (std::vector<std::string>{"current", "unstamped", "before any stream"}));
  emit(json{{"is_final", true}, {"text", "no type"}});  // unreadable: ignored
  EXPECT_EQ(events.count("transcript"), 3u);
}

TEST_F(LiveTranscriptForwardingTest, ProgressTakesTheLatestWordEndAndNeverGoesBack) {
  install();
  clock.set_now(clock.now() + 250ms);
  auto words = result(7, false, "one two three");
  // The second word ends last, at 3.4 s, although the third comes after it. Progress is the
  // largest end (3400 ms), not the end of the last word in the list.
  words["words"] = json::array({json{{"word", "one"}, {"start", 0.5}, {"end", 1.2}, {"confidence", 1}},
                                json{{"word", "two"}, {"start", 1.3}, {"end", 3.4}, {"confidence", 1}},
                                json{{"word", "three"}, {"start", 1.5}, {"end", 2.0}, {"confidence", 1}}});
  emit(words);
  EXPECT_EQ(handler.transcript_end_ms->load(), 3400u);
  EXPECT_EQ(handler.last_transcript_at->load(), 1250u);

  // There are no words here, so the end comes from start plus duration: 10.0 + 2.5 s gives 12500
  // ms.
  auto spans = result(7, true, "later");
  spans["start"] = 10.0;
  spans["duration"] = 2.5;
  emit(spans);
  EXPECT_EQ(handler.transcript_end_ms->load(), 12500u);
  // This one ends at 11 s, before the 12.5 s already reached, so the counter must stay.
  auto earlier = result(7, true, "earlier");
  earlier["start"] = 10.0;
  earlier["duration"] = 1.0;
  emit(earlier);
  EXPECT_EQ(handler.transcript_end_ms->load(), 12500u);

  // White space moves neither slot.
  clock.set_now(clock.now() + 5s);
  // If blank text counted, the slots would move to 101000 and 6250.
  auto blank = result(7, true, "  ");
  blank["start"] = 100.0;
  blank["duration"] = 1.0;
  emit(blank);
  EXPECT_EQ(handler.transcript_end_ms->load(), 12500u);
  EXPECT_EQ(handler.last_transcript_at->load(), 1250u);
}

TEST_F(LiveTranscriptForwardingTest, InterimResultsAreSpacedAtLeast140MsApart) {
  install();
  emit(result(7, false, "a"));
  clock.set_now(clock.now() + 500ms);
  emit(result(7, false, " a "));  // same trimmed text: dropped however late
  emit(result(7, false, "ab"));   // passes: different and 500 ms later
  clock.set_now(clock.now() + 100ms);
  emit(result(7, false, "abc"));  // 100 ms after the last that passed: dropped
  // The gap is measured from "ab", which passed at 500 ms. The dropped "abc" at 600 ms does not
  // restart it, so 640 ms is exactly 140 ms later and is enough.
  clock.set_now(clock.now() + 40ms);
  emit(result(7, false, "abcd"));  // 140 ms: passes
  emit(result(7, true, "abcd."));  // a final always passes and opens the gate
  emit(result(7, false, "abcd"));  // the same interim text again passes at once
  EXPECT_EQ(shown_texts(), (std::vector<std::string>{"a", "ab", "abcd", "abcd.", "abcd"}));
}

TEST_F(LiveTranscriptForwardingTest, SpeakersSourcesAndTheStartOffset) {
  handler.start_offset_secs = 30;
  install();
  auto with = [](json r, std::optional<int> speaker, std::optional<double> start) {
    if (speaker) r["speaker"] = *speaker;
    if (start) r["start"] = *start;
    return r;
  };
  // The three results cover the choice of source: no speaker gives "mixed", speaker 0 gives "mic"
  // and speaker 2 gives "speaker". A missing speaker is labelled as id 0, and the label's number
  // is the id plus one.
  emit(with(result(7, true, "x"), std::nullopt, 2.0));
  emit(with(result(7, true, "y"), 0, std::nullopt));
  emit(with(result(7, true, "z"), 2, 1.5));
  // Comparing the raw text also fixes the order of the keys and the nulls for missing values. The
  // offset turns 2.0 into 32.0 and 1.5 into 31.5, but a missing start stays null and does not
  // become 30.
  EXPECT_EQ(events.payload_texts_of("transcript"),
            (std::vector<std::string>{
                R"({"text":"x","source":"mixed","is_final":true,"confidence":null,"start":32.0,"duration":null,"speaker":null,"speakerId":0,"speakerLabel":"Speaker 1"})",
                R"({"text":"y","source":"mic","is_final":true,"confidence":null,"start":null,"duration":null,"speaker":0,"speakerId":0,"speakerLabel":"Speaker 1"})",
                R"({"text":"z","source":"speaker","is_final":true,"confidence":null,"start":31.5,"duration":null,"speaker":2,"speakerId":2,"speakerLabel":"Speaker 3"})"}));
  ASSERT_TRUE(stored());
  // The offset is for the front end only.
  EXPECT_EQ(transcript_of("rec1"), "[Speaker 1] x\n[Speaker 1] y\n[Speaker 3] z");
}

TEST_F(LiveTranscriptForwardingTest, FinalLinesLandInArrivalOrderAndAreCounted) {
  install();
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    emit(result(7, false, "partial " + std::to_string(i)));
    emit(result(7, true, "line " + std::to_string(i)));
    // Newlines stand between the lines of the row, with none at its end; the file has one more
    // after its last line.
    expected += (i ? "\n" : "") + std::string("[Speaker 1] line ") + std::to_string(i);
  }
  ASSERT_TRUE(stored());
  EXPECT_EQ(transcript_of("rec1"), expected);
  EXPECT_EQ(read_file(handler.recording_dir / "transcript.txt"), expected + "\n");
  // The 40 interim results are neither stored nor counted.
  EXPECT_EQ(outcome->final_segments_saved.load(), 40u);
  EXPECT_EQ(outcome->pending_persistence_tasks.load(), 0u);
  EXPECT_FALSE(outcome->live_transcript_incomplete.load());
}

TEST_F(LiveTranscriptForwardingTest, BlankFinalsClearThePendingTextButAreNeverStored) {
  install();
  emit(result(7, false, "pending words"));
  {
    // The inner block gives the mutex back before the next `emit`, whose handler changes this same
    // assembler.
    std::lock_guard lock(handler.assembler->mutex);
    ASSERT_TRUE(handler.assembler->assembler.pending());
  }
  emit(result(7, true, " \t"));
  {
    std::lock_guard lock(handler.assembler->mutex);
    EXPECT_FALSE(handler.assembler->assembler.pending());
  }
  // The blank final is still shown, which makes two events with the interim one.
  EXPECT_EQ(events.count("transcript"), 2u);
  ASSERT_TRUE(stored());
  EXPECT_EQ(transcript_of("rec1"), std::nullopt);
  EXPECT_EQ(outcome->pending_persistence_tasks.load(), 0u);
}

TEST_F(LiveTranscriptForwardingTest, WithoutAWriterFinalsAreShownButNotStored) {
  // The local pointer keeps the writer usable after the handler lets go of it; flushing it below
  // shows that nothing was queued there.
  auto writer = handler.writer;
  handler.writer = nullptr;  // no recording id or no database
  install();
  emit(result(7, true, "shown only"));
  EXPECT_EQ(shown_texts(), std::vector<std::string>{"shown only"});
  ASSERT_TRUE(rt->block_on(writer->flush(10s)));
  EXPECT_EQ(transcript_of("rec1"), std::nullopt);
}

TEST_F(LiveTranscriptForwardingTest, ALineThatCannotBeQueuedMarksTheTranscriptIncomplete) {
  ql::test::LogCapture log;
  // This writer replaces the one from `SetUp` and has room for four lines, so the fifth is
  // refused.
  handler.writer = LiveTranscriptWriter::start(rt->executor(), clock, *db, "rec1", handler.recording_dir, outcome, 4);
  // The writer runs only when the runtime does: fill its queue first.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(handler.writer->submit("x", "Speaker 1"));
  EXPECT_FALSE(handler.writer->submit("one too many", "Speaker 1"));
  EXPECT_TRUE(outcome->live_transcript_incomplete.load());
  // The refused line does not count as pending. If it did, the count could not return to 0 once
  // the four queued lines are stored.
  EXPECT_EQ(outcome->pending_persistence_tasks.load(), 4u);
  EXPECT_EQ(log.lines_with("could not be queued").size(), 1u);
  ASSERT_TRUE(rt->block_on(handler.writer->finish(60s)));
  EXPECT_EQ(outcome->pending_persistence_tasks.load(), 0u);
  EXPECT_EQ(outcome->final_segments_saved.load(), 4u);
  // A finished writer takes no more lines, even though its queue is empty again.
  EXPECT_FALSE(handler.writer->submit("after the end", "Speaker 1"));
}

TEST_F(LiveTranscriptForwardingTest, LinesTheRowRefusedWhileTheDiskWasFullReachItByTheEnd) {
  // The script is moved into the closure, so the job owns its text and does not depend on this
  // call's argument.
  const auto sql = [&](std::string script) {
    auto run = [script = std::move(script)](db::Connection& c) { return c.execute_script(script); };
    ASSERT_TRUE(rt->block_on(db->run(std::move(run))));
  };
  install();
  emit(result(7, true, "one"));
  ASSERT_TRUE(stored());
  // The trigger makes every UPDATE of the table fail with SQLite's own message for a full disk,
  // while the row can still be read.
  sql("CREATE TRIGGER full BEFORE UPDATE ON recordings BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  emit(result(7, true, "two"));
  emit(result(7, true, "three"));
  ASSERT_TRUE(stored());
  EXPECT_EQ(transcript_of("rec1"), "[Speaker 1] one");
  sql("DROP TRIGGER full;");
  // No line comes after the disk has room again: the end of the recording
  // still brings the row level with "transcript.txt".
  ASSERT_TRUE(rt->block_on(handler.writer->finish(60s)));
  const std::string all = "[Speaker 1] one\n[Speaker 1] two\n[Speaker 1] three";
  EXPECT_EQ(transcript_of("rec1"), all);
  // The file has each line once: bringing the row level does not append the late lines a second
  // time.
  EXPECT_EQ(read_file(handler.recording_dir / "transcript.txt"), all + "\n");
  EXPECT_EQ(outcome->pending_persistence_tasks.load(), 0u);
}

}  // namespace
}  // namespace ql::transcription::test
