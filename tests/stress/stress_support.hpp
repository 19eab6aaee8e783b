#pragma once
// Shared pieces of the stress tests: a multi-threaded runtime on the real
// clock and small random delays that move completions across deadlines.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "core/runtime.hpp"

namespace ql::stress {

using namespace std::chrono_literals;

// Rounds of each race. Each round takes microseconds to a millisecond, so a
// test stays well under a second without sanitizers.
inline constexpr int kRounds = 300;
// Real-time bound on any single wait of a test; reaching it is a failure
// (a lost wake-up), never a timing assertion. A sanitizer build on a machine
// busy with other builds runs a long race for tens of seconds.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(90);

// Four workers and the real clock: the program's own runtime, small.
class StressTest : public ::testing::Test {
 protected:
  Runtime rt{RuntimeOptions{4, 2, nullptr}};
  Clock& clock = rt.clock();
  std::minstd_rand random{20240611};

  // A delay in [0, max_us) microseconds.
  Duration jitter(int max_us) {
    return std::chrono::microseconds(std::uniform_int_distribution<int>(0, max_us - 1)(random));
  }
};

// Spends `d` on the calling thread; short delays spin so they stay short.
inline void pause_thread_for(Duration d) {
  if (d > 200us) {
    std::this_thread::sleep_for(d);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// One thread outside the runtime that runs a job per round, so a round races
// a real second thread without paying for a thread start (costly under the
// sanitizers). start() hands over the next job; finish() waits for it.
class RacerThread {
 public:
  RacerThread() : thread_([this] { run(); }) {}
  ~RacerThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  RacerThread(const RacerThread&) = delete;
  RacerThread& operator=(const RacerThread&) = delete;

  void start(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      job_ = std::move(job);
    }
    changed_.notify_all();
  }
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || job_; });
      if (!job_) return;
      auto job = *job_;
      lock.unlock();
      job();
      lock.lock();
      job_.reset();
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::function<void()>> job_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ql::stress
