// The warm microphone on a real PulseAudio server of its own: a pipe
// source "QlMic" fed with a tone at the pace of real time is the
// microphone. The owner runs on its own "warm-mic" thread on the real
// clock, as in the program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

#include "audio/audio_devices.hpp"
#include "audio/warm_mic.hpp"
#include "platform/audio_host.hpp"
#include "support/log_capture.hpp"
#include "support/pulse_server.hpp"
#include "support/real_app.hpp"

namespace ql::audio {
namespace {

using namespace std::chrono_literals;

class WarmMicPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::set_debug_logging(true);
    if (auto started = server.start(); !started)
      GTEST_SKIP() << "no PulseAudio server could be started: " << started.error().message;
    const auto fifo = server.folder() / "ql_mic.fifo";
    ASSERT_EQ(server.run_tool("pactl", {"load-module", "module-pipe-source", "source_name=ql_mic",
                                        "file=" + fifo.string(), "format=s16le", "rate=48000", "channels=1",
                                        "source_properties=device.description=QlMic"}),
              0);
    ASSERT_EQ(server.run_tool("pactl", {"set-default-source", "ql_mic"}), 0);
    // 10 ms of a half-scale 440 Hz tone every 10 ms, as a microphone would.
    feeder = std::thread([this, fifo] {
      // Never blocks: without a reader the feeder ends at once.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) return;
      std::vector<std::int16_t> block(480);
      std::uint64_t n = 0;
      auto next = std::chrono::steady_clock::now();
      while (feeding) {
        for (auto& v : block)
          v = static_cast<std::int16_t>(16383.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(n++) / 48000.0));
        if (::write(fd, block.data(), block.size() * 2) < 0 && errno != EAGAIN) break;
        next += 10ms;
        std::this_thread::sleep_until(next);
      }
      ::close(fd);
    });
    auto host = platform::make_pulse_audio_host(server.address());
    ASSERT_TRUE(host) << host.error().message;
    devices = make_audio_devices(*host);
    mic = std::make_shared<WarmMic>([d = devices] { return d->host(); }, real.runtime->clock_ptr());
  }
  void TearDown() override {
    if (mic) mic->release_warm_mic();
    mic.reset();  // waits for the owner thread
    feeding = false;
    if (feeder.joinable()) feeder.join();
  }

  // Polls `done` for up to `limit` of real time.
  static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }

  test::LogCapture log;
  test::PulseServer server;
  test::RealApp real{RuntimeOptions{2, 1, nullptr}};
  std::shared_ptr<AudioDevices> devices;
  std::shared_ptr<WarmMic> mic;
  std::atomic<bool> feeding{true};
  std::thread feeder;
};

TEST_F(WarmMicPulseTest, APrimedMicrophoneHandsTheClipItsPreRollAndTheTone) {
  // Picked by the name the pickers show.
  mic->warm_mic_set_preferred_device(real.events, std::string("QlMic"));
  ASSERT_TRUE(mic->spawn_warm_mic_owner());
  ASSERT_TRUE(eventually([&] { return log.contains("[WarmMic] input unit built stopped (rate=48000 ch=1 fmt=F32)"); }));
  mic->send_warm_mic_message(WarmMicPrime{});
  ASSERT_TRUE(eventually([&] { return log.contains("[WarmMic] primed (unit running, waiting for arm)"); }));
  std::this_thread::sleep_for(700ms);

  auto generation = real.runtime->block_on(mic->wait_warm_mic_ready());
  ASSERT_TRUE(generation) << generation.error().message;
  // Everything since the prime (at least the last half second before the arm).
  EXPECT_TRUE(log.contains("[WarmMic] arm came"));
  std::this_thread::sleep_for(500ms);
  auto clip = real.runtime->block_on(mic->disarm_warm_mic());
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->sample_rate, 48000u);
  EXPECT_GE(clip->samples.size(), 24000u + 12000u);
  // The tone (half scale, RMS about 0.354) throughout, pre-roll included.
  for (std::size_t start : {std::size_t{0}, clip->samples.size() - 4800}) {
    double sum = 0.0;
    for (std::size_t i = start; i < start + 4800; ++i) sum += static_cast<double>(clip->samples[i]) * clip->samples[i];
    EXPECT_NEAR(std::sqrt(sum / 4800.0), 0.3536, 0.03) << "at " << start;
  }
}

// The key-down primes a microphone that has delivered once (the front end
// primed it at its start) and arms it 0.8 s later; the key is held 3 s.
// The clip holds all of that time: the arm's lateness costs nothing. With
// only the pre-roll's half second before the arm it was 0.3 s short (a
// 2.7 s clip, the first words gone).
TEST_F(WarmMicPulseTest, ALateArmThroughTheRealMicrophoneKeepsEverythingFromTheKeyDown) {
  using Clock = std::chrono::steady_clock;
  ASSERT_TRUE(mic->spawn_warm_mic_owner());
  ASSERT_TRUE(eventually([&] { return log.contains("[WarmMic] input unit built stopped"); }));
  mic->send_warm_mic_message(WarmMicPrime{});
  ASSERT_TRUE(eventually([&] { return log.contains("[WarmMic] input unit stopped (prime timeout)"); }, 10000ms));
  ASSERT_TRUE(log.contains("first audio")) << "the stream has delivered once";

  const auto key_down = Clock::now();
  mic->send_warm_mic_message(WarmMicPrime{});
  std::this_thread::sleep_until(key_down + 800ms);
  const auto arm_sent = Clock::now();
  auto generation = real.runtime->block_on(mic->wait_warm_mic_ready());
  ASSERT_TRUE(generation) << generation.error().message;
  std::this_thread::sleep_until(key_down + 3000ms);
  const auto key_up = Clock::now();
  auto clip = real.runtime->block_on(mic->disarm_warm_mic());
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->sample_rate, 48000u);

  const double held = std::chrono::duration<double>(key_up - key_down).count();
  const double late = std::chrono::duration<double>(arm_sent - key_down).count();
  const double seconds = static_cast<double>(clip->samples.size()) / 48000.0;
  std::printf("key held %.3f s, arm %.3f s after the prime, clip %.3f s\n", held, late, seconds);
  ASSERT_GE(late, 0.8);
  // What the stream's restart and the sound server's own latency take,
  // at most: the arm's lateness past the pre-roll (0.3 s) is more.
  EXPECT_GE(seconds, held - 0.2);
  // The tone from the clip's first tenth of a second on.
  double sum = 0.0;
  for (std::size_t i = 0; i < 4800; ++i) sum += static_cast<double>(clip->samples[i]) * clip->samples[i];
  EXPECT_NEAR(std::sqrt(sum / 4800.0), 0.3536, 0.03);
}

TEST_F(WarmMicPulseTest, APrimeWithoutAnArmPausesTheStreamAfter1500ms) {
  ASSERT_TRUE(mic->spawn_warm_mic_owner());
  mic->send_warm_mic_message(WarmMicPrime{});
  ASSERT_TRUE(eventually([&] { return log.contains("[WarmMic] primed (unit running, waiting for arm)"); }));
  ASSERT_TRUE(eventually([&] { return log.contains("[WarmMic] input unit stopped (prime timeout)"); }));
  EXPECT_TRUE(log.contains("[WarmMic] prime expired with no arm after 1500ms"));
  // Paused on the server: no buffer reaches the stopped owner any more.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(log.contains("STILL RUNNING"));
  EXPECT_TRUE(mic->owner_alive());
}

}  // namespace
}  // namespace ql::audio
