/*
 * Checks the bounded channels that carry audio blocks, the trimming of a live queue that has
 * fallen behind, and the emptying of live queues at a reconnect. Blocks are numbered through their
 * sample values, so a result shows which blocks were dropped and in what order the rest came out.
 * Senders never wait: a full channel refuses the block and counts it. Log lines are captured as
 * well, since the warnings and their numbers are part of the expected behaviour.
 */
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "audio/live_queues.hpp"
#include "audio/pipeline_channels.hpp"
#include "support/log_capture.hpp"

namespace ql::audio {
namespace {

// Block i holds the single sample i, so the taken order is visible.
void fill(Sender<AudioBlock>& tx, int from, int count) {
  // A failed ASSERT leaves this helper but not the calling test, whose own checks then see the
  // shorter queue.
  for (int i = from; i < from + count; ++i) ASSERT_TRUE(tx.try_send(AudioBlock{static_cast<float>(i)}));
}

// Builds the expected counterpart of fill: from 61 with count 12 gives 61 to 72.
std::vector<float> iota_floats(int from, int count) {
  std::vector<float> v;
  for (int i = from; i < from + count; ++i) v.push_back(static_cast<float>(i));
  return v;
}

TEST(PipelineChannels, FiveChannelsWithBoundsAndCountedDrops) {
  auto ch = create_audio_pipeline_channels();
  // Live queues hold 200 blocks; the 201st is refused without waiting and counted.
  for (std::size_t i = 0; i < kLiveQueueCapacity; ++i) ASSERT_TRUE(ch.live_mic.tx.try_send(AudioBlock{0.0f}));
  EXPECT_EQ(ch.live_mic.tx.try_send(AudioBlock{0.0f}).error(), SendError::Full);
  // A stalled mixer bounds the microphone channel too.
  for (std::size_t i = 0; i < kPipelineStreamCapacity; ++i)
    ASSERT_TRUE(ch.mic_samples.tx.try_send(AudioBlock{0.0f}));
  // Two refusals here against one on the other filled channels, so a count read from the wrong
  // channel would not match.
  EXPECT_FALSE(ch.mic_samples.tx.try_send(AudioBlock{0.0f}));
  EXPECT_FALSE(ch.mic_samples.tx.try_send(AudioBlock{0.0f}));
  for (std::size_t i = 0; i < kPipelineStreamCapacity; ++i)
    ASSERT_TRUE(ch.speaker_samples.tx.try_send(AudioBlock{0.0f}));
  EXPECT_FALSE(ch.speaker_samples.tx.try_send(AudioBlock{0.0f}));
  for (std::size_t i = 0; i < kPipelineStreamCapacity; ++i)
    ASSERT_TRUE(ch.mixed_output.tx.try_send(AudioBlock{0.0f}));
  EXPECT_FALSE(ch.mixed_output.tx.try_send(AudioBlock{0.0f}));

  // Drops belong to the channel and can be read from either end: through the receiver for the two
  // sample channels, through the sender for the others. The live speaker queue has refused
  // nothing, so the expected value does not mention it.
  EXPECT_EQ(read_pipeline_drops(ch.mic_samples.rx, ch.speaker_samples.rx, ch.mixed_output.tx, &ch.live_mic.tx,
                                &ch.live_speaker.tx),
            (AudioPipelineDrops{.mic_samples = 2, .speaker_samples = 1, .mixed_output = 1, .live_mic = 1}));

  // Once the receiver is gone the senders see the channel disconnected.
  { auto gone = std::move(ch.live_speaker.rx); }
  // The error tells a vanished receiver apart from a full queue, which a sender may want to retry.
  EXPECT_EQ(ch.live_speaker.tx.try_send(AudioBlock{}).error(), SendError::Closed);
}

TEST(DropStaleLiveAudioBlocks, TrimsToTheNewestBlocksThenTakesUpToMaxTake) {
  // Above 80 queued blocks the queue is cut to the newest 20, then up to 12 are taken. With 81
  // queued, 81 - 20 = 61 go, blocks 61 to 72 are returned and 8 stay for the next call. With 200
  // queued, 180 go and 180 to 191 are returned.
  const LiveQueuePolicy policy{.stale_trigger = 80, .kept_target = 20, .max_take = 12};
  struct Case {
    int queued;
    int dropped;  // oldest blocks discarded
    int taken;
  };
  const Case cases[] = {
      {81, 61, 12},  // over the trigger: 61 oldest go, then 12 are taken
      {80, 0, 12},   // exactly at the trigger: nothing is discarded
      {5, 0, 5},     // fewer than max_take: all are taken
      {0, 0, 0},
      {200, 180, 12},
  };
  for (const auto& c : cases) {
    // A new capture per case keeps one case's warning out of the next case's count.
    ql::test::LogCapture logs;
    auto [tx, rx] = make_channel<AudioBlock>(kLiveQueueCapacity);
    fill(tx, 0, c.queued);
    // No block holds a negative value, so the -1 marks the samples the caller already had.
    auto out = drop_stale_live_audio_blocks(rx, {-1.0f}, policy, "ASR mic queue");
    auto expected = iota_floats(c.dropped, c.taken);
    expected.insert(expected.begin(), -1.0f);  // the given samples are continued
    EXPECT_EQ(out, expected) << c.queued;
    // What is neither dropped nor taken stays queued: 81 - 61 - 12 = 8.
    EXPECT_EQ(rx.size(), static_cast<std::size_t>(c.queued - c.dropped - c.taken)) << c.queued;
    const auto warnings = logs.lines_with("stale live audio blocks");
    // One trim writes one warning however many blocks it discards, with the queue length from
    // before the trim. At or below the trigger nothing is logged.
    if (c.dropped > 0) {
      ASSERT_EQ(warnings.size(), 1u) << c.queued;
      EXPECT_NE(warnings[0].find(" WARN "), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find(fmt::format(
                    "[ASR mic queue] Dropped {} stale live audio blocks (queued_before={}, kept_target=20)", c.dropped,
                    c.queued)),
                std::string::npos)
          << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty()) << c.queued;
    }
  }
}

TEST(DropStaleLiveAudioBlocks, TrimsOnlyAboveBothTriggerAndKeptTarget) {
  // A kept target above the trigger: 30 queued is over the trigger but not
  // over the target, so nothing is discarded.
  const LiveQueuePolicy policy{.stale_trigger = 10, .kept_target = 40, .max_take = 100};
  auto [tx, rx] = make_channel<AudioBlock>(kLiveQueueCapacity);
  fill(tx, 0, 30);
  // The take limit of 100 is above the 30 queued blocks, so the whole backlog comes back in order
  // and a wrongly dropped block would be missing at the front.
  EXPECT_EQ(drop_stale_live_audio_blocks(rx, {}, policy, "q"), iota_floats(0, 30));
}

TEST(DropStaleLiveAudioBlocks, ADisconnectedQueueStillYieldsWhatItHolds) {
  const LiveQueuePolicy policy{.stale_trigger = 80, .kept_target = 20, .max_take = 12};
  auto [tx, rx] = make_channel<AudioBlock>(kLiveQueueCapacity);
  fill(tx, 0, 3);
  { auto gone = std::move(tx); }
  // The sender is gone but its three blocks are not lost. The next call finds the queue both empty
  // and closed, and returns an empty result instead of an error.
  EXPECT_EQ(drop_stale_live_audio_blocks(rx, {}, policy, "q"), iota_floats(0, 3));
  EXPECT_TRUE(drop_stale_live_audio_blocks(rx, {}, policy, "q").empty());
  // A default-constructed receiver has no channel behind it; the call then just hands back the
  // samples it was given.
  Receiver<AudioBlock> absent;
  EXPECT_EQ(drop_stale_live_audio_blocks(absent, {0.5f}, policy, "q"), std::vector<float>{0.5f});
}

TEST(DrainLiveQueuesAtReconnect, DiscardsEverythingQueuedAndForcesTheFinalPass) {
  ql::test::LogCapture logs;
  auto ch = create_audio_pipeline_channels();
  fill(ch.live_mic.tx, 0, 7);
  fill(ch.live_speaker.tx, 0, 3);
  // Leftover samples of the old connection. They are cleared together with the queues, but the log
  // line counts queued blocks only, hence 7 and 3.
  std::vector<float> mic = {1, 2}, speaker = {3}, out = {4, 5, 6};
  std::atomic<bool> final_pass{false};
  drain_live_queues_at_reconnect(ch.live_mic.rx, ch.live_speaker.rx, mic, speaker, out, final_pass, "Deepgram");
  EXPECT_TRUE(mic.empty() && speaker.empty() && out.empty());
  EXPECT_EQ(ch.live_mic.rx.size(), 0u);
  EXPECT_EQ(ch.live_speaker.rx.size(), 0u);
  // Discarded audio never reached the live connection, so the mark is set to have the final pass
  // over the file cover it.
  EXPECT_TRUE(final_pass.load());
  const auto lines = logs.lines_with("reconnect at live edge");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" INFO "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("[Deepgram] reconnect at live edge: drained 7 mic / 3 speaker queued blocks (final file "
                          "pass will be forced)"),
            std::string::npos)
      << lines[0];
  // The queues keep working after the drain.
  fill(ch.live_mic.tx, 100, 1);
  // The drain empties the queues without closing them, so the same channels serve the new
  // connection.
  EXPECT_EQ(ch.live_mic.rx.size(), 1u);
}

// Runs with both starting values because each catches a different mistake: false must not become
// true when nothing was lost, and true, set by an earlier drain, must not be cleared.
TEST(DrainLiveQueuesAtReconnect, EmptyQueuesLogNothingAndLeaveTheMarkAlone) {
  for (bool mark : {false, true}) {
    ql::test::LogCapture logs;
    auto ch = create_audio_pipeline_channels();
    std::vector<float> mic = {1}, speaker = {2}, out = {3};
    std::atomic<bool> final_pass{mark};
    drain_live_queues_at_reconnect(ch.live_mic.rx, ch.live_speaker.rx, mic, speaker, out, final_pass, "Deepgram");
    // The sample buffers are emptied even when the queues held nothing and no line is logged.
    EXPECT_TRUE(mic.empty() && speaker.empty() && out.empty());
    EXPECT_EQ(final_pass.load(), mark);
    EXPECT_TRUE(logs.lines_with("reconnect at live edge").empty());
  }
  // Only one side queued, the other absent.
  auto [tx, rx] = make_channel<AudioBlock>(kLiveQueueCapacity);
  fill(tx, 0, 1);
  Receiver<AudioBlock> absent;
  std::vector<float> a, b, c;
  std::atomic<bool> final_pass{false};
  // A single block on one side is enough to set the mark, and a receiver without a channel counts
  // as an empty side.
  drain_live_queues_at_reconnect(absent, rx, a, b, c, final_pass, "Cloud");
  EXPECT_TRUE(final_pass.load());
}

}  // namespace
}  // namespace ql::audio
