#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "transcription/live_stream_watchdog.hpp"

namespace ql::transcription {
namespace {

using namespace std::chrono_literals;

class LiveStreamWatchdogTest : public ::testing::Test {
 protected:
  ManualClock clock;
  audio::MonotonicMillis time{clock, clock.now() - 10min};
  SharedCounter last_transcript = std::make_shared<std::atomic<std::uint64_t>>(time.now_ms());
  LiveStreamWatchdog w = new_live_stream_watchdog(time, last_transcript);

  void advance(std::chrono::milliseconds d) { clock.set_now(clock.now() + d); }
  std::optional<std::string_view> check() {
    auto r = w.check_live_stream_health();
    if (!r) return std::nullopt;
    return live_stream_stall_reason(*r);
  }
};

TEST_F(LiveStreamWatchdogTest, StartsFreshAndSharesTheTranscriptCounter) {
  EXPECT_EQ(w.last_transcript_at_ms.get(), last_transcript.get());
  EXPECT_EQ(w.stream_generation->load(), 0u);
  EXPECT_EQ(w.transcript_position_ms->load(), 0u);
  EXPECT_EQ(w.audio_sent_ms, 0u);
  EXPECT_EQ(w.last_reset_at_ms, time.now_ms());
  EXPECT_EQ(w.last_voiced_audio_at_ms, time.now_ms());
  EXPECT_FALSE(w.lag_sampled);
  EXPECT_EQ(w.reset_streak, 0u);
}

TEST_F(LiveStreamWatchdogTest, NothingFiresInTheFirstTwentySecondsAfterCreation) {
  w.add_audio_sent(40000);  // would otherwise be no-progress
  advance(19999ms);
  w.note_voiced_audio();
  EXPECT_EQ(check(), std::nullopt);
  advance(1ms);  // 20 s after creation: back-off over, 35 s without transcripts not yet
  EXPECT_EQ(check(), std::nullopt);
  advance(15000ms);
  w.note_voiced_audio();
  EXPECT_EQ(check(), "no-transcript-progress");
}

TEST_F(LiveStreamWatchdogTest, TranscriptLagFiresWhenTheLagIsLargeAndGrowing) {
  // 40 s of audio sent, transcripts covering 15 s, the previous sample's lag
  // 10 s taken 5 s of audio earlier: lag 25 s grew by more than 2 s.
  advance(30000ms);
  w.note_voiced_audio();
  last_transcript->store(time.now_ms());
  w.lag_sampled = true;
  w.last_lag_ms = 10000;
  w.last_sample_audio_ms = 35000;
  w.audio_sent_ms = 40000;
  w.transcript_position_ms->store(15000);
  EXPECT_EQ(check(), "transcript-lag");
  EXPECT_TRUE(w.lag_growing);
  EXPECT_EQ(w.last_lag_ms, 25000u);
  EXPECT_EQ(w.last_sample_audio_ms, 40000u);
}

TEST_F(LiveStreamWatchdogTest, LagSamplesAreTakenEveryFiveSecondsOfAudio) {
  advance(30000ms);
  w.note_voiced_audio();
  last_transcript->store(time.now_ms());
  w.transcript_position_ms->store(5000);
  w.audio_sent_ms = 26000;
  EXPECT_EQ(check(), std::nullopt);  // first sample: lag 21 s, not growing yet
  EXPECT_TRUE(w.lag_sampled);
  EXPECT_EQ(w.last_lag_ms, 21000u);

  w.audio_sent_ms = 34000;  // 8 s more audio, lag 29 s: grown
  EXPECT_EQ(check(), "transcript-lag");
  EXPECT_EQ(w.last_sample_audio_ms, 34000u);

  // Less than 5 s of audio since: the sample and the flag stay.
  w.transcript_position_ms->store(33000);
  w.audio_sent_ms = 38000;
  EXPECT_EQ(check(), std::nullopt);  // lag 5 s is under the limit
  EXPECT_TRUE(w.lag_growing);
  EXPECT_EQ(w.last_lag_ms, 29000u);

  // A sample whose lag did not grow by more than 2 s clears the flag.
  w.transcript_position_ms->store(15000);
  w.audio_sent_ms = 45000;  // lag 30 s, 11 s audio since, +1 s only
  w.last_lag_ms = 29000;
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_FALSE(w.lag_growing);
}

TEST_F(LiveStreamWatchdogTest, AnOverflowingLagSumCountsAsInfinitelyLarge) {
  advance(30000ms);
  w.note_voiced_audio();
  last_transcript->store(time.now_ms());
  w.lag_sampled = true;
  w.lag_growing = true;
  w.last_lag_ms = std::numeric_limits<std::uint64_t>::max() - 1000;
  w.last_sample_audio_ms = 0;
  w.audio_sent_ms = 60000;
  w.transcript_position_ms->store(1000);
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_FALSE(w.lag_growing);
}

TEST_F(LiveStreamWatchdogTest, NoTranscriptPositionSkipsTheLagRule) {
  advance(60000ms);
  w.note_voiced_audio();
  last_transcript->store(time.now_ms());
  w.audio_sent_ms = 60000;
  w.lag_sampled = true;
  w.lag_growing = true;
  w.last_lag_ms = 0;
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_EQ(w.last_lag_ms, 0u);  // no sample taken

  advance(34999ms);
  w.note_voiced_audio();
  EXPECT_EQ(check(), std::nullopt);
  advance(1ms);
  EXPECT_EQ(check(), "no-transcript-progress");
  w.audio_sent_ms = 19999;  // too little audio sent for the rule
  EXPECT_EQ(check(), std::nullopt);
}

TEST_F(LiveStreamWatchdogTest, AnIdleStreamIsNeverJudged) {
  advance(60000ms);
  w.audio_sent_ms = 60000;
  // Voiced audio 15 s ago still counts; 15.001 s ago it is idle.
  w.last_voiced_audio_at_ms = time.now_ms() - 15000;
  EXPECT_EQ(check(), "no-transcript-progress");
  w.last_voiced_audio_at_ms = time.now_ms() - 15001;
  EXPECT_EQ(check(), std::nullopt);
}

TEST_F(LiveStreamWatchdogTest, TheBackOffDoublesWithTheStreakUpToItsCeiling) {
  const std::uint64_t expected_backoff_s[] = {20, 40, 80, 160, 320, 320, 320};
  for (std::uint32_t streak = 0; streak < std::size(expected_backoff_s); ++streak) {
    // A no-progress stall stands throughout, so only the back-off holds it back.
    w.reset_streak = streak;
    w.last_reset_at_ms = time.now_ms();
    w.audio_sent_ms = 60000;
    last_transcript->store(0);
    advance(std::chrono::milliseconds(expected_backoff_s[streak] * 1000 - 1));
    w.note_voiced_audio();
    EXPECT_EQ(check(), std::nullopt) << "streak " << streak;
    advance(1ms);
    EXPECT_EQ(check(), "no-transcript-progress") << "streak " << streak;
  }
}

TEST_F(LiveStreamWatchdogTest, ResetsInQuickSuccessionLengthenTheBackOff) {
  // Reset whenever a verdict comes: the first waits 40 s, the next 80 s
  // (both within two minutes of the previous reset, so the streak grows).
  w.add_audio_sent(60000);
  last_transcript->store(0);
  advance(20000ms);
  w.note_voiced_audio();
  ASSERT_EQ(check(), "no-transcript-progress");
  w.note_live_stream_reset(1);
  EXPECT_EQ(w.reset_streak, 1u);
  for (std::uint64_t backoff_s : {40, 80}) {
    w.add_audio_sent(60000);
    last_transcript->store(0);
    advance(std::chrono::seconds(backoff_s) - 1ms);
    w.note_voiced_audio();
    EXPECT_EQ(check(), std::nullopt);
    advance(1ms);
    ASSERT_EQ(check(), "no-transcript-progress");
    w.note_live_stream_reset(backoff_s);
  }
  EXPECT_EQ(w.reset_streak, 3u);
}

TEST_F(LiveStreamWatchdogTest, AResetClearsTheStreamAndStartsANewStreakAfterTwoQuietMinutes) {
  advance(50000ms);
  w.audio_sent_ms = 50000;
  w.transcript_position_ms->store(20000);
  w.lag_sampled = true;
  w.lag_growing = true;
  w.last_lag_ms = 30000;
  w.note_live_stream_reset(7);
  const auto now = time.now_ms();
  EXPECT_EQ(w.stream_generation->load(), 7u);
  EXPECT_EQ(w.transcript_position_ms->load(), 0u);
  EXPECT_EQ(w.audio_sent_ms, 0u);
  EXPECT_EQ(w.last_voiced_audio_at_ms, now);
  EXPECT_EQ(last_transcript->load(), now);
  EXPECT_FALSE(w.lag_sampled);
  EXPECT_FALSE(w.lag_growing);
  EXPECT_EQ(w.last_reset_at_ms, now);
  EXPECT_EQ(w.reset_streak, 1u);

  advance(120000ms);  // within the window (inclusive): the streak grows
  w.note_live_stream_reset(8);
  EXPECT_EQ(w.reset_streak, 2u);
  advance(120001ms);  // past it: a new streak
  w.note_live_stream_reset(9);
  EXPECT_EQ(w.reset_streak, 1u);

  w.reset_streak = std::numeric_limits<std::uint32_t>::max();
  w.note_live_stream_reset(10);
  EXPECT_EQ(w.reset_streak, std::numeric_limits<std::uint32_t>::max());  // saturates
}

TEST_F(LiveStreamWatchdogTest, AudioSentSaturates) {
  w.add_audio_sent(std::numeric_limits<std::uint64_t>::max() - 5);
  w.add_audio_sent(100);
  EXPECT_EQ(w.audio_sent_ms, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace ql::transcription
