/*
 * Checks when a running capture stream is reported as silent, when it is reported as recovered,
 * and which sample values count as silence. Tests call the tracker as an audio callback would and
 * move a manual clock between calls, so twenty seconds pass at once. The tracker keeps its state
 * in a watch object and publishes through an event bus, where a recorder collects names and
 * payloads. One watch stands for one capture run, so a new watch knows nothing of earlier silence.
 */
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "audio/mic_signal_watch.hpp"
#include "core/clock.hpp"
#include "support/log_capture.hpp"

namespace ql::audio {
namespace {

using namespace std::chrono_literals;

// A data callback every 10 ms on a manual clock.
class MicSignalWatchTest : public ::testing::Test {
 protected:
  // Declared before the members that use it: the time source reads this clock while it is being
  // constructed, and the recorder likewise needs the bus before it.
  ManualClock clock;
  // The reference instant lies a minute before the test starts, as it does
  // in a running program.
  MonotonicMillis time{clock, clock.now() - 1min};
  EventBus bus;
  EventRecorder events{bus};
  MicSignalWatch watch;

  // Tracks first and moves the clock afterwards. A span of 20000 ms makes 2000 calls, the last at
  // 19.99 s, and leaves the clock at 20.00 s for the next call.
  void callbacks(bool signal, std::chrono::milliseconds span) {
    for (auto t = 0ms; t < span; t += 10ms) {
      track_mic_signal(bus, time, "USB Mic", watch, signal);
      clock.set_now(clock.now() + 10ms);
    }
  }
  // Leaves the clock where it is, so a test can place a single callback at an exact instant.
  void one(bool signal) { track_mic_signal(bus, time, "USB Mic", watch, signal); }
};

TEST_F(MicSignalWatchTest, SilenceIsReportedOnceAtTwentySecondsAndRecoveryOnce) {
  ql::test::LogCapture logs;
  callbacks(false, 20000ms);  // callbacks at 0 .. 19.99 s
  EXPECT_EQ(events.count(kMicAudioMissingEvent), 0u);
  one(false);  // exactly 20 s after the first silent callback
  ASSERT_EQ(events.count(kMicAudioMissingEvent), 1u);
  const auto payload = events.payloads_of(kMicAudioMissingEvent)[0];
  // The 2000 calls of the loop plus the one at 20 s make 2001.
  EXPECT_EQ(payload, (nlohmann::json{{"callbacks", 2001}, {"seconds", 20.0}, {"device", "USB Mic"},
                                     {"reason", "silent-stream"}}));
  // JSON comparison treats 20 and 20.0 as equal, so the text is checked too: it shows that seconds
  // is written as a floating-point number.
  EXPECT_EQ(payload.dump(), R"({"callbacks":2001,"device":"USB Mic","reason":"silent-stream","seconds":20.0})");

  callbacks(false, 60000ms);  // however long the silence lasts
  EXPECT_EQ(events.count(kMicAudioMissingEvent), 1u);

  one(true);
  // The second signal must not add another recovery event.
  one(true);
  ASSERT_EQ(events.count(kMicAudioRestoredEvent), 1u);
  EXPECT_EQ(events.payloads_of(kMicAudioRestoredEvent)[0], (nlohmann::json{{"device", "USB Mic"}}));
  EXPECT_EQ(events.names(), (std::vector<std::string>{"mic-audio-missing", "mic-audio-restored"}));

  auto warn = logs.lines_with("Capture stream is running");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_NE(warn[0].find("[MIC] Capture stream is running but 'USB Mic' has delivered 2001 silent callbacks over 20.0s"),
            std::string::npos)
      << warn[0];
  auto info = logs.lines_with("Audio signal recovered");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NE(info[0].find("[MIC] Audio signal recovered on 'USB Mic'"), std::string::npos);
}

// Once the microphone has delivered signal, a silence of any length is a
// pause in speech: "No microphone activity yet" is for a microphone that
// never delivered.
TEST_F(MicSignalWatchTest, SilenceAfterTheMicrophoneWasHeardIsAPauseNeverReported) {
  struct Case {
    const char* name;
    std::chrono::milliseconds silence_before;  // before the first signal
    std::chrono::milliseconds speech;
    std::chrono::milliseconds silence_after;
    std::size_t missing;
    std::size_t restored;
  };
  // The spans sit on both sides of the limit. With 19900 ms the last silent callback comes at
  // 19.89 s and nothing is reported; with 20010 ms it comes at 20.00 s, which is reported and
  // later followed by one recovery.
  const std::vector<Case> cases = {
      {"speech, then a long pause", 0ms, 55000ms, 80000ms, 0, 0},
      {"short silence, speech, then a long pause", 19900ms, 10ms, 30000ms, 0, 0},
      {"a reported silence, speech, then a long pause", 20010ms, 10ms, 30000ms, 1, 1},
  };
  for (const auto& c : cases) {
    // Bus, recorder and watch are new for each case, while the fixture's clock runs on. That does
    // no harm, as a fresh watch times silence from its own first silent callback.
    EventBus bus;
    EventRecorder recorded{bus};
    MicSignalWatch fresh;
    auto run = [&](bool signal, std::chrono::milliseconds span) {
      for (auto t = 0ms; t < span; t += 10ms) {
        track_mic_signal(bus, time, "USB Mic", fresh, signal);
        clock.set_now(clock.now() + 10ms);
      }
    };
    run(false, c.silence_before);
    run(true, c.speech);
    run(false, c.silence_after);
    EXPECT_EQ(recorded.count(kMicAudioMissingEvent), c.missing) << c.name;
    EXPECT_EQ(recorded.count(kMicAudioRestoredEvent), c.restored) << c.name;
  }
}

TEST_F(MicSignalWatchTest, FractionalSecondsKeepTheirShortFloatForm) {
  one(false);
  // Two callbacks are enough: the elapsed time decides, not how many callbacks arrived.
  clock.set_now(clock.now() + 20100ms);
  one(false);
  ASSERT_EQ(events.count(kMicAudioMissingEvent), 1u);
  const auto p = events.payloads_of(kMicAudioMissingEvent)[0];
  EXPECT_EQ(p["callbacks"], 2);
  // A 32-bit 20.1 widened to double would print as 20.100000381469727, so the text shows that the
  // value was shortened properly.
  EXPECT_EQ(p["seconds"].dump(), "20.1");
}

TEST_F(MicSignalWatchTest, AFreshWatchNeverReportsARecoveryFromAnEarlierRun) {
  // Long enough for the first watch to have reported silence, so a recovery would be due if that
  // state were shared between watches.
  callbacks(false, 20010ms);
  MicSignalWatch next_run;
  track_mic_signal(bus, time, "USB Mic", next_run, true);
  EXPECT_EQ(events.count(kMicAudioRestoredEvent), 0u);
}

TEST(MicSignalWatchOrigin, AReadingOfZeroStillStartsTheTimer) {
  // The first callback at the reference instant itself reads 0 ms, which
  // means "not timing"; it is stored as 1 so the silence is still timed.
  ManualClock clock;
  MonotonicMillis time{clock, clock.now()};
  EventBus bus;
  EventRecorder events{bus};
  MicSignalWatch watch;
  track_mic_signal(bus, time, "Mic", watch, false);
  EXPECT_EQ(watch.silence_started_ms.load(), 1u);
  // With the start stored as 1, a reading of 20001 gives 20001 - 1 = 20000 ms, exactly the limit.
  // At 20000 the silence would be one millisecond short.
  clock.set_now(clock.now() + std::chrono::milliseconds(20001));
  track_mic_signal(bus, time, "Mic", watch, false);
  EXPECT_EQ(events.count(kMicAudioMissingEvent), 1u);
}

TEST(MicSignalTests, EachSampleFormatHasItsOwnSilenceBand) {
  // Values from -1 to 1 are silence and a magnitude of 2 is signal. One loud sample is enough, and
  // an empty block has none.
  EXPECT_FALSE(i16_samples_have_signal(std::vector<std::int16_t>{-1, 0, 1, 0, -1}));
  EXPECT_TRUE(i16_samples_have_signal(std::vector<std::int16_t>{0, 2}));
  EXPECT_TRUE(i16_samples_have_signal(std::vector<std::int16_t>{-2}));
  EXPECT_FALSE(i16_samples_have_signal({}));

  // Unsigned samples rest near the middle of the range: 32766 to 32768 is silence, and the next
  // value on either side is signal.
  EXPECT_FALSE(u16_samples_have_signal(std::vector<std::uint16_t>{32766, 32767, 32768}));
  EXPECT_TRUE(u16_samples_have_signal(std::vector<std::uint16_t>{32767, 32765}));
  EXPECT_TRUE(u16_samples_have_signal(std::vector<std::uint16_t>{32769}));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The band lies between 0.00001 and 0.00002 in magnitude, for negative values too.
  EXPECT_FALSE(f32_samples_have_signal(std::vector<float>{0.0f, 0.00001f, -0.00001f}));
  EXPECT_TRUE(f32_samples_have_signal(std::vector<float>{0.0f, -0.00002f}));
  // A comparison with NaN is false, so a NaN sample does not pass for signal.
  EXPECT_FALSE(f32_samples_have_signal(std::vector<float>{nan, 0.0f}));
}

}  // namespace
}  // namespace ql::audio
