// Blocks the bounded pipeline channels refuse are counted process-wide and
// reported without losing or repeating a count.

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_health.hpp"
#include "support/log_capture.hpp"

namespace ql::audio {
namespace {

using namespace std::chrono_literals;

TEST(PipelineChannels, HoldAMinuteOfTenMillisecondBlocks) {
  EXPECT_EQ(kPipelineStreamCapacity, 6000u);  // 60 s / 10 ms
  EXPECT_EQ(kDropReportInterval, 5s);
}

// Capture threads add drops while the mixer reports them: no count is lost
// or reported twice.
TEST(AudioHealthCountersStress, ConcurrentDropsAndReportsAddUp) {
  AudioHealthCounters counters;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  std::atomic<bool> done{false};
  std::uint64_t reported = 0;
  std::thread reporter([&] {
    auto take = [&] {
      if (auto line = counters.take_drop_report()) {
        unsigned long long mic = 0, spk = 0, save = 0, pm = 0, ps = 0;
        std::sscanf(line->c_str(), "[AUDIO] Dropped frames in last 5s: mic=%llu spk=%llu save=%llu proc_mic=%llu proc_spk=%llu",
                    &mic, &spk, &save, &pm, &ps);
        reported += mic + spk + save + pm + ps;
      }
    };
    while (!done.load()) take();
    take();
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) counters.add_drops(AudioPipelineDrops{1, 1, 0, 1, 0});
    });
  }
  for (auto& p : producers) p.join();
  done.store(true);
  reporter.join();
  EXPECT_EQ(reported, 3u * kThreads * kPerThread);
}

}  // namespace
}  // namespace ql::audio
