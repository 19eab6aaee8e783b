// The gate of a recording's live transcript lines raced from several
// threads: live lines being stored while the recording's finaliser closes
// the transcript. Once the finaliser has seen no write running, no line is
// ever written again.

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "recording_core/live_transcription_outcome.hpp"
#include "stress_support.hpp"

namespace ql::stress {
namespace {

class LiveLinesGateStress : public StressTest {};

TEST_F(LiveLinesGateStress, NoLineIsWrittenOnceTheClosedTranscriptHasNoWriteRunning) {
  for (int round = 0; round < 40; ++round) {
    recording_core::LiveTranscriptionOutcome outcome;
    std::atomic<std::uint64_t> written{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
      writers.emplace_back([&, w] {
        std::minstd_rand r(static_cast<unsigned>(round * 7 + w));
        while (!stop.load()) {
          if (!outcome.begin_line_write()) continue;
          written.fetch_add(1);  // the line lands while its write is admitted
          pause_thread_for(std::chrono::microseconds(r() % 50));
          outcome.end_line_write();
        }
      });
    }
    std::minstd_rand closer(static_cast<unsigned>(round + 1));
    pause_thread_for(std::chrono::microseconds(closer() % 500));
    outcome.close_live_lines();
    const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
    while (outcome.line_writes_running() != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "a write never ended";
      std::this_thread::yield();
    }
    const std::uint64_t at_close = written.load();
    pause_thread_for(std::chrono::microseconds(300));
    stop.store(true);
    for (auto& t : writers) t.join();
    EXPECT_EQ(written.load(), at_close) << "round " << round;
    EXPECT_EQ(outcome.line_writes_running(), 0u);
    EXPECT_FALSE(outcome.begin_line_write());
  }
}

}  // namespace
}  // namespace ql::stress
