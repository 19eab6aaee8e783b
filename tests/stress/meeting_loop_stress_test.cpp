// The detection loop and the detection pass across threads, on the
// multi-threaded runtime with the real clock: passes raced from many tasks
// never overlap in their probes, loops that start, detect and are stopped
// while commands change their settings end cleanly, and a stop never waits
// for a probe that hangs.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "app/app_state.hpp"
#include "meeting/detection_control.hpp"
#include "meeting/detection_pass.hpp"
#include "meeting/detection_settings.hpp"
#include "meeting/detector.hpp"
#include "platform/sim/sim_desktop_windows.hpp"
#include "platform/sim/sim_meeting_probes.hpp"
#include "platform/sim/sim_shell.hpp"
#include "stress_support.hpp"
#include "support/program_services.hpp"
#include "support/temp_dir.hpp"

namespace ql::stress {
namespace {

// Zoom with its UDP port, each call taking a little while and counting how
// many calls are inside at once.
class CountingProbes final : public platform::MeetingProbes {
 public:
  Result<std::vector<std::string>> running_process_names() override {
    enter();
    return std::vector<std::string>{"zoom", "bash"};
  }
  Result<std::vector<std::string>> udp_endpoint_lines() override {
    enter();
    return std::vector<std::string>{"  UDP    0.0.0.0:8801    *:*"};
  }
  // The highest number of calls seen inside at once, over both probes together, so a process probe
  // overlapping a network probe shows up as 2.
  std::atomic<int> most{0};
  std::atomic<int> calls{0};

 private:
  // Both probes pass through here, which records the overlap, counts the call and lingers so that
  // a second caller has time to collide.
  void enter() {
    // The increment's own result is kept; reading the counter again later could miss an overlap
    // that had already ended.
    const int now_inside = ++inside_;
    int seen = most.load();
    // Raises the maximum without a lock. A failed exchange reloads seen: if this call holds 2 and
    // another thread has just stored 3, seen becomes 3, the loop stops and the 3 is kept.
    while (now_inside > seen && !most.compare_exchange_weak(seen, now_inside)) {
    }
    ++calls;
    // Waits 50 to 199 microseconds depending on the call count; call 100, for instance, asks for
    // 150 if no other call is counted meanwhile.
    pause_thread_for(std::chrono::microseconds(50 + calls.load() % 150));
    --inside_;
  }
  std::atomic<int> inside_{0};
};

class MeetingLoopStressTest : public StressTest {
 protected:
  MeetingLoopStressTest() {
    app::AppSettings settings;
    settings.auto_record_on_meeting = true;
    app::manage_app_state(registry, app::AppState(app, nullptr, settings));
    state = registry.try_get<app::SharedAppState>();
    services.probes = probes;
    // This title is what lets check_meeting_now answer with window_title, the method the racing
    // passes test looks for.
    desktop->add_window(1, {10, std::string("Weekly | Microsoft Teams meeting"), true, true});
    services.desktop_windows = desktop;
    shell.add_window("meeting-prompt");
  }
  // Empties the registry while the app handle, events and settings still exist. They are declared
  // after it and so destroyed before it, which would otherwise leave the managed state outliving
  // what it was built from.
  ~MeetingLoopStressTest() override { registry.clear(); }

  test::TestHome home;
  platform::SimShell shell;
  StateRegistry registry;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app{rt, shell, registry, events, settings};
  std::shared_ptr<app::SharedAppState> state;
  std::shared_ptr<CountingProbes> probes = std::make_shared<CountingProbes>();
  std::shared_ptr<platform::SimDesktopWindows> desktop = std::make_shared<platform::SimDesktopWindows>();
  meeting::MeetingServices services = test::meeting_services(app);
};

// Of the six tasks in a round, 0 and 3 use the command, 1 and 5 an advanced pass, and 2 and 4 a
// basic one, so the different ways into detection compete with each other.
TEST_F(MeetingLoopStressTest, RacingPassesNeverOverlap) {
  const meeting::MeetingServices services = this->services;
  const auto state = this->state;
  std::atomic<int> answers{0};
  for (int round = 0; round < kRounds / 30; ++round) {
    std::vector<JoinHandle<void>> tasks;
    for (int i = 0; i < 6; ++i) {
      tasks.push_back(spawn(rt.executor(), [services, state, i, &answers]() -> Task<void> {
        if (i % 3 == 0) {
          auto reply = co_await meeting::check_meeting_now(services, state);
          if (reply && (*reply)["detection_method"] == "window_title") ++answers;
        } else {
          auto info = co_await meeting::detect_meeting_with_mode(
              services, i % 2 ? meeting::DetectionMode::Advanced : meeting::DetectionMode::Basic, false);
          if (info && info->is_active) ++answers;
        }
      }));
    }
    for (auto& t : tasks) rt.block_on(t.join(), kHangLimit);
  }
  // Exactly 1 also shows that the probes were reached; had no pass called them, this would read 0.
  EXPECT_EQ(probes->most.load(), 1);
  // All six tasks must get a positive answer each round, so a pass that meets another one in
  // progress may not come back empty-handed.
  EXPECT_EQ(answers.load(), (kRounds / 30) * 6);
}

TEST_F(MeetingLoopStressTest, LoopsDetectAndEndWhileCommandsChangeTheirSettings) {
  const meeting::MeetingServices services = this->services;
  const auto state = this->state;
  std::atomic<int> detected{0};
  // The callback writes to a local counter, so it is removed at the end of the test before that
  // counter goes away.
  auto listener = events.listen("meeting-detected", [&](const std::string&, const EventBus::Payload&) { ++detected; });
  for (int round = 0; round < kRounds / 15; ++round) {
    rt.block_on(meeting::start_meeting_detection(services, state), kHangLimit);
    std::vector<JoinHandle<void>> tasks;
    for (int i = 0; i < 4; ++i) {
      tasks.push_back(spawn(rt.executor(), [services, state, i, round]() -> Task<void> {
        // Four consecutive values modulo 4 run each command once a round, with the index shifting:
        // the threshold is set to low by task 0 in round 0 and to high by task 3 in round 1.
        switch ((round + i) % 4) {
          case 0:
            (void)co_await meeting::set_auto_record_threshold(services.settings, state, i % 2 ? "high" : "low");
            break;
          case 1:
            (void)co_await meeting::set_advanced_detection(services.settings, state, i % 2 == 0);
            break;
          case 2: {
            // Awaiting the lock suspends the task instead of blocking a worker. The guard stays
            // held across the set below, so other users of the state wait until the recording id
            // has changed.
            auto locked = co_await state->lock();
            co_await locked->current_recording_id->set(i % 2 ? std::optional<std::string>("rec_x") : std::nullopt);
            break;
          }
          default:
            (void)co_await meeting::check_meeting_now(services, state);
            break;
        }
      }));
      pause_thread_for(jitter(300));
    }
    for (auto& t : tasks) rt.block_on(t.join(), kHangLimit);
    // The loop's first tick always finds the meeting.
    const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
    while (detected.load() < round + 1 && std::chrono::steady_clock::now() < give_up) pause_thread_for(100us);
    // One event per loop run is expected: the total must be 3 in the third round, so neither
    // repeated ticks nor check_meeting_now may have added another.
    ASSERT_EQ(detected.load(), round + 1);
    ASSERT_TRUE(rt.block_on(meeting::stop_meeting_detection(services, state), kHangLimit));
    // The guard lives only to the end of the round, so the lock is free again before the next
    // start.
    auto locked = state->lock_blocking();
    ASSERT_FALSE(locked->meeting_detection_task.has_value());
    // A meeting was detected this round, so the stop itself has to clear the active state.
    ASSERT_FALSE(locked->meeting_active->get_blocking());
  }
  events.unlisten(listener);
  EXPECT_EQ(probes->most.load(), 1);
}

TEST_F(MeetingLoopStressTest, AStopNeverWaitsForAHungProbe) {
  auto held = std::make_shared<platform::SimMeetingProbes>();
  // Replaces the fixture's managed state with one on default settings. The state pointer must be
  // fetched again afterwards, as the old one still refers to the previous state.
  registry.clear();
  app::manage_app_state(registry, app::AppState(app, nullptr, app::AppSettings{}));
  state = registry.try_get<app::SharedAppState>();
  services.probes = held;
  // With no window source, the fixture's Teams title cannot answer the pass in place of the held
  // probe.
  services.desktop_windows = nullptr;
  // Copied only after the probes and windows are replaced; an earlier copy would still carry the
  // counting probes.
  const meeting::MeetingServices services = this->services;
  const auto state = this->state;
  auto pass_state = services.detection_pass;
  for (int round = 0; round < 20; ++round) {
    // Held before the loop starts, so its first probe call cannot slip through.
    held->hold();
    rt.block_on(meeting::start_meeting_detection(services, state), kHangLimit);
    // One deadline per round, shared by the wait for the probe to hang and the wait for it to
    // finish after release.
    const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
    while (held->held_calls() < 1 && std::chrono::steady_clock::now() < give_up) pause_thread_for(100us);
    // Exactly one call is stuck, so the pass has not gone on to a second probe while the first
    // hangs.
    ASSERT_EQ(held->held_calls(), 1);
    pause_thread_for(jitter(500));
    ASSERT_TRUE(rt.block_on(meeting::stop_meeting_detection(services, state), kHangLimit));
    // The probe is still stuck: the stop did not wait for it.
    EXPECT_EQ(held->held_calls(), 1);
    held->release();
    // The released call may still be finishing on another thread. Both probes must be idle before
    // the next round, or its held call would be mixed with this one's remains.
    while ((pass_state->process_probe.busy() || pass_state->network_probe.busy()) &&
           std::chrono::steady_clock::now() < give_up)
      pause_thread_for(100us);
    ASSERT_FALSE(pass_state->process_probe.busy());
  }
}

}  // namespace
}  // namespace ql::stress
