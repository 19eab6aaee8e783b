// A loopback capture read on its own thread while the sound server's loop
// queues its packets, the capture is paused and started again, and its
// output goes away: the reader gets packets, then the end, and never a
// packet after the output was removed and the queue emptied.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio_host.hpp"
#include "support/pulse_server.hpp"

namespace ql::platform {
namespace {

using namespace std::chrono_literals;

TEST(PulseLoopbackStressTest, AReaderThreadTakesTheLoopsPacketsThroughPausesAndTheOutputsEnd) {
  test::PulseServer server;
  if (auto started = server.start(); !started) GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  auto made = make_pulse_audio_host(server.address());
  ASSERT_TRUE(made) << made.error().message;
  std::shared_ptr<AudioHost> host = *made;
  for (int round = 0; round < 2; ++round) {
    auto sink = server.load_module({"module-null-sink", "sink_name=ql_stress_out", "rate=48000"});
    ASSERT_TRUE(sink) << sink.error().message;
    auto opened = host->open_loopback("ql_stress_out", 48000);
    ASSERT_TRUE(opened) << opened.error().message;
    std::unique_ptr<LoopbackCapture> capture = std::move(*opened);
    ASSERT_TRUE(capture->start());
    std::atomic<std::size_t> frames{0};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
      const auto give_up = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < give_up) {
        const auto outcome = capture->wait(20ms);
        if (outcome == WaitOutcome::Ended) {
          ended.store(true);
          return;
        }
        if (outcome != WaitOutcome::Ready) continue;
        for (;;) {
          auto packet = capture->read_packet();
          if (!packet || !*packet) break;
          frames.fetch_add((*packet)->frames);
        }
      }
    });
    // A stream's first start takes the server a second or two.
    for (auto give_up = std::chrono::steady_clock::now() + 5s;
         frames.load() == 0 && std::chrono::steady_clock::now() < give_up;)
      std::this_thread::sleep_for(10ms);
    EXPECT_GT(frames.load(), 0u);
    for (int pause = 0; pause < 5; ++pause) {
      EXPECT_TRUE(capture->stop());
      std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(capture->start());
      std::this_thread::sleep_for(60ms);
    }
    ASSERT_TRUE(server.unload_module(*sink));
    reader.join();
    EXPECT_TRUE(ended.load());
    auto after = capture->read_packet();
    EXPECT_FALSE(after);
    capture.reset();
  }
}

}  // namespace
}  // namespace ql::platform
