// The warm microphone on a simulated device, its owner driven by hand on
// the manual clock: pre-roll, priming, arming and disarming, the health
// rules that rebuild the unit, the buffer pool and the capture limit.

#include <gtest/gtest.h>

#include <cmath>

#include "dictation/warm_mic_harness.hpp"
#include "support/log_capture.hpp"
#include "support/real_app.hpp"

namespace ql::dictation::test {
namespace {

using namespace std::chrono_literals;
using audio::LiveAudioChunk;
using audio::WarmMicClip;
using platform::InputConfig;
using platform::SampleFormat;
using platform::SimDevice;
using platform::SimSignal;

// Every sample of block k holds (k + 1) / 10000: a clip shows which blocks
// it holds, in which order.
SimSignal block_marks() {
  return [](std::uint64_t index, std::size_t n) { return std::vector<double>(n, (index + 1) * 1e-4); };
}
float mark_of(std::uint64_t block) { return static_cast<float>((block + 1) * 1e-4); }
SimSignal steady(double level) {
  return [level](std::uint64_t, std::size_t n) { return std::vector<double>(n, level); };
}

class WarmMicTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  WarmMicTest() { log::set_debug_logging(true); }

  void plug(std::string id, std::string name, SimSignal signal, InputConfig config = {48000, 1, SampleFormat::F32},
            std::chrono::milliseconds period = 10ms) {
    h.host->plug(SimDevice{std::move(id), std::move(name), true, false, config, period, std::move(signal)});
  }
  void plug_default(SimSignal signal, InputConfig config = {48000, 1, SampleFormat::F32},
                    std::chrono::milliseconds period = 10ms) {
    plug("mic", "Mic", std::move(signal), config, period);
    h.host->set_default_input("mic");
  }

  // Starts the owner and lets it build its unit.
  void start_owner() {
    ASSERT_TRUE(h.mic->spawn_warm_mic_owner());
    h.pump();
  }
  Result<std::uint64_t> arm() {
    auto armed = spawn<Result<std::uint64_t>>(runtime->executor(), h.mic->wait_warm_mic_ready());
    h.pump();
    EXPECT_TRUE(armed.is_finished());
    return runtime->block_on(armed.join());
  }
  std::optional<WarmMicClip> disarm() {
    auto clip = spawn<std::optional<WarmMicClip>>(runtime->executor(), h.mic->disarm_warm_mic());
    h.pump();
    EXPECT_TRUE(clip.is_finished());
    return runtime->block_on(clip.join());
  }
  std::vector<std::string> warm_lines(std::string_view needle) const { return log.lines_with(needle); }

  ::ql::test::LogCapture log;
  WarmMicHarness h{*runtime};
};

// The prime comes at the key-down, the arm after the front end's steps:
// everything heard from the prime on opens the clip, however late the arm.
TEST_F(WarmMicTest, PrimeThenArm700msLaterKeepsEverythingFromThePrimeOn) {
  plug_default(block_marks());
  start_owner();
  h.mic->send_warm_mic_message(audio::WarmMicPrime{});
  h.pump();
  ASSERT_TRUE(h.state().running);
  h.run_for(700ms);  // blocks 0..69 arrive

  auto generation = arm();
  ASSERT_TRUE(generation) << generation.error().message;
  EXPECT_EQ(*generation, 1u);
  EXPECT_TRUE(h.mic->is_armed());
  EXPECT_TRUE(log.contains("[WarmMic] armed (pre-roll 33600 samples)"));
  EXPECT_TRUE(log.contains("[WarmMic] arm came 700ms after the prime"));
  EXPECT_EQ(h.state().since_prime.capacity(), 0u) << "what was kept goes back at the arm";
  h.run_for(100ms);  // blocks 70..79

  auto clip = disarm();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->sample_rate, 48000u);
  ASSERT_EQ(clip->samples.size(), 33600u + 4800u);
  // Every block from the prime's first on, in order, none twice.
  for (std::uint64_t block = 0; block < 80; ++block)
    ASSERT_FLOAT_EQ(clip->samples[block * 480], mark_of(block)) << block;
  EXPECT_FALSE(h.mic->is_armed());
  EXPECT_FALSE(h.state().running);
  EXPECT_TRUE(log.contains("[WarmMic] disarm: 38400 samples @ 48000Hz"));
  EXPECT_EQ(h.state().keep_dropped_total, 0u);
}

// The latest prime is the key-down: a prime that finds the microphone
// already running (primed at start a moment before) keeps the half second
// before it and everything after it; what came earlier is not the user's.
// An arm once the prime has expired finds nothing kept.
TEST_F(WarmMicTest, TheLatestPrimeOpensTheClipWithTheHalfSecondBeforeIt) {
  plug_default(block_marks());
  start_owner();
  h.mic->send_warm_mic_message(audio::WarmMicPrime{});
  h.pump();
  h.run_for(1000ms);  // blocks 0..99
  h.mic->send_warm_mic_message(audio::WarmMicPrime{});
  h.pump();
  h.run_for(700ms);  // blocks 100..169
  ASSERT_TRUE(arm());
  h.run_for(100ms);
  auto clip = disarm();
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->samples.size(), (180u - 50u) * 480u);
  EXPECT_FLOAT_EQ(clip->samples.front(), mark_of(50));
  EXPECT_FLOAT_EQ(clip->samples[(100 - 50) * 480], mark_of(100));
  EXPECT_FLOAT_EQ(clip->samples.back(), mark_of(179));

  h.mic->send_warm_mic_message(audio::WarmMicPrime{});
  h.pump();
  h.run_for(1600ms);  // expired and stopped
  ASSERT_FALSE(h.state().running);
  EXPECT_EQ(h.state().since_prime.capacity(), 0u);
  ASSERT_TRUE(arm());
  EXPECT_TRUE(log.contains("[WarmMic] armed (pre-roll 0 samples)"));
  h.run_for(100ms);
  auto late = disarm();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->samples.size(), 4800u);
}

// The memory kept from a prime on has its bound: past it the oldest
// samples make way, and the owner counts them.
TEST(SampleRingTest, KeepsTheNewestSamplesAndCountsTheOnesThatMadeWay) {
  struct Case {
    std::vector<std::size_t> pushes;  // sizes, numbered on from 0
    std::size_t dropped;
    std::vector<float> kept;
  };
  const Case cases[] = {
      {{3}, 0, {0, 1, 2}},
      {{2, 3}, 0, {0, 1, 2, 3, 4}},
      {{4, 3}, 2, {2, 3, 4, 5, 6}},
      {{1, 9}, 5, {5, 6, 7, 8, 9}},          // one push past the whole ring
      {{3, 3, 3, 3}, 7, {7, 8, 9, 10, 11}},  // wrapped more than once
  };
  for (const auto& c : cases) {
    audio::SampleRing ring;
    ring.reset(5);
    std::size_t dropped = 0;
    float next = 0;
    for (std::size_t n : c.pushes) {
      std::vector<float> samples(n);
      for (auto& v : samples) v = next++;
      dropped += ring.push(samples);
    }
    std::vector<float> kept;
    ring.copy_to(kept);
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(kept, c.kept);
  }
  audio::SampleRing empty;
  const std::vector<float> some(4, 1.0f);
  EXPECT_EQ(empty.push(some), 4u) << "a ring with no room keeps nothing";
}

TEST_F(WarmMicTest, ArmWithoutPrimeStartsTheClipAtTheArm) {
  plug_default(block_marks());
  start_owner();
  h.run_for(300ms);  // built but stopped: nothing plays
  auto generation = arm();
  ASSERT_TRUE(generation);
  EXPECT_TRUE(log.contains("[WarmMic] armed (pre-roll 0 samples)"));
  h.run_for(100ms);
  auto clip = disarm();
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->samples.size(), 4800u);
  EXPECT_FLOAT_EQ(clip->samples.front(), mark_of(0));
}

TEST_F(WarmMicTest, PrimeWithoutArmStopsTheStreamAfter1500ms) {
  plug_default(steady(0.1));
  start_owner();
  h.mic->send_warm_mic_message(audio::WarmMicPrime{});
  h.pump();
  EXPECT_TRUE(log.contains("[WarmMic] primed (unit running, waiting for arm)"));
  h.run_for(1490ms);
  EXPECT_TRUE(h.state().running);
  h.run_for(20ms);
  EXPECT_FALSE(h.state().running);
  EXPECT_FALSE(h.state().prime_deadline);
  EXPECT_TRUE(log.contains("[WarmMic] prime expired with no arm after 1500ms"));
  EXPECT_TRUE(log.contains("[WarmMic] input unit stopped (prime timeout)"));
  // Paused for real: no block arrives any more, and the unit stays.
  h.run_for(500ms);
  EXPECT_FALSE(log.contains("STILL RUNNING"));
  EXPECT_TRUE(h.state().unit);
}

TEST_F(WarmMicTest, ASecondPrimeRenewsTheWindow) {
  plug_default(steady(0.1));
  start_owner();
  h.mic->send_warm_mic_message(audio::WarmMicPrime{});
  h.pump();
  h.run_for(1000ms);
  h.mic->send_warm_mic_message(audio::WarmMicPrime{});
  h.pump();
  h.run_for(1000ms);
  EXPECT_TRUE(h.state().running);
  h.run_for(600ms);
  EXPECT_FALSE(h.state().running);
}

TEST_F(WarmMicTest, ArmedSilenceRebuildsAfter1200msAndTheSecondRebuildClearsThePreferredDevice) {
  plug("usb", "USB Mic", {});  // digital silence
  plug("builtin", "Built-in Mic", {});
  h.host->set_default_input("builtin");
  h.mic->warm_mic_set_preferred_device(events, std::string("USB Mic"));
  start_owner();
  ASSERT_TRUE(arm());
  EXPECT_EQ(h.state().cached_device->device.id, "usb");

  h.run_for(1200ms);
  EXPECT_FALSE(log.contains("armed but only silence"));
  h.run_for(20ms);
  EXPECT_TRUE(log.contains(
      "[WarmMic] armed but only silence for >1200ms (silent rebuild #1); device likely dead \u2014 rebuilding"));
  EXPECT_TRUE(log.contains("[WarmMic] input unit rebuilt (armed silence)"));
  EXPECT_EQ(h.mic->preferred_device(), std::optional<std::string>("USB Mic"));
  EXPECT_EQ(h.state().cached_device->device.id, "usb");

  h.run_for(1190ms);  // the first rebuild came at 1210 ms, 10 ms ago
  EXPECT_FALSE(log.contains("silent rebuild #2"));
  h.run_for(20ms);
  EXPECT_TRUE(log.contains("[WarmMic] 2 silent rebuilds; clearing preferred device to re-resolve"));
  EXPECT_EQ(h.mic->preferred_device(), std::nullopt);
  EXPECT_EQ(h.state().cached_device->device.id, "builtin");
  EXPECT_TRUE(h.state().armed);
  EXPECT_TRUE(h.state().running);
}

TEST_F(WarmMicTest, ASoundResetsTheSilentRebuildCount) {
  plug_default({});
  start_owner();
  ASSERT_TRUE(arm());
  h.run_for(1220ms);
  EXPECT_EQ(h.state().silent_rebuilds, 1u);
  h.host->set_signal("mic", steady(0.001));
  h.run_for(50ms);
  EXPECT_EQ(h.state().silent_rebuilds, 0u);
}

TEST_F(WarmMicTest, SixtySecondsOfTenMsBuffersNeverMissThePoolAndLevelsComeEverySixtyMs) {
  plug_default(steady(0.1));
  h.mic->warm_mic_set_preferred_device(events, std::nullopt);  // the event handle
  EventRecorder recorded(events);
  start_owner();
  ASSERT_TRUE(arm());
  // A live sink takes every buffer away from the pool; the owner tops it up.
  auto [sink, chunks] = make_channel<LiveAudioChunk>(0);
  h.mic->set_warm_mic_live_sink(std::move(sink));
  std::size_t forwarded = 0;
  for (int second = 0; second < 60; ++second) {
    h.run_for(1s);
    while (auto chunk = chunks.try_recv()) forwarded += chunk->samples.size();
  }
  EXPECT_EQ(h.owner->pool_misses(), 0u);
  EXPECT_GE(h.owner->pool_size(), 7u);
  EXPECT_EQ(forwarded, 60u * 48000u);
  const auto levels = recorded.payload_texts_of(audio::kDictationAudioLevelsEvent);
  EXPECT_GE(levels.size(), 990u);
  EXPECT_LE(levels.size(), 1000u);
  ASSERT_FALSE(levels.empty());
  const auto level = nlohmann::json::parse(levels.front());
  EXPECT_NEAR(level["mic"].get<double>(), 0.6, 1e-6);
  EXPECT_EQ(level["speaker"], 0);
  EXPECT_EQ(levels.front().find("{\"mic\":"), 0u);
}

TEST_F(WarmMicTest, TheCaptureStopsGrowingAtFiveMinutesPlusOneBuffer) {
  // 7 ms blocks of 56 samples do not divide five minutes: the last one
  // taken runs past the limit.
  plug_default(steady(0.1), {8000, 1, SampleFormat::F32}, 7ms);
  start_owner();
  ASSERT_TRUE(arm());
  h.run_for(301s);
  auto clip = disarm();
  ASSERT_TRUE(clip);
  const std::size_t limit = 8000u * 300u;
  EXPECT_GE(clip->samples.size(), limit);
  EXPECT_LT(clip->samples.size(), limit + 56u);
}

TEST_F(WarmMicTest, NoLevelEventsWithoutAnApplicationHandleButCaptureWorks) {
  plug_default(steady(0.1));
  EventRecorder recorded(events);
  start_owner();
  ASSERT_TRUE(arm());
  h.run_for(500ms);
  auto clip = disarm();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->samples.size(), 24000u);
  EXPECT_EQ(recorded.count(audio::kDictationAudioLevelsEvent), 0u);
}

TEST_F(WarmMicTest, AttachingWhileArmedBackfillsTheCaptureFirst) {
  plug_default(block_marks());
  start_owner();
  auto [early, early_rx] = make_channel<LiveAudioChunk>(0);
  runtime->block_on(h.mic->attach_warm_mic_live_sink(std::move(early)));
  h.pump();
  EXPECT_TRUE(h.mic->has_live_sink());
  EXPECT_EQ(early_rx.size(), 0u);  // not armed: only installed

  ASSERT_TRUE(arm());
  h.run_for(100ms);
  auto [sink, chunks] = make_channel<LiveAudioChunk>(0);
  runtime->block_on(h.mic->attach_warm_mic_live_sink(std::move(sink)));
  h.pump();
  EXPECT_TRUE(log.contains("[WarmMic] live sink attached; backfilled 4800 samples @ 48000Hz"));
  auto backfill = chunks.try_recv();
  ASSERT_TRUE(backfill);
  EXPECT_EQ(backfill->samples.size(), 4800u);
  EXPECT_EQ(backfill->sample_rate, 48000u);
  EXPECT_FLOAT_EQ(backfill->samples.front(), mark_of(0));
  h.run_for(10ms);
  auto next = chunks.try_recv();
  ASSERT_TRUE(next);
  EXPECT_FLOAT_EQ(next->samples.front(), mark_of(10));
  // The replaced sink got the ten blocks before the new one came.
  EXPECT_EQ(early_rx.size(), 10u);
}

TEST_F(WarmMicTest, ArmAndDisarmFailuresAnswerAsTheFrontEndShowsThem) {
  struct Case {
    const char* name;
    std::function<void(WarmMicHarness&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {"32-bit integer device",
       [](WarmMicHarness& h) {
         h.host->plug(SimDevice{"mic", "Mic", true, false, {48000, 1, SampleFormat::I32}, 10ms, {}});
         h.host->set_default_input("mic");
       },
       "Instant microphone capture could not start the microphone."},
      {"no microphone at all", [](WarmMicHarness&) {}, "Instant microphone capture could not start the microphone."},
      {"thread cannot start", [](WarmMicHarness& h) { h.fail_launch = "Resource temporarily unavailable"; },
       "Could not start the instant microphone capture thread: Resource temporarily unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WarmMicHarness local(*runtime);
    c.setup(local);
    auto armed = spawn<Result<std::uint64_t>>(runtime->executor(), local.mic->wait_warm_mic_ready());
    local.pump();
    ASSERT_TRUE(armed.is_finished());
    auto result = runtime->block_on(armed.join());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_FALSE(local.mic->is_armed());
  }
  EXPECT_TRUE(
      log.contains("[WarmMic] initial build failed: unsupported mic sample format: I32 (will retry on prime/arm)"));
  EXPECT_TRUE(log.contains("[WarmMic] arm failed: unsupported mic sample format: I32"));
  EXPECT_TRUE(log.contains(
      "[WarmMic] arm failed: The system default microphone is unavailable. Choose a microphone in Dozovoza settings."));
}

TEST_F(WarmMicTest, AnArmUnansweredFor2sIsCancelled) {
  plug_default(steady(0.1));
  start_owner();
  auto armed = spawn<Result<std::uint64_t>>(runtime->executor(), h.mic->wait_warm_mic_ready());
  runtime->run_until_idle();
  runtime->advance(1999ms);
  EXPECT_FALSE(armed.is_finished());
  runtime->advance(1ms);
  ASSERT_TRUE(armed.is_finished());
  auto result = runtime->block_on(armed.join());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Instant microphone capture was not ready in time: timed out waiting on a channel");
  EXPECT_FALSE(h.mic->is_armed());
  // The owner gets to the Arm late and undoes it with the Cancel behind it.
  h.pump();
  EXPECT_FALSE(h.state().armed);
  EXPECT_FALSE(h.state().running);
}

TEST_F(WarmMicTest, ADisarmAnsweredLateStillReturnsTheClip) {
  plug_default(steady(0.1));
  start_owner();
  ASSERT_TRUE(arm());
  h.run_for(100ms);
  auto clip = spawn<std::optional<WarmMicClip>>(runtime->executor(), h.mic->disarm_warm_mic());
  runtime->run_until_idle();
  runtime->advance(2500ms);  // the owner is busy elsewhere
  EXPECT_FALSE(clip.is_finished());
  EXPECT_TRUE(log.contains("[WarmMic] disarm not answered within 2000ms; waiting for the owner"));
  h.pump();
  ASSERT_TRUE(clip.is_finished());
  auto got = runtime->block_on(clip.join());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->samples.size(), 4800u);
}

TEST_F(WarmMicTest, DisarmWithNothingCapturedOrNoOwnerAnswersNothing) {
  plug_default(steady(0.1));
  EXPECT_FALSE(disarm());  // no owner
  start_owner();
  ASSERT_TRUE(arm());
  EXPECT_FALSE(disarm());  // no buffer since the arm, no pre-roll
  EXPECT_TRUE(log.contains("[WarmMic] disarm: 0 samples @ 48000Hz"));
}

TEST_F(WarmMicTest, CancelThrowsTheCaptureAway) {
  plug_default(steady(0.1));
  start_owner();
  ASSERT_TRUE(arm());
  h.run_for(100ms);
  runtime->block_on(h.mic->cancel_warm_mic());
  EXPECT_FALSE(h.mic->is_armed());
  h.pump();
  EXPECT_TRUE(log.contains("[WarmMic] input unit stopped (cancel)"));
  EXPECT_TRUE(h.state().capture.empty());
  EXPECT_FALSE(disarm());
}

// A stream that will not stop is never left running behind the owner's
// back: a failed pause drops the unit at once, and one that claims to have
// stopped but keeps delivering is dropped once its blocks come late.
TEST_F(WarmMicTest, AStreamThatWillNotStopIsDropped) {
  struct Case {
    std::optional<std::string> failure;
    const char* line;
    const char* dropped;
  };
  const Case cases[] = {
      {"device busy", "[WarmMic] stop failed (cancel): device busy; dropping the unit",
       "[WarmMic] input unit dropped (stop failure)"},
      {std::nullopt, "[WarmMic] STILL RUNNING: ", "[WarmMic] input unit dropped (still running while stopped)"},
  };
  plug_default(steady(0.1));
  start_owner();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(arm());
    h.run_for(100ms);
    ASSERT_TRUE(h.state().unit);
    h.host->fault_pauses("mic", c.failure, true);
    runtime->block_on(h.mic->cancel_warm_mic());
    h.run_for(200ms);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_TRUE(log.contains(c.dropped));
    EXPECT_FALSE(h.state().running);
    EXPECT_FALSE(h.state().unit);
    EXPECT_EQ(h.host->live_streams(), 0u);
  }
  // The next arm builds a fresh unit that behaves.
  ASSERT_TRUE(arm());
  h.run_for(100ms);
  auto clip = disarm();
  ASSERT_TRUE(clip);
  EXPECT_FALSE(clip->samples.empty());
  EXPECT_TRUE(log.contains("[WarmMic] input unit stopped (disarm)"));
}

TEST_F(WarmMicTest, ReleaseKeepsAnArmedDictationAndOtherwiseEndsTheOwner) {
  plug_default(steady(0.1));
  start_owner();
  ASSERT_TRUE(arm());
  h.mic->release_warm_mic();
  EXPECT_TRUE(log.contains("[WarmMic] release requested while armed; keeping the active dictation"));
  h.run_for(50ms);
  EXPECT_TRUE(h.mic->owner_alive());
  ASSERT_TRUE(disarm());

  h.mic->release_warm_mic();
  EXPECT_TRUE(log.contains("[WarmMic] releasing the warm input unit"));
  h.pump();
  EXPECT_FALSE(h.owner);
  EXPECT_TRUE(log.contains("[WarmMic] input unit dropped (release)"));
  EXPECT_TRUE(log.contains("[WarmMic] owner thread exited"));
  EXPECT_EQ(h.host->live_streams(), 0u);
  // The next arm starts a new owner on a new unit.
  auto again = arm();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 2u);  // the arm counter goes on across owners
  EXPECT_EQ(h.launches, 2);
}

TEST_F(WarmMicTest, APreferredDeviceChangeRebuildsButTheSameNameKeepsTheResolvedDevice) {
  plug("a", "Mic A", steady(0.1));
  plug("b", "Mic B", steady(0.2));
  h.host->set_default_input("a");
  h.mic->warm_mic_set_preferred_device(events, std::string("Mic A"));
  start_owner();
  EXPECT_EQ(h.state().cached_device->device.id, "a");

  h.mic->warm_mic_set_preferred_device(events, std::string("Mic A"));
  h.pump();
  EXPECT_EQ(log.lines_with("preferred input device changed").size(), 1u);  // the first choice only
  EXPECT_TRUE(h.state().unit);

  // The stopped unit goes, and the new device's is built and primed at
  // once: its first start is not left to the next key-down.
  h.mic->warm_mic_set_preferred_device(events, std::string("Mic B"));
  h.pump();
  EXPECT_TRUE(log.contains("[WarmMic] preferred input device changed; re-resolving"));
  EXPECT_TRUE(log.contains("[WarmMic] deferred rebuild (device change); next prewarm/arm rebuilds"));
  EXPECT_EQ(h.state().cached_device->device.id, "b");
  EXPECT_TRUE(h.state().running);
  EXPECT_TRUE(h.state().prime_deadline);
  h.run_for(1600ms);
  EXPECT_FALSE(h.state().running);
  EXPECT_TRUE(h.state().unit);
  ASSERT_TRUE(arm());
  EXPECT_EQ(h.state().cached_device->device.id, "b");
}

// A prime lasts until the unit's first buffer has come, however long the
// sound server takes for a new stream (up to the first buffer's wait), so
// that the stream has delivered once before any key-down: then it stops.
TEST_F(WarmMicTest, APrimeLastsUntilTheFirstBufferHasCome) {
  struct Case {
    std::chrono::milliseconds first_buffer;  // the device's block period
    std::chrono::milliseconds runs_until;    // the prime stops within 20 ms after
  };
  for (const Case c : {Case{10ms, 1500ms}, Case{2000ms, 2000ms},
                       Case{10000ms, std::chrono::milliseconds(audio::kWarmMicFirstAudioMs)}}) {
    SCOPED_TRACE(c.first_buffer.count());
    WarmMicHarness mic(*runtime);
    mic.host->plug(SimDevice{"mic", "Mic", true, false, {48000, 1, SampleFormat::F32}, c.first_buffer, steady(0.1)});
    mic.host->set_default_input("mic");
    ASSERT_TRUE(mic.mic->spawn_warm_mic_owner());
    mic.pump();
    mic.mic->send_warm_mic_message(audio::WarmMicPrime{});
    mic.pump();
    mic.run_for(c.runs_until - 10ms);
    EXPECT_TRUE(mic.state().running);
    mic.run_for(30ms);
    EXPECT_FALSE(mic.state().running);
    EXPECT_FALSE(mic.state().prime_deadline);
    // Stopped, not rebuilt: the next start is on the stream that delivered.
    EXPECT_TRUE(mic.state().unit);
    EXPECT_FALSE(log.contains("input unit rebuilt"));
  }
}

// An arm during a slow first start keeps the prime's audio: the clip gets
// the pre-roll of the first buffer, and no prime expiry stops it.
TEST_F(WarmMicTest, AnArmWhilePrimedStreamIsStillStartingKeepsItsFirstAudio) {
  plug_default(block_marks(), {48000, 1, SampleFormat::F32}, 1800ms);
  start_owner();
  h.mic->send_warm_mic_message(audio::WarmMicPrime{});
  h.pump();
  h.run_for(1600ms);  // past the prime's window, still starting
  ASSERT_TRUE(h.state().running);
  ASSERT_TRUE(arm());
  h.run_for(300ms);   // the first buffer: 1.8 s of audio
  auto clip = disarm();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->samples.size(), 86400u);
  EXPECT_FLOAT_EQ(clip->samples.front(), mark_of(0));
}

TEST_F(WarmMicTest, ARateChangeMidDictationKeepsOnlyTheNewRate) {
  plug("a", "Mic A", steady(0.1));
  plug("b", "Mic B", steady(0.2), {16000, 1, SampleFormat::F32});
  h.host->set_default_input("a");
  h.mic->warm_mic_set_preferred_device(events, std::string("Mic A"));
  start_owner();
  ASSERT_TRUE(arm());
  h.run_for(100ms);
  h.mic->warm_mic_set_preferred_device(events, std::string("Mic B"));
  h.pump();
  EXPECT_TRUE(log.contains("[WarmMic] device rate 48000->16000 mid-dictation; dropping 4800 pre-rebuild samples"));
  h.run_for(100ms);
  auto clip = disarm();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->sample_rate, 16000u);
  EXPECT_EQ(clip->samples.size(), 1600u);
  EXPECT_FLOAT_EQ(clip->samples.front(), 0.2f);
}

TEST_F(WarmMicTest, AnUnpluggedMicrophoneIsReplacedByTheNewDefaultMidDictation) {
  plug("a", "Mic A", steady(0.1));
  plug("b", "Mic B", steady(0.2));
  h.host->set_default_input("a");
  start_owner();
  h.run_for(1000ms);  // no rebuild can happen in the owner's first second
  ASSERT_TRUE(arm());
  h.run_for(100ms);
  h.host->unplug("a");
  h.host->set_default_input("b");
  h.run_for(100ms);
  EXPECT_TRUE(log.contains("[WarmMic] input unit rebuilt (stream error callback)"));
  auto clip = disarm();
  ASSERT_TRUE(clip);
  EXPECT_FLOAT_EQ(clip->samples.front(), 0.1f);
  EXPECT_FLOAT_EQ(clip->samples.back(), 0.2f);
}

// A started unit gets kWarmMicFirstAudioMs for its first buffer (a sound
// server on a loaded machine is slow to deliver a new stream's first one);
// one that delivers nothing by then is rebuilt, and once audio has come,
// half a second without any rebuilds it.
TEST_F(WarmMicTest, NoAudioRebuildsOnlyPastTheFirstBuffersWaitAndThenAfterHalfASecond) {
  plug_default(steady(0.1), {48000, 1, SampleFormat::F32}, 5000ms);  // a stalled device
  start_owner();
  h.mic->send_warm_mic_message(audio::WarmMicPrime{});
  h.pump();
  ASSERT_TRUE(arm());
  h.run_for(std::chrono::milliseconds(audio::kWarmMicFirstAudioMs - 10));
  EXPECT_FALSE(log.contains("no audio for"));
  EXPECT_FALSE(log.contains("armed but only silence"));
  h.run_for(40ms);
  EXPECT_TRUE(log.contains("[WarmMic] no audio for >500ms while running; rebuilding"));
  EXPECT_TRUE(log.contains("[WarmMic] input unit rebuilt (stale audio)"));
}

// A first buffer that comes 1.5 s after the start (the dictation's first
// words, held by the sound server) reaches the clip: no rebuild drops it.
TEST_F(WarmMicTest, ASlowFirstBufferIsWaitedForAndKeptInTheClip) {
  plug_default(steady(0.1), {48000, 1, SampleFormat::F32}, 1500ms);
  start_owner();
  h.run_for(1000ms);  // past the owner's first second, when rebuilds may start
  ASSERT_TRUE(arm());
  h.run_for(1600ms);
  EXPECT_FALSE(log.contains("no audio for"));
  EXPECT_FALSE(log.contains("armed but only silence"));
  EXPECT_FALSE(log.contains("input unit rebuilt"));
  auto clip = disarm();
  ASSERT_TRUE(clip);
  EXPECT_GE(clip->samples.size(), 48000u) << "the first buffer's 1.5 s of audio";
  EXPECT_FLOAT_EQ(clip->samples.front(), 0.1f);
}

TEST_F(WarmMicTest, APlayFailureIsRetriedOnceOnAFreshlyResolvedDevice) {
  plug_default(steady(0.1));
  h.host->fail_next_plays("mic", "device busy", 1);
  start_owner();
  ASSERT_TRUE(arm());
  EXPECT_TRUE(log.contains("[WarmMic] start failed (device busy); re-resolving the device and retrying"));
  EXPECT_TRUE(log.contains("[WarmMic] input unit dropped (start failure)"));
  EXPECT_TRUE(h.state().running);

  (void)disarm();
  h.mic->warm_mic_set_preferred_device(events, std::string("Mic"));  // a fresh unit, primed
  h.run_for(1600ms);
  h.mic->warm_mic_set_preferred_device(events, std::nullopt);  // and another, whose start fails
  h.host->fail_next_plays("mic", "device busy", 4);
  h.pump();
  EXPECT_TRUE(log.contains("[WarmMic] prime failed: could not start the microphone: device busy"));
  auto failed = spawn<Result<std::uint64_t>>(runtime->executor(), h.mic->wait_warm_mic_ready());
  h.pump();
  auto result = runtime->block_on(failed.join());
  ASSERT_FALSE(result);
  EXPECT_TRUE(log.contains("[WarmMic] arm failed: could not start the microphone: device busy"));
}

TEST_F(WarmMicTest, AStoppedUnitIdleForHalfAnHourIsDropped) {
  plug_default(steady(0.1));
  start_owner();
  h.run_for(std::chrono::minutes(30));
  EXPECT_TRUE(h.state().unit);
  h.run_for(200ms);
  EXPECT_FALSE(h.state().unit);
  EXPECT_TRUE(log.contains("[WarmMic] idle 30min; dropping the (stopped) input unit"));
}

}  // namespace
}  // namespace ql::dictation::test
