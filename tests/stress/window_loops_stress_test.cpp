// The window layer's background loops on the multi-threaded runtime with
// the real clock: the pointer pass-through loop racing the paint reports,
// the pointer, window changes and the recovery card from other threads;
// display checks racing each other; observers dropped while they poll.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "stress_app.hpp"
#include "stress_support.hpp"
#include "support/window_services.hpp"
#include "window/bar_slots.hpp"
#include "window/cursor_passthrough.hpp"
#include "window/notch.hpp"
#include "window/screen_observer.hpp"

namespace ql::stress {
namespace {

using platform::PhysicalPosition;

constexpr PhysicalPosition kStressBar{1500, 488};
constexpr PhysicalPosition kStressDictation{790, 886};

void reset_window_slots() {
  auto& s = window::bar_slots();
  s.floating_bar_paint.set(std::nullopt);
  s.floating_bar_origin.set(std::nullopt);
  s.dictation_paint.set({});
  s.recovery_card_shown.store(false);
}

class WindowLoopsStressTest : public StressTest {
 protected:
  WindowLoopsStressTest() {
    reset_window_slots();
    shell.add_window("main", {.visible = true, .position = kStressBar, .size = {374, 84}});
    shell.add_window("dictation", {.visible = true, .position = kStressDictation, .size = {340, 150}});
    window::bar_slots().floating_bar_paint.set(window::BarSize{350, 60});
  }
  ~WindowLoopsStressTest() override {
    // The loops reach the shell and the bus below: they stop first.
    rt.stop();
    reset_window_slots();
  }

  // Waits (real time, bounded) until `done` holds.
  void await(const std::function<bool()>& done, const char* what) {
    const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << what;
      std::this_thread::sleep_for(1ms);
    }
  }

  StressApp parts{rt};
  platform::SimShell& shell = parts.shell;
  EventBus& events = parts.events;
  platform::AppHandle& app = parts.app;
  window::WindowServices services = test::window_services(app);
};

TEST_F(WindowLoopsStressTest, ThePointerLoopSettlesOnWhatTheOtherThreadsLeft) {
  EventRecorder recorder(events);
  auto loop = spawn(rt.executor(), window::cursor_passthrough_loop(services, "floating"));
  RacerThread outside;
  for (int round = 0; round < kRounds; ++round) {
    outside.start([this, round] {
      const int d = round % 7;
      window::set_dictation_paint(d, 10 + d, 300 - d, 120);
      window::bar_slots().recovery_card_shown.store(round % 5 == 0);
      window::bar_slots().floating_bar_paint.set(window::BarSize{350.0 - d, 60});
      shell.set_cursor_position(round % 3 == 0 ? std::nullopt
                                               : std::optional(PhysicalPosition{kStressDictation.x + 50 + d,
                                                                                kStressDictation.y + 50}));
      pause_thread_for(jitter(3000));
    });
    // Window changes from runtime tasks meanwhile.
    auto changes = spawn(rt.executor(), [this, round]() -> Task<void> {
      if (round % 4 == 0) {
        (void)shell.create_window(platform::WindowSpec{.label = "camera-preview", .width = 200, .height = 200});
      } else if (round % 4 == 2) {
        (void)shell.destroy("camera-preview");
      }
      (void)shell.set_position("main", PhysicalPosition{kStressBar.x + round % 2, kStressBar.y});
      co_return;
    });
    rt.block_on(changes.join(), kHangLimit);
    outside.finish();
  }

  // Left still: the pointer rests on the dictation paint, the bar is back
  // as a bar. The loop must settle on exactly that.
  window::set_dictation_paint(20, 40, 320, 110);
  window::bar_slots().recovery_card_shown.store(false);
  shell.set_cursor_position(PhysicalPosition{kStressDictation.x + 100, kStressDictation.y + 60});
  await(
      [&] {
        auto sent = recorder.payload_texts_of("dictation-cursor");
        // The bar takes the pointer over the paint last reported.
        const auto paint = window::bar_slots().floating_bar_paint.get();
        return !sent.empty() && sent.back() == R"({"x":100,"y":60})" &&
               !shell.window("dictation")->ignore_cursor_events && paint &&
               shell.window("main")->pointer_area == platform::LogicalRect{12, 12, paint->width, paint->height};
      },
      "the loop never settled");
  loop.cancel();
  const auto outcome = rt.block_on(loop.join_until(clock, clock.now() + kHangLimit), kHangLimit + 5s);
  EXPECT_EQ(outcome.status, JoinStatus::Cancelled);
}

TEST_F(WindowLoopsStressTest, RacingChecksAnnounceAConfigurationOnce) {
  EventRecorder recorder(events);
  for (int round = 0; round < kRounds / 3; ++round) {
    auto last = std::make_shared<window::LastDisplayConfig>();
    std::vector<JoinHandle<void>> checks;
    for (int i = 0; i < 6; ++i)
      checks.push_back(spawn(rt.executor(), window::check_display_configuration(events, *last)));
    for (auto& c : checks) rt.block_on(c.join(), kHangLimit);
    ASSERT_EQ(recorder.count("display-configuration-changed"), static_cast<std::size_t>(round + 1));
    ASSERT_EQ(*last->lock_blocking(), window::current_display_config());
  }
}

TEST_F(WindowLoopsStressTest, ObserversDroppedFromAnyThreadWhilePollingAllEnd) {
  EventRecorder recorder(events);
  constexpr int kObservers = 24;
  std::vector<std::shared_ptr<window::ScreenObserver>> observers;
  std::vector<std::weak_ptr<std::atomic<bool>>> polls;
  std::vector<std::shared_ptr<window::LastDisplayConfig>> seen;
  for (int i = 0; i < kObservers; ++i) {
    observers.push_back(window::init_screen_observer(services));
    polls.push_back(observers.back()->running());
    seen.push_back(observers.back()->last_config());
  }
  // Half dropped by a thread outside the runtime, half by runtime tasks,
  // each after its own short delay.
  std::vector<Duration> delays;
  for (int i = 0; i < kObservers; ++i) delays.push_back(jitter(2000));
  RacerThread outside;
  outside.start([&] {
    for (int i = 0; i < kObservers; i += 2) {
      pause_thread_for(delays[i]);
      observers[i].reset();
    }
  });
  std::vector<JoinHandle<void>> drops;
  for (int i = 1; i < kObservers; i += 2) {
    drops.push_back(spawn(rt.executor(), [this, &observers, &delays, i]() -> Task<void> {
      co_await sleep_for(clock, delays[i]);
      observers[i].reset();
    }));
  }
  for (auto& d : drops) rt.block_on(d.join(), kHangLimit);
  outside.finish();

  // Each poll ends within one period of its observer's drop.
  await(
      [&] {
        for (auto& p : polls)
          if (!p.expired()) return false;
        return true;
      },
      "a poll never ended");
  std::size_t announced = 0;
  for (auto& s : seen) announced += s->lock_blocking()->has_value() ? 1 : 0;
  EXPECT_EQ(recorder.count("display-configuration-changed"), announced) << "one announcement per observer that checked";
}

}  // namespace
}  // namespace ql::stress
