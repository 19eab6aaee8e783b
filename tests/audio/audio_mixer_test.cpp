#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_mixer.hpp"
#include "audio/audio_save.hpp"
#include "audio/sample_math.hpp"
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
  // New channels and a raised run flag, for another mixer after one ended.
  void fresh_channels() {
    mic = chan<CaptureAudioMessage>();
    spk = chan<CaptureAudioMessage>();
    save = chan<AudioBlock>();
    is_recording->store(true);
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

// The ticks fall on whole multiples of the tick (20 ms, or 40 ms for a
// meeting) of the clock, whenever the mixer starts (the live stream's waits
// end on the 40 ms grid and wake the audio thread with it); the second
// comes a whole period after the first at least; and the file gets what the
// clock owes when the mixer sees the stop.
TEST_F(MixerTest, TicksFallOnTheClocksGridWhereverTheMixerStarts) {
  struct Case {
    Duration tick;
    std::vector<Duration> ticks;
    std::size_t blocks;  // stopped at 2 s, seen at the next tick
  };
  for (const Case& c : {Case{kMixerTick, {33ms, 53ms, 73ms, 93ms, 113ms, 133ms}, 101u},
                        Case{kMixerMeetingTick, {73ms, 113ms, 153ms, 193ms, 233ms, 273ms}, 102u}}) {
    SCOPED_TRACE(c.tick.count());
    fresh_channels();
    // 7 ms past a point of both grids.
    const Instant now = runtime->clock().now();
    runtime->advance(floor_to_grid(now, kMixerMeetingTick) + kMixerMeetingTick + 7ms - now);
    const Instant started = runtime->clock().now();
    auto in = inputs();
    in.tick = c.tick;
    start(std::move(in));
    const auto on_grid = [&](Instant t) { return floor_to_grid(t, c.tick) == t; };
    std::vector<Duration> ticks;
    for (int i = 0; i < 6; ++i) {
      auto next = runtime->manual_clock()->next_deadline();
      ASSERT_TRUE(next);
      EXPECT_TRUE(on_grid(*next)) << (next->time_since_epoch() % c.tick).count() << " ns past the grid";
      ticks.push_back(*next - started);
      runtime->advance(*next - runtime->clock().now());
    }
    EXPECT_EQ(ticks, c.ticks);
    stop_at(started + 2s - runtime->clock().now());
    EXPECT_EQ(saved().size(), c.blocks);
    mixer.reset();
  }
}

// Fed as the capture feeds it (the microphone in 80 ms chunks, system audio
// in 100 ms ones), the mixer on either tick saves every sample of both, in
// order and lined up (microphone times three plus system audio), with no
// gap or padding, and as many blocks as the recording's time; the meter's
// levels come as often on both.
TEST_F(MixerTest, ChunksAsTheCaptureDeliversThemAreMixedSampleForSampleOnEitherTick) {
  const auto mic_at = [](std::size_t i) { return static_cast<float>(i % 997) * 1e-4f; };
  const auto spk_at = [](std::size_t i) { return static_cast<float>((i * 7) % 991) * 1e-4f; };
  std::vector<std::size_t> levels;
  for (Duration tick : {kMixerTick, kMixerMeetingTick}) {
    SCOPED_TRACE(tick.count());
    fresh_channels();
    const std::size_t levels_before = recorder.count("audio-levels");
    auto in = inputs();
    in.tick = tick;
    in.levels_period = kMixerMeetingLevelsPeriod;
    start(std::move(in));
    std::size_t mic_sent = 0, spk_sent = 0;
    const auto chunk = [](std::size_t first, std::size_t n, auto at) {
      AudioBlock b(n);
      for (std::size_t k = 0; k < n; ++k) b[k] = at(first + k);
      return b;
    };
    for (int ms = 10; ms <= 9600; ms += 10) {
      if (ms % 80 == 0) {
        ASSERT_TRUE(mic.tx.try_send(chunk(mic_sent, 3840, mic_at)));
        mic_sent += 3840;
      }
      if (ms % 100 == 0) {
        ASSERT_TRUE(spk.tx.try_send(chunk(spk_sent, 4800, spk_at)));
        spk_sent += 4800;
      }
      runtime->advance(10ms);
    }
    levels.push_back(recorder.count("audio-levels") - levels_before);
    is_recording->store(false);
    runtime->advance(2s);
    ASSERT_TRUE(mixer->is_finished());
    std::vector<float> out;
    for (auto& b : saved()) out.insert(out.end(), b.begin(), b.end());
    // 9.6 s, at most two blocks ahead of the clock, and the tick that saw
    // the stop.
    const std::size_t tick_samples = static_cast<std::size_t>(tick / 1ms) * 48u;
    EXPECT_GE(out.size(), 9600u * 48u);
    EXPECT_LE(out.size(), 9600u * 48u + 2u * kMixerBlockSamples + tick_samples);
    const std::size_t both = std::min({out.size(), mic_sent, spk_sent});
    std::size_t mismatches = 0, first = both;
    for (std::size_t i = 0; i < both; ++i) {
      if (out[i] != clamp_unit(mic_at(i) * kMixerMicGain + spk_at(i))) {
        if (mismatches++ == 0) first = i;
      }
    }
    EXPECT_EQ(mismatches, 0u) << "first at sample " << first;
    mixer.reset();
  }
  // The meter sees the same steps on either tick.
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0], levels[1]);
  EXPECT_GE(levels[1], 9600u / 270u);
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
