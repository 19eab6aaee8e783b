#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_mixer.hpp"
#include "audio/audio_save.hpp"
#include "audio_encoder/wav_pcm.hpp"
#include "core/fs_util.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "wav_tool_support.hpp"

namespace ql::audio {
namespace {

using namespace std::chrono_literals;

struct MixerTest : ::testing::Test {
  std::unique_ptr<Runtime> runtime = Runtime::manual();
  EventBus events;
  SettingsStores settings;
  EventRecorder recorder{events};
  RecorderApp app{*runtime, events, settings};
  MicReinitRequest reinit;
  AudioHealthCounters health;
  ChannelEnds<CaptureAudioMessage> mic = chan<CaptureAudioMessage>();
  ChannelEnds<CaptureAudioMessage> spk = chan<CaptureAudioMessage>();
  ChannelEnds<AudioBlock> save = chan<AudioBlock>();
  SharedFlag is_recording = std::make_shared<std::atomic<bool>>(true);
  WatchSender<bool> mic_muted{false}, speaker_muted{false}, paused{false};
  std::vector<std::string> auto_stops;
  std::shared_ptr<AudioPipelineDrops> lost = std::make_shared<AudioPipelineDrops>();
  std::optional<JoinHandle<void>> mixer;

  template <class T>
  static ChannelEnds<T> chan(std::size_t cap = kPipelineStreamCapacity) {
    auto [tx, rx] = make_channel<T>(cap);
    return {std::move(tx), std::move(rx)};
  }

  AudioMixerInputs inputs() {
    AudioMixerInputs in{app, runtime->clock().now(), mic.rx, spk.rx, save.tx, is_recording};
    in.mic_muted = mic_muted.subscribe();
    in.speaker_muted = speaker_muted.subscribe();
    in.paused = paused.subscribe();
    in.mic_reinit = &reinit;
    in.health = &health;
    in.auto_stop_after_source_end = [this](std::string reason) { auto_stops.push_back(std::move(reason)); };
    in.lost = lost;
    return in;
  }
  // Starts the mixer; the test keeps only the ends it feeds or reads.
  void start(AudioMixerInputs in) {
    mixer = spawn(runtime->executor(), run_audio_mixer(std::move(in)));
    mic.rx = {};
    spk.rx = {};
    save.tx = {};
    runtime->run_until_idle();
  }
  std::vector<AudioBlock> saved() {
    std::vector<AudioBlock> out;
    while (auto b = save.rx.try_recv()) out.push_back(std::move(*b));
    return out;
  }
  // Stops exactly at `at` after the start, then lets the mixer finish.
  void stop_at(Duration at) {
    runtime->advance(at - 1ns);
    is_recording->store(false);
    runtime->advance(2s);
    ASSERT_TRUE(mixer->is_finished());
  }
};

TEST_F(MixerTest, TenSecondsWithoutInputGiveExactly500SilentBlocksSavedWithValidHeaders) {
  ql::test::TempDir dir;
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto saver = spawn(runtime->executor(), run_audio_save_task(app, dir.path(), save.rx, "recording_1", failed));
  save.rx = {};
  start(inputs());
  stop_at(10s);
  runtime->block_on(saver.join());
  EXPECT_FALSE(failed->load());
  EXPECT_EQ(read_file(dir / std::string(kCaptureAudioStatusFile)).value(),
            R"({"complete":true,"samples":480000,"nonzero_samples":0})");
  auto reader = audio_encoder::WavPcmReader::open(dir / std::string(kMixedAudioFile));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->frames(), 480000u);
  const auto soxi = test::run_tool({"sox", "--i", "-s", (dir / std::string(kMixedAudioFile)).string()});
  if (soxi.ran) {
    EXPECT_EQ(soxi.out, "480000\n") << soxi.err;
  }
  EXPECT_TRUE(auto_stops.empty());
  EXPECT_GE(recorder.count("audio-levels"), 90u);
}

// The ticks fall on whole multiples of 20 ms of the clock, whenever the
// mixer starts (the live stream's waits end on the same grid and wake the
// audio thread with it); the second comes a whole period after the first
// at least; and the file gets what the clock owes when the mixer sees the
// stop.
TEST_F(MixerTest, TicksFallOnTheClocksGridWhereverTheMixerStarts) {
  runtime->advance(7ms);
  const Instant started = runtime->clock().now();
  start(inputs());
  const auto on_grid = [](Instant t) { return floor_to_grid(t, kMixerTick) == t; };
  std::vector<Duration> ticks;
  for (int i = 0; i < 6; ++i) {
    auto next = runtime->manual_clock()->next_deadline();
    ASSERT_TRUE(next);
    EXPECT_TRUE(on_grid(*next)) << (next->time_since_epoch() % kMixerTick).count() << " ns past the grid";
    ticks.push_back(*next - started);
    runtime->advance(*next - runtime->clock().now());
  }
  EXPECT_EQ(ticks, (std::vector<Duration>{33ms, 53ms, 73ms, 93ms, 113ms, 133ms}));
  // Stopped at 2 s, seen at the tick of 2013 ms: 101 blocks of 20 ms.
  stop_at(started + 2s - runtime->clock().now());
  EXPECT_EQ(saved().size(), 101u);
}

TEST_F(MixerTest, BothInputsClosingStopsTheRecordingOnceAfterEmittingWhatTheClockOwes) {
  ql::test::LogCapture log;
  start(inputs());
  runtime->advance(3s);
  mic.tx = {};
  spk.tx = {};
  runtime->advance(1s);
  ASSERT_TRUE(mixer->is_finished());
  EXPECT_EQ(auto_stops, std::vector<std::string>{"channels-disconnected"});
  EXPECT_TRUE(log.contains("(capture channels disconnected)"));
  EXPECT_TRUE(log.contains("[MIX] Frozen teardown budget emitted"));
  // The closing pass lands on the 20 ms grid at or just after 3 s.
  const auto blocks = saved().size();
  EXPECT_GE(blocks, 150u);
  EXPECT_LE(blocks, 151u);
  EXPECT_TRUE(save.rx.is_disconnected());
}

TEST_F(MixerTest, MixesMicrophoneTimesThreePlusSystemAudioClampedAndFeedsTheLiveQueues) {
  auto live_mic = chan<AudioBlock>(kLiveQueueCapacity);
  auto live_spk = chan<AudioBlock>(kLiveQueueCapacity);
  auto in = inputs();
  in.process_mic = live_mic.tx;
  in.process_speaker = live_spk.tx;
  live_mic.tx = {};
  live_spk.tx = {};
  start(std::move(in));
  ASSERT_TRUE(mic.tx.try_send(AudioBlock(960, 0.1f)));
  ASSERT_TRUE(spk.tx.try_send(AudioBlock(960, 0.5f)));
  ASSERT_TRUE(mic.tx.try_send(AudioBlock(960, 0.3f)));
  ASSERT_TRUE(spk.tx.try_send(AudioBlock(960, 0.5f)));
  runtime->advance(40ms);
  mic_muted.send(true);
  ASSERT_TRUE(mic.tx.try_send(AudioBlock(960, 0.2f)));
  ASSERT_TRUE(spk.tx.try_send(AudioBlock(960, 0.25f)));
  runtime->advance(40ms);
  auto blocks = saved();
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_NEAR(blocks[0][0], 0.8f, 1e-6);
  EXPECT_EQ(blocks[1][959], 1.0f);  // 0.9 + 0.5 clamped
  EXPECT_EQ(blocks[2][0], 0.25f);   // muted microphone: system audio only
  auto lm0 = live_mic.rx.try_recv().value();
  EXPECT_NEAR(lm0[0], 0.3f, 1e-6);
  (void)live_mic.rx.try_recv();
  EXPECT_EQ(live_mic.rx.try_recv().value(), AudioBlock(960, 0.0f));
  EXPECT_EQ(live_spk.rx.try_recv().value(), AudioBlock(960, 0.5f));
}

TEST_F(MixerTest, ARateCorrectionDiscardsOnlyThatInputsQueuedSamples) {
  ql::test::LogCapture log;
  start(inputs());
  runtime->advance(1s);  // the first blocks are out; the queues are empty
  ASSERT_TRUE(mic.tx.try_send(AudioBlock(500, 0.1f)));
  ASSERT_TRUE(spk.tx.try_send(AudioBlock(500, 0.2f)));
  ASSERT_TRUE(mic.tx.try_send(RateCorrected{48000, 44100}));
  ASSERT_TRUE(spk.tx.try_send(RateCorrected{48000, 48000}));
  runtime->advance(20ms);
  EXPECT_TRUE(log.contains("[MIX] Mic rate corrected 48000Hz -> 44100Hz; rebased 500 stale queued samples"));
  EXPECT_TRUE(log.contains("[MIX] Speaker rate corrected 48000Hz -> 48000Hz; rebased 500 stale queued samples"));
}

TEST_F(MixerTest, APauseAddsNothingToTheFileAndTheTimelineGoesOnWithoutAJump) {
  start(inputs());
  runtime->advance(2s);
  paused.send(true);
  runtime->advance(30s);
  paused.send(false);
  is_recording->store(false);
  runtime->advance(2s);
  ASSERT_TRUE(mixer->is_finished());
  // 2 s of active time (plus the one tick in flight when the pause began).
  const auto blocks = saved().size();
  EXPECT_GE(blocks, 100u);
  EXPECT_LE(blocks, 102u);
}

TEST_F(MixerTest, ASilentMicrophoneIsReportedMissingOnceAndRebuiltNoSoonerThanTenSecondsLater) {
  ql::test::LogCapture log;
  start(inputs());
  runtime->advance(15s);
  EXPECT_EQ(recorder.count("mic-audio-missing"), 0u);
  runtime->advance(100ms);
  EXPECT_EQ(recorder.count("mic-audio-missing"), 1u);
  EXPECT_TRUE(reinit.take());
  EXPECT_TRUE(log.contains("Mic reinit requested: stall detector: no mic audio received"));
  runtime->advance(5s);  // quiet after a request
  EXPECT_EQ(recorder.count("mic-audio-missing"), 1u);
  runtime->advance(6s);
  EXPECT_EQ(recorder.count("mic-audio-missing"), 2u);
  is_recording->store(false);
  runtime->advance(1s);
}

TEST_F(MixerTest, BlocksTheSaveTaskCanNoLongerTakeAreCountedAsDroppedAndReported) {
  ql::test::LogCapture log;
  start(inputs());
  save.rx = {};  // the save task is gone
  runtime->advance(6s);
  EXPECT_TRUE(log.contains("save_mixed receiver disconnected, dropped 1 frames"));
  EXPECT_TRUE(log.contains("[AUDIO] Dropped frames in last 5s: mic=0 spk=0 save="));
  is_recording->store(false);
  runtime->advance(1s);
  EXPECT_GT(lost->mixed_output, 250u);
}

TEST(MixerTimelineTest, BehindTurnsOnAboveOneSecondOfLagAndOffBelowAFifth) {
  MixerTimeline tl;
  tl.last_elapsed = Duration::zero();
  update_mixer_timeline(tl, 1s, false);
  EXPECT_EQ(tl.expected(), 48000u);
  EXPECT_FALSE(tl.behind);  // exactly 1 s is not above it
  update_mixer_timeline(tl, 1001ms, false);
  EXPECT_TRUE(tl.behind);
  tl.emitted_samples = 48048 - 9600;
  update_mixer_timeline(tl, 1001ms, false);
  EXPECT_TRUE(tl.behind);  // 9600 is not below it
  tl.emitted_samples += 1;
  update_mixer_timeline(tl, 1001ms, false);
  EXPECT_FALSE(tl.behind);
  update_mixer_timeline(tl, 5s, true);  // paused: the clock stands still
  EXPECT_EQ(tl.expected(), 48048u);
}

}  // namespace
}  // namespace ql::audio
