// The warm microphone's owner thread on the real clock, raced from several
// threads: arms and disarms from one, primes, prewarms, device changes and
// live-sink swaps from another, releases (as a recording start would) from
// a third. Every call must answer within its bounds, the armed flag must
// follow the arms, and every owner must end.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/audio_devices.hpp"
#include "audio/warm_mic.hpp"
#include "platform/sim/sim_audio_host.hpp"
#include "stress_support.hpp"
#include "support/real_app.hpp"

namespace ql::stress {
namespace {

using audio::LiveAudioChunk;

class WarmMicStress : public StressTest {
 protected:
  ql::test::RealApp real{RuntimeOptions{4, 2, nullptr}};
  Runtime& rt = *real.runtime;
  std::shared_ptr<platform::SimAudioHost> host = std::make_shared<platform::SimAudioHost>(rt.clock(), rt.executor());
  std::shared_ptr<audio::AudioDevices> devices = audio::make_audio_devices(host);

  WarmMicStress() {
    for (const char* id : {"a", "b"}) {
      host->plug(platform::SimDevice{id, std::string("Mic ") + id, true, false, {48000, 1, platform::SampleFormat::F32},
                                     std::chrono::milliseconds(5),
                                     [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.1); }});
    }
    host->set_default_input("a");
  }
};

TEST_F(WarmMicStress, ArmsDisarmsPrimesDeviceChangesAndReleasesRaceWithoutLosingAnAnswer) {
  auto mic = std::make_shared<audio::WarmMic>([d = devices] { return d->host(); }, rt.clock_ptr());
  std::atomic<bool> done{false};
  std::atomic<int> armed_ok{0}, clips{0};

  std::thread fiddler([&] {
    int i = 0;
    while (!done) {
      switch (i++ % 5) {
        case 0: mic->send_warm_mic_message(audio::WarmMicPrime{}); break;
        case 1: (void)mic->spawn_warm_mic_owner(); break;
        case 2:
          mic->warm_mic_set_preferred_device(real.events, i % 2 ? std::optional<std::string>("Mic b") : std::nullopt);
          break;
        case 3: {
          auto [sink, chunks] = make_channel<LiveAudioChunk>(0);
          rt.block_on(mic->attach_warm_mic_live_sink(std::move(sink)), kHangLimit);
          break;
        }
        case 4: mic->set_warm_mic_live_sink(std::nullopt); break;
      }
      pause_thread_for(std::chrono::milliseconds(2));
    }
  });
  std::thread releaser([&] {
    while (!done) {
      mic->release_warm_mic();
      pause_thread_for(std::chrono::milliseconds(15));
    }
  });

  for (int round = 0; round < 60; ++round) {
    auto armed = rt.block_on(mic->wait_warm_mic_ready(), kHangLimit);
    if (!armed) {
      // Only the texts the owner's protocol gives.
      const auto& text = armed.error().message;
      EXPECT_TRUE(text == audio::kWarmMicStoppedBeforeArm || text == audio::kWarmMicCouldNotStart ||
                  text.starts_with("Instant microphone capture was not ready in time"))
          << text;
      EXPECT_FALSE(mic->is_armed());
      continue;
    }
    ++armed_ok;
    EXPECT_EQ(*armed, mic->stream_generation());
    pause_thread_for(jitter(20000));
    if (round % 4 == 3) {
      rt.block_on(mic->cancel_warm_mic(), kHangLimit);
    } else if (auto clip = rt.block_on(mic->disarm_warm_mic(), kHangLimit)) {
      ++clips;
      EXPECT_TRUE(clip->sample_rate == 48000u);
    }
    EXPECT_FALSE(mic->is_armed());
  }
  done = true;
  fiddler.join();
  releaser.join();
  EXPECT_GT(armed_ok.load(), 0);
  EXPECT_GT(clips.load(), 0);
  mic->release_warm_mic();
  mic.reset();  // waits for every owner it started
  // Every unit was stopped and dropped with its owner.
  const auto until = std::chrono::steady_clock::now() + kHangLimit;
  while (host->live_streams() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(host->live_streams(), 0u);
}

}  // namespace
}  // namespace ql::stress
