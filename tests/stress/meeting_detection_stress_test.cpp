// Starting, stopping and switching meeting detection from racing tasks on
// the multi-threaded runtime: starts that race spawn one loop, and however
// the commands interleave, every loop they spawned ends once detection is
// switched off.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "app/app_state.hpp"
#include "meeting/detection_control.hpp"
#include "meeting/detector.hpp"
#include "platform/sim/sim_shell.hpp"
#include "stress_support.hpp"
#include "support/program_services.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

// Loops that wait for their flag or their cancellation, on the real clock.
struct CountedLoops {
  // Tasks on several workers change both counters while the test thread reads them, hence the
  // atomics.
  std::atomic<int> spawned{0};
  std::atomic<int> ended{0};

  // Polls the run flag every millisecond. The handles are taken by value, so the flag and services
  // stay in the coroutine frame across each sleep.
  Task<void> run(meeting::MeetingLoopHandles h) {
    // Counts the end from a destructor, so a loop that sees its flag go false and one whose frame
    // is torn down by cancellation are both counted, once each.
    struct EndMark {
      CountedLoops* loops;
      ~EndMark() { loops->ended.fetch_add(1); }
    } mark{this};
    // Nothing suspends between making the mark and this increment, so a loop counted as spawned
    // already has its end mark in place.
    spawned.fetch_add(1);
    Clock& clock = h.services.clock();
    while (h.running->load()) co_await sleep_for(clock, 1ms);
  }
};

class MeetingDetectionStressTest : public StressTest {
 protected:
  MeetingDetectionStressTest() {
    app::manage_app_state(registry, app::AppState(app, nullptr, app::AppSettings{}));
    state = registry.try_get<app::SharedAppState>();
    // The callback keeps its own share of the counters. The loop coroutine holds only a plain
    // pointer to them, so that share must last as long as a loop can run.
    services.detector = std::make_shared<const meeting::MeetingDetector>(
        meeting::MeetingDetector{[l = loops](meeting::MeetingLoopHandles h) { return l->run(std::move(h)); }, {}});
    shell.add_window("meeting-prompt");
  }

  // Spawns `n` copies of `command` at once and waits for all of them.
  template <class F>
  void race(int n, F command) {
    std::vector<JoinHandle<void>> tasks;
    // Each task gets its own copy of the command, so what the command captures by value does not
    // depend on the caller's closure.
    for (int i = 0; i < n; ++i) tasks.push_back(spawn(rt.executor(), command));
    for (auto& t : tasks) rt.block_on(t.join(), kHangLimit);
  }

  test::TestHome home;
  platform::SimShell shell;
  StateRegistry registry;
  EventBus events;
  SettingsStores settings;
  // Members are initialised in declaration order: the handle refers to the shell, registry, events
  // and settings above it, and the services below are built from the handle. Keep this order when
  // adding members.
  platform::AppHandle app{rt, shell, registry, events, settings};
  std::shared_ptr<app::SharedAppState> state;
  std::shared_ptr<CountedLoops> loops = std::make_shared<CountedLoops>();
  meeting::MeetingServices services = test::meeting_services(app);
};

TEST_F(MeetingDetectionStressTest, RacingStartsSpawnOneLoop) {
  // Local copies let the task closures capture the services and state by value instead of reaching
  // through the fixture.
  const meeting::MeetingServices services = this->services;
  const auto state = this->state;
  for (int round = 0; round < kRounds / 10; ++round) {
    race(6, [services, state]() -> Task<void> { co_await meeting::start_meeting_detection(services, state); });
    // The count is a running total: after the third round it must be 3, although 18 starts have
    // been made by then.
    ASSERT_EQ(loops->spawned.load(), round + 1);
    ASSERT_TRUE(rt.block_on(meeting::stop_meeting_detection(services, state), kHangLimit));
    // Read straight after the stop with no wait, so a stop may return only when its loop has
    // really ended.
    ASSERT_EQ(loops->ended.load(), round + 1);
  }
}

TEST_F(MeetingDetectionStressTest, EveryLoopEndsHoweverCommandsInterleave) {
  const meeting::MeetingServices services = this->services;
  const auto state = this->state;
  for (int round = 0; round < kRounds / 3; ++round) {
    std::vector<JoinHandle<void>> tasks;
    for (int i = 0; i < 6; ++i) {
      // Six consecutive values modulo 4 bring every command into each round and shift the order.
      // Round 1 runs stop, enable, disable, start, stop, enable.
      const int op = (round + i) % 4;
      tasks.push_back(spawn(rt.executor(), [services, state, op]() -> Task<void> {
        switch (op) {
          case 0:
            co_await meeting::start_meeting_detection(services, state);
            break;
          case 1:
            (void)co_await meeting::stop_meeting_detection(services, state);
            break;
          case 2:
            (void)co_await meeting::set_meeting_detection_enabled(services, state, true);
            break;
          default:
            (void)co_await meeting::set_meeting_detection_enabled(services, state, false);
            break;
        }
      }));
      // A varying gap between spawns lets a command arrive before, during or after the work of the
      // one ahead of it.
      pause_thread_for(jitter(200));
    }
    for (auto& t : tasks) rt.block_on(t.join(), kHangLimit);
  }
  // Runs only after all the racing tasks are joined, so no late start can follow it. It is needed
  // because a round may finish on a start or an enable, leaving a loop running.
  ASSERT_TRUE(rt.block_on(meeting::set_meeting_detection_enabled(services, state, false), kHangLimit));
  // Without this, the equality below would also hold for 0 and 0, with no loop ever run.
  EXPECT_GT(loops->spawned.load(), 0);
  EXPECT_EQ(loops->ended.load(), loops->spawned.load());
  // The task, flag and active state are read under one lock, so they describe the same moment.
  auto locked = state->lock_blocking();
  EXPECT_FALSE(locked->meeting_detection_task.has_value());
  EXPECT_EQ(locked->meeting_detection_run_flag, nullptr);
  EXPECT_FALSE(locked->meeting_active->get_blocking());
}

}  // namespace
}  // namespace ql::stress
