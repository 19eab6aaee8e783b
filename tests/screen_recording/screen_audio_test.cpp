/*
 * Checks how two sound sources become one 16-bit stereo track at 48 kHz. The first tests call the
 * pure steps directly: mixing one sample, trimming a queue, mixing a block and counting the frames
 * due. The last one runs the whole mixer on its own thread, collects its blocks from a channel and
 * compares their total with the elapsed time.
 */
#include "screen_recording/screen_audio.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace ql::screen_recording {
namespace {

using namespace std::chrono_literals;

TEST(ScreenAudioMix, SamplesAreSummedClampedAndTruncated) {
  struct Case {
    float system, microphone;
    std::int16_t out;
  };
  // A sum is clamped to the range -1 to 1, multiplied by 32767 and cut toward zero: 0.5 gives
  // 16383.5 and so 16383, while -1 gives -32767 and not -32768.
  const Case cases[] = {
      {0.8f, 0.8f, 32767}, {-1.0f, 0.0f, -32767}, {0.5f, 0.0f, 16383},
      {0.0f, -0.5f, -16383}, {-0.9f, -0.9f, -32767}, {0.25f, 0.25f, 16383},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.system << " + " << c.microphone);
    EXPECT_EQ(mix_screen_audio_sample(c.system, c.microphone), c.out);
  }
}

TEST(ScreenAudioMix, QueuesKeepTheirNewestSecondAndEmptyQueuesReadAsSilence) {
  std::deque<float> system;
  // One second of stereo is 96000 samples, so the oldest 24000 go and the value 24000 comes first.
  for (int i = 0; i < 120000; ++i) system.push_back(static_cast<float>(i));
  trim_screen_audio_queue(system);
  ASSERT_EQ(system.size(), 96000u);
  EXPECT_EQ(system.front(), 24000.0f);

  std::deque<float> left_only = {0.5f, 0.25f, 0.5f};
  std::deque<float> none;
  // The 3 counts frames, so six samples come out; the queue covers three and the rest are zero.
  auto block = mix_screen_audio_block(left_only, none, 3);
  EXPECT_EQ(block, (ScreenPcmBlock{16383, 8191, 16383, 0, 0, 0}));
  EXPECT_TRUE(left_only.empty());
}

TEST(ScreenAudioMix, FramesDueFollowTheClock) {
  EXPECT_EQ(screen_audio_due_frames(0ns), 0u);
  EXPECT_EQ(screen_audio_due_frames(-5ms), 0u);
  EXPECT_EQ(screen_audio_due_frames(20ms), 960u);
  EXPECT_EQ(screen_audio_due_frames(1s + 500ms), 72000u);
  EXPECT_EQ(screen_audio_due_frames(std::chrono::nanoseconds(20833)), 0u);  // 0.99984 frames
}

// Both sources fail to start: every turn still sends the silence it owes.
TEST(ScreenAudioMixer, FailedSourcesGiveSilenceAtTheClockRate) {
  RealClock clock;
  auto [tx, rx] = make_channel<ScreenPcmBlock>(0);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto no_host = []() -> Result<std::shared_ptr<platform::AudioHost>> { return fail("no sound server"); };
  // Taken before the thread starts, so the elapsed time can't be shorter than the mixer's own run.
  const auto start = std::chrono::steady_clock::now();
  // The lambda is mutable so that it can move tx onward. The other locals are held by reference
  // and must outlive the join.
  std::thread mixer(
      [&, tx = std::move(tx)]() mutable { run_screen_audio_mixer(no_host, true, true, std::move(tx), stop, clock); });
  std::uint64_t frames = 0;
  int blocks = 0;
  auto take = [&] {
    while (auto block = rx.try_recv()) {
      ++blocks;
      // A failure here leaves only the lambda, so the thread is still joined.
      for (auto s : *block) ASSERT_EQ(s, 0);
      frames += block->size() / 2;
    }
  };
  // Five turns' worth (at most 5 s on a loaded machine).
  for (int i = 0; i < 500 && blocks < 5; ++i) {
    std::this_thread::sleep_for(10ms);
    take();
  }
  stop->store(true);
  const auto stopped_at = std::chrono::steady_clock::now();
  mixer.join();
  const auto joined_at = std::chrono::steady_clock::now();
  EXPECT_LT(joined_at - stopped_at, 2s);
  // Collects blocks sent after the last poll; the join guarantees that no more follow.
  take();
  EXPECT_GE(blocks, 5);
  // Never ahead of the clock.
  const double elapsed = std::chrono::duration<double>(joined_at - start).count();
  EXPECT_LE(static_cast<double>(frames), elapsed * 48000);
  EXPECT_GT(frames, 0u);
}

}  // namespace
}  // namespace ql::screen_recording
