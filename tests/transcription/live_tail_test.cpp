/*
 * Checks how long the wait for the last transcripts of a live stream takes, and how the interim
 * text still pending after it is stored. The drain tests run on manual time and play an arriving
 * message by writing the current time into the shared counter `last`. The wait ends after a quiet
 * window once a message came, after a fixed wait when none came, or at a maximum. The flush tests
 * fill the assembler by hand, then read the recording's row and its folder.
 */
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "transcription/live_tail.hpp"
#include "transcription_test_support.hpp"

namespace ql::transcription {
namespace {

using namespace std::chrono_literals;

class LiveTailTest : public test::TranscriptDbTest {
 protected:
  // The start lies an hour back, so `now_ms()` begins at 3,600,000 and the counter's baseline is
  // well away from zero.
  audio::MonotonicMillis millis{rt->clock(), rt->clock().now() - 1h};
  SharedCounter last = std::make_shared<std::atomic<std::uint64_t>>(millis.now_ms());

  // Runs a drain with `params`, calling `each_ms` every millisecond of
  // manual time until it ends; returns how long it took.
  std::chrono::milliseconds drain(TailDrainParams params,
                                  const std::function<void(std::chrono::milliseconds)>& each_ms = {}) {
    bool done = false;
    auto body = [this, params, &done]() -> Task<void> {
      co_await wait_for_tail_drain(params, rt->clock(), millis);
      done = true;
    };
    spawn_detached(rt->executor(), std::move(body), "drain");
    // Lets the task start before the clock moves, so that `t` counts from the start of the wait.
    rt->run_until_idle();
    std::chrono::milliseconds t{0};
    // The 20 s stop is above the longest maximum tested (10 s): a wait that does not end leaves
    // the loop and then fails the caller's upper bound.
    while (!done && t < 20s) {
      rt->advance(1ms);
      t += 1ms;
      // The callback runs after the clock has moved, so a time it stores is that of millisecond
      // `t`.
      if (each_ms && !done) each_ms(t);
    }
    return t;
  }
};

TEST_F(LiveTailTest, OneMessageAfterTheBaselineEndsAfterTheQuietWindow) {
  ql::test::LogCapture log;
  auto params = tail_drain_params("Deepgram", last, last->load(), /*snippet=*/false, /*tail=*/false);
  auto took = drain(params, [&](std::chrono::milliseconds t) {
    if (t == 100ms) last->store(millis.now_ms());
  });
  // 100 ms + 700 ms quiet window, rounded up to the next 35 ms poll.
  EXPECT_GE(took, 800ms);
  // With polls at multiples of 35 ms, the first one past 800 ms comes at 805 ms.
  EXPECT_LE(took, 835ms);
  EXPECT_TRUE(log.contains("[Deepgram] Tail drain complete (elapsed="));
  EXPECT_TRUE(log.contains("saw_tail_update=true)"));
}

TEST_F(LiveTailTest, WaitWithoutUpdateAndMaximumByKindOfSession) {
  struct Case {
    bool snippet;
    bool tail;
    std::chrono::milliseconds expected;
  };
  // Nothing writes to `last`, so these are the waits without an update. A snippet shortens the
  // wait (3000 to 550 ms, 8000 to 1500 ms) and the tail flag lengthens it (3000 to 8000 ms, 550 to
  // 1500 ms).
  for (const Case c : {Case{false, false, 3000ms}, Case{true, false, 550ms}, Case{false, true, 8000ms},
                       Case{true, true, 1500ms}}) {
    auto params = tail_drain_params("DIRirireduzorev", last, last->load(), c.snippet, c.tail);
    auto took = drain(params);
    EXPECT_GE(took, c.expected) << c.snippet << c.tail;
    EXPECT_LE(took, c.expected + 35ms) << c.snippet << c.tail;
  }
}

TEST_F(LiveTailTest, SteadyMessagesRunIntoTheMaximum) {
  for (bool snippet : {false, true}) {
    ql::test::LogCapture log;
    auto params = tail_drain_params("Deepgram", last, last->load(), snippet, false);
    auto took = drain(params, [&](std::chrono::milliseconds t) {
      // Messages 500 ms apart leave no gap as long as the quiet window, so only the maximum can
      // end the wait.
      if (t.count() % 500 == 0) last->store(millis.now_ms());
    });
    const auto cap = snippet ? 2000ms : 10000ms;
    EXPECT_GE(took, cap);
    EXPECT_LE(took, cap + 35ms);
    EXPECT_TRUE(log.contains("Tail drain timeout (elapsed=")) << snippet;
    EXPECT_TRUE(log.contains("saw_tail_update=true)")) << snippet;
  }
}

TEST_F(LiveTailTest, EqualToTheBaselineIsNoUpdate) {
  ql::test::LogCapture log;
  auto params = tail_drain_params("Deepgram", last, last->load(), true, false);
  // 585 ms is the snippet's 550 ms wait plus one poll. The counter already holds a time, but only
  // a value later than the baseline counts as a message.
  EXPECT_LE(drain(params), 585ms);
  EXPECT_TRUE(log.contains("[Deepgram] Tail drain complete without new transcript"));
}

TEST_F(LiveTailTest, FlushStoresThePendingTailOnce) {
  add_recording("recording_1", std::string("[Speaker 1] we will ship"));
  auto shared = std::make_shared<SharedTranscriptAssembler>();
  shared->assembler.set_committed_transcript_text("we will ship");
  // The committed text ends with "ship" and the pending text starts with it, so that word is cut
  // and "it on Friday" (12 characters) is left to store.
  shared->assembler.set_pending_transcript_text("ship it on Friday", "Speaker 2");
  ql::test::LogCapture log;
  const auto folder = dir.path() / "recording_1";
  rt->block_on(flush_interim_tail("recording_1", shared, folder, "Deepgram", db));
  // The first flush took the pending text out of the assembler, so this one finds nothing and adds
  // no second line.
  rt->block_on(flush_interim_tail("recording_1", shared, folder, "Deepgram", db));
  EXPECT_EQ(transcript_of("recording_1"), "[Speaker 1] we will ship\n[Speaker 2] it on Friday");
  // The file holds just the line the flush appended; the earlier line was given only to the
  // recording's row.
  EXPECT_EQ(read_file(folder / "transcript.txt"), "[Speaker 2] it on Friday\n");
  EXPECT_EQ(log.lines_with("[Deepgram] Tail flush: persisting pending interim tail (12 chars)").size(), 1u);
}

TEST_F(LiveTailTest, FlushWithoutIdOrWithOnlyRepeatedWordsStoresNothing) {
  add_recording("recording_1");
  auto shared = std::make_shared<SharedTranscriptAssembler>();
  shared->assembler.set_pending_transcript_text("dropped", "Speaker 1");
  ql::test::LogCapture log;
  rt->block_on(flush_interim_tail(std::nullopt, shared, dir.path() / "a", "Deepgram", db));
  // Without an id there is nowhere to store the text, yet it is still taken out, so a later flush
  // cannot bring it back.
  EXPECT_FALSE(shared->assembler.pending());

  shared->assembler.set_committed_transcript_text("all said");
  // All the pending words are already committed. Nothing remains after the cut, so no row text,
  // folder or log line may appear.
  shared->assembler.set_pending_transcript_text("all said", "Speaker 1");
  rt->block_on(flush_interim_tail("recording_1", shared, dir.path() / "a", "Deepgram", db));
  EXPECT_EQ(transcript_of("recording_1"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
  EXPECT_FALSE(log.contains("Tail flush"));
}

}  // namespace
}  // namespace ql::transcription
