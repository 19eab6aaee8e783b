// The PulseAudio host called from several threads while its sound server
// dies and comes back: every call answers (with devices or with the lost
// connection's error), the connection is replaced once per loss, and the
// host reaches the new server in the end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio_host.hpp"
#include "support/pulse_server.hpp"

namespace ql::platform {
namespace {

using namespace std::chrono_literals;

TEST(PulseAudioHostStressTest, CallsFromManyThreadsWhileTheServerDiesAndComesBack) {
  test::PulseServer server;
  if (auto started = server.start(); !started) GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  auto made = make_pulse_audio_host(server.address());
  ASSERT_TRUE(made) << made.error().message;
  std::shared_ptr<AudioHost> host = *made;
  host->set_default_device_listener([] {});

  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, lost{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t)
    callers.emplace_back([&, t] {
      while (!stop.load()) {
        if (t == 0) {
          (void)host->default_input_id();
          (void)host->default_output_mute_volume();
        }
        auto devices = host->devices();
        if (devices) answered.fetch_add(1);
        else if (devices.error().message.starts_with(kSoundServerLost)) lost.fetch_add(1);
        else ADD_FAILURE() << devices.error().message;
        std::this_thread::sleep_for(5ms);
      }
    });
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(300ms);
    server.kill();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(server.start());
  }
  std::this_thread::sleep_for(300ms);
  stop.store(true);
  for (auto& c : callers) c.join();
  EXPECT_GT(answered.load(), 0);
  EXPECT_GT(lost.load(), 0);
  EXPECT_TRUE(host->ensure_connected());
  EXPECT_TRUE(host->devices());
  host->set_default_device_listener({});
}

}  // namespace
}  // namespace ql::platform
