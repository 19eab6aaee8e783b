/*
 * Drives the capture callbacks directly on the test thread and checks what comes out of their
 * channels and counters, with no device or real time involved. Three contexts are covered: the
 * recording's microphone, the warm microphone and the test session. Raw interleaved samples go in,
 * mono blocks come out of a bounded channel, and side effects land in shared atomics that the
 * tests read back. The dropped-chunk count belongs to no context, so it is compared before and
 * after.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "audio/capture_callbacks.hpp"
#include "core/clock.hpp"
#include "core/event_bus.hpp"

namespace ql::audio {
namespace {

// The recording's microphone callback with a manual clock and a chunk
// channel of `capacity`.
struct MicCallbackRig {
  // The channel is made in the body, so the context starts with an empty sender that is replaced
  // there. The rebuild callback captures `this` and the context points at `events`, so a rig has
  // to stay where it was built.
  explicit MicCallbackRig(std::uint16_t channels = 1, std::size_t capacity = kMicChunkChannelCapacity)
      : ctx{&events,
            "Desk Mic",
            std::make_shared<MicSignalWatch>(),
            MonotonicMillis(clock, clock.now()),
            std::make_shared<std::atomic<bool>>(true),
            std::make_shared<MicDeliveryTimes>(),
            std::make_shared<std::atomic<std::uint64_t>>(0),
            {},
            channels,
            [this](std::string_view reason) { reinit_reasons.emplace_back(reason); }} {
    auto [tx, rx] = make_channel<AudioBlock>(capacity);
    ctx.chunks = std::move(tx);
    chunks.emplace(std::move(rx));
  }

  // Takes what is queued without waiting, so it gives an empty vector when no block was forwarded.
  std::vector<AudioBlock> drain() {
    std::vector<AudioBlock> out;
    while (auto b = chunks->try_recv()) out.push_back(std::move(*b));
    return out;
  }

  // The clock and the bus come before `ctx` because its initialiser uses both, and members are
  // built in declaration order.
  ManualClock clock;
  EventBus events;
  MicCallbackContext ctx;
  std::optional<Receiver<AudioBlock>> chunks;
  std::vector<std::string> reinit_reasons;
};

TEST(MicCallbackTest, StereoI16FoldsIntegerMeansAndCountsMonoSamples) {
  MicCallbackRig rig(2);
  // The pairs average to (1000 + 3000) / 2 = 2000 and (-2000 + 2000) / 2 = 0, and the mean is then
  // divided by 32767. Four raw samples count as two forwarded ones.
  const std::array<std::int16_t, 4> samples{1000, 3000, -2000, 2000};
  on_mic_data(rig.ctx, std::span<const std::int16_t>(samples));
  auto blocks = rig.drain();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], (AudioBlock{2000.0f / 32767.0f, 0.0f}));
  EXPECT_EQ(rig.ctx.forwarded_samples->load(), 2u);
}

TEST(MicCallbackTest, ShortLastGroupIsDividedByTheFullChannelCount) {
  MicCallbackRig rig(3);
  // Three groups: 0.9 / 3 = 0.3, 0.6 / 3 = 0.2, and a lone 0.9 that is still divided by 3.
  const std::array<float, 7> samples{0.3f, 0.3f, 0.3f, 0.6f, 0.0f, 0.0f, 0.9f};
  on_mic_data(rig.ctx, std::span<const float>(samples));
  auto blocks = rig.drain();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].size(), 3u);
  EXPECT_FLOAT_EQ(blocks[0][0], 0.3f);
  EXPECT_FLOAT_EQ(blocks[0][1], 0.2f);
  EXPECT_FLOAT_EQ(blocks[0][2], 0.9f / 3.0f);
}

TEST(MicCallbackTest, U16ConvertsAroundTheMidpoint) {
  MicCallbackRig rig(1);
  // The centre is 32767.5, which no integer hits, so 32767 comes out just below zero.
  const std::array<std::uint16_t, 3> samples{0, 32767, 65535};
  on_mic_data(rig.ctx, std::span<const std::uint16_t>(samples));
  auto blocks = rig.drain();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_FLOAT_EQ(blocks[0][0], -1.0f);
  // The expected value is about -1.5e-5, so the tolerance has to be far smaller or a plain zero
  // would pass.
  EXPECT_NEAR(blocks[0][1], -0.5f / 32767.5f, 1e-9);
  EXPECT_FLOAT_EQ(blocks[0][2], 1.0f);
}

// Silence is judged on the raw samples, per format.
TEST(MicCallbackTest, SignalThresholdsPerFormat) {
  // `feed` is a function because the sample type picks the overload of on_mic_data, and one table
  // column cannot hold spans of different types.
  struct Case {
    const char* what;
    std::function<void(MicCallbackContext&)> feed;
    bool signal;
  };
  // The rows sit on both sides of each limit: for i16 a magnitude of 1 is still silence and 2 is
  // signal, and u16 does the same around 32767. An empty callback counts as silent.
  const std::vector<Case> cases = {
      {"i16 0,1,-1", [](auto& c) { std::array<std::int16_t, 3> s{0, 1, -1}; on_mic_data(c, std::span<const std::int16_t>(s)); }, false},
      {"i16 2", [](auto& c) { std::array<std::int16_t, 1> s{2}; on_mic_data(c, std::span<const std::int16_t>(s)); }, true},
      {"u16 32766..32768", [](auto& c) { std::array<std::uint16_t, 3> s{32766, 32767, 32768}; on_mic_data(c, std::span<const std::uint16_t>(s)); }, false},
      {"u16 32769", [](auto& c) { std::array<std::uint16_t, 1> s{32769}; on_mic_data(c, std::span<const std::uint16_t>(s)); }, true},
      {"f32 0.00001", [](auto& c) { std::array<float, 2> s{0.00001f, -0.00001f}; on_mic_data(c, std::span<const float>(s)); }, false},
      {"f32 0.0001", [](auto& c) { std::array<float, 1> s{0.0001f}; on_mic_data(c, std::span<const float>(s)); }, true},
      {"empty", [](auto& c) { on_mic_data(c, std::span<const float>()); }, false},
  };
  for (const auto& c : cases) {
    MicCallbackRig rig;
    c.feed(rig.ctx);
    // The rig is new for each case, so one silent callback gives 1 and a signal leaves 0.
    EXPECT_EQ(rig.ctx.signal->silent_callbacks.load(), c.signal ? 0u : 1u) << c.what;
  }
}

TEST(MicCallbackTest, WhileNotRunningOnlyTheSignalIsTracked) {
  MicCallbackRig rig;
  rig.ctx.running->store(false);
  const auto dropped_before = dropped_mic_chunks();
  const std::array<float, 2> samples{0.0f, 0.0f};
  on_mic_data(rig.ctx, std::span<const float>(samples));
  EXPECT_EQ(rig.ctx.signal->silent_callbacks.load(), 1u);
  EXPECT_TRUE(rig.drain().empty());
  EXPECT_EQ(rig.ctx.forwarded_samples->load(), 0u);
  // Zero means that no delivery was noted: times are stored one higher, so a block at 0 ms would
  // give 1.
  EXPECT_EQ(rig.ctx.delivery->last_ms.load(), 0u);
  EXPECT_EQ(dropped_mic_chunks(), dropped_before);
}

TEST(MicCallbackTest, FullChannelDropsOneCountPerChunk) {
  // With one slot, the first block fills the channel and the other two are refused.
  MicCallbackRig rig(1, 1);
  const std::array<std::int16_t, 480> samples{};
  const auto before = dropped_mic_chunks();
  for (int i = 0; i < 3; ++i) on_mic_data(rig.ctx, std::span<const std::int16_t>(samples));
  EXPECT_EQ(dropped_mic_chunks() - before, 2u);
  EXPECT_EQ(rig.drain().size(), 1u);
  // Refused blocks are counted here as well, 3 * 480 = 1440, so this counter follows what the
  // microphone delivered and not what the receiver got.
  EXPECT_EQ(rig.ctx.forwarded_samples->load(), 3u * 480u);
}

TEST(MicCallbackTest, DeliveryRunRestartsAfterAGapOfMoreThanASecond) {
  MicCallbackRig rig;
  const std::array<float, 4> samples{};
  auto feed = [&] { on_mic_data(rig.ctx, std::span<const float>(samples)); };
  feed();
  EXPECT_EQ(rig.ctx.delivery->run_start_ms.load(), 1u);  // 0 ms + 1
  rig.clock.set_now(rig.clock.now() + std::chrono::milliseconds(900));
  feed();
  EXPECT_EQ(rig.ctx.delivery->run_start_ms.load(), 1u);
  EXPECT_EQ(rig.ctx.delivery->last_ms.load(), 901u);
  // Gaps are measured from the last delivery: 1902 - 901 = 1001 ms is over the limit, so the run
  // start moves to this block, while the 900 ms before left it alone.
  rig.clock.set_now(rig.clock.now() + std::chrono::milliseconds(1001));
  feed();
  EXPECT_EQ(rig.ctx.delivery->run_start_ms.load(), 1902u);
  EXPECT_EQ(rig.ctx.delivery->last_ms.load(), 1902u);
}

TEST(MicCallbackTest, StreamErrorAsksForARebuildNamingTheFormat) {
  MicCallbackRig rig;
  // The rig owns the context, so the shared pointer gets a deleter that does nothing; the
  // callbacks must not be used after the rig is gone.
  auto callbacks = mic_stream_callbacks(std::shared_ptr<MicCallbackContext>(&rig.ctx, [](auto*) {}),
                                        platform::SampleFormat::U16);
  ASSERT_TRUE(callbacks);
  callbacks->on_error("device gone");
  ASSERT_EQ(rig.reinit_reasons.size(), 1u);
  EXPECT_NE(rig.reinit_reasons[0].find("U16"), std::string::npos);
  EXPECT_FALSE(mic_stream_callbacks(nullptr, platform::SampleFormat::I32));
}

TEST(WarmMicCallbackTest, RefusedChunkReturnsToThePoolForReuse) {
  auto [pool_tx, pool_rx] = make_channel<AudioBlock>(1);
  auto [chunk_tx, chunk_rx] = make_channel<AudioBlock>(1);
  // The context holds both ends of the pool, since it takes vectors out and puts refused ones
  // back.
  WarmMicCallbackContext ctx{std::move(pool_rx), pool_tx, std::make_shared<std::atomic<std::uint64_t>>(0),
                             chunk_tx, 2, std::make_shared<std::atomic<bool>>(false)};
  const std::array<float, 4> samples{0.2f, 0.4f, -1.0f, 1.0f};
  on_warm_mic_data(ctx, std::span<const float>(samples));  // pool empty: a miss; the chunk is queued
  on_warm_mic_data(ctx, std::span<const float>(samples));  // a miss; channel full: the vector goes to the pool
  EXPECT_EQ(ctx.pool_misses->load(), 2u);
  // The channel stays full, so each of these two calls hands the vector back after use and the
  // miss count stays at 2.
  on_warm_mic_data(ctx, std::span<const float>(samples));  // reuses the pooled vector
  on_warm_mic_data(ctx, std::span<const float>(samples));
  EXPECT_EQ(ctx.pool_misses->load(), 2u);

  auto first = chunk_rx.try_recv();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 2u);
  EXPECT_FLOAT_EQ((*first)[0], 0.3f);
  EXPECT_FLOAT_EQ((*first)[1], 0.0f);
  EXPECT_FALSE(chunk_rx.try_recv().has_value());
}

TEST(WarmMicCallbackTest, ChunkIsDroppedWhenChannelAndPoolRefuseIt) {
  auto [pool_tx, pool_rx] = make_channel<AudioBlock>(1);
  auto [chunk_tx, chunk_rx] = make_channel<AudioBlock>(1);
  pool_tx.close();  // the pool takes nothing back
  WarmMicCallbackContext ctx{std::move(pool_rx), pool_tx, std::make_shared<std::atomic<std::uint64_t>>(0),
                             chunk_tx, 1, std::make_shared<std::atomic<bool>>(false)};
  const std::array<std::int16_t, 2> samples{32767, 0};
  on_warm_mic_data(ctx, std::span<const std::int16_t>(samples));
  // The first chunk holds the one slot, so this one is refused by the channel and by the closed
  // pool and is let go, leaving the queued chunk as it was.
  on_warm_mic_data(ctx, std::span<const std::int16_t>(samples));
  auto first = chunk_rx.try_recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (AudioBlock{1.0f, 0.0f}));
  EXPECT_FALSE(chunk_rx.try_recv().has_value());
}

TEST(TestSessionCallbackTest, FoldDividesAShortGroupByItsOwnSizeAndResamples) {
  auto [tx, rx] = make_channel<AudioBlock>(4);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rates;
  // The resampling function is injected: this one notes the rates it was asked for and returns its
  // input, so the folded values can be checked directly.
  TestSessionCallbackContext ctx{tx, 48000, 3, [&](std::span<const float> in, std::uint32_t from, std::uint32_t to) {
                                   rates.emplace_back(from, to);
                                   return AudioBlock(in.begin(), in.end());
                                 }};
  const std::array<float, 7> samples{0.3f, 0.3f, 0.3f, 0.6f, 0.0f, 0.0f, 0.9f};
  on_test_session_data(ctx, std::span<const float>(samples));
  auto block = rx.try_recv();
  ASSERT_TRUE(block.has_value());
  ASSERT_EQ(block->size(), 3u);
  // The last group has one sample and is divided by 1, so it stays 0.9 where the recording's
  // callback gives 0.3.
  EXPECT_FLOAT_EQ((*block)[2], 0.9f);
  EXPECT_EQ(rates, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{48000, 16000}}));
}

}  // namespace
}  // namespace ql::audio
