// Dictation's threads raced on the real clock: the hot-key listener while
// the key and the switch change under it, the front-most tracker and the
// paste reading its record while the front window changes, and the X11
// clipboard owner taking writes from several threads at once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/hotkey_callback.hpp"
#include "core/event_bus.hpp"
#include "dictation/arming_hold.hpp"
#include "dictation/frontmost_app.hpp"
#include "dictation/hotkey_listener.hpp"
#include "dictation/paste.hpp"
#include "llm/warm_runner.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "platform/sim/sim_clipboard.hpp"
#include "platform/sim/sim_desktop_windows.hpp"
#include "platform/sim/sim_global_key_hook.hpp"
#include "stress_support.hpp"
#include "support/dictation_services.hpp"
#include "support/real_app.hpp"
#include "support/xvfb_server.hpp"

namespace ql::dictation {
namespace {

using namespace std::chrono_literals;
using K = platform::PhysicalKey;

TEST(DictationHotkeyStressTest, DownsAndUpsAlternateWhileTheKeyAndSwitchChange) {
  test::RealApp real(RuntimeOptions{2, 2, nullptr});
  auto hook = std::make_shared<platform::SimGlobalKeyHook>();
  platform::DesktopInput desktop;
  desktop.key_hook = hook;
  auto services = std::make_shared<DictationServices>(test::dictation_services(real.app, desktop));
  EventRecorder recorder(real.events);
  start_hotkey_listener(*services);
  ASSERT_TRUE(hook->wait_installed(stress::kHangLimit));
  std::atomic<bool> done{false};
  std::thread changer([&] {
    const char* names[] = {"alt", "ctrl", "shift", "left_alt", "command"};
    for (int i = 0; !done.load(); ++i) {
      app::set_hotkey_from_name(names[i % 5]);
      app::set_hotkey_enabled_flag(i % 7 != 0);
    }
  });
  const K keys[] = {K::AltLeft, K::ControlRight, K::ShiftLeft, K::MetaLeft, K::AltRight};
  for (int round = 0; round < stress::kRounds; ++round) {
    const K k = keys[round % 5];
    ASSERT_TRUE(hook->type({{platform::KeyEventKind::Press, k}, {platform::KeyEventKind::Release, k}},
                           stress::kHangLimit));
  }
  done = true;
  changer.join();
  services.reset();  // the listener's thread is joined
  real.state.clear();
  // However the configuration moved, the events alternate, down first.
  const auto names = recorder.names();
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(names[i], i % 2 == 0 ? "dictation-hotkey-down" : "dictation-hotkey-up") << i;
  app::hotkey_listener_state().set_key(app::HotkeyKey::Alt);
  app::hotkey_listener_state().set_enabled(true);
}

TEST(DictationFrontmostStressTest, PastesReadTheTrackersRecordWhileTheFrontWindowMoves) {
  test::RealApp real(RuntimeOptions{4, 4, nullptr});
  auto windows = std::make_shared<platform::SimDesktopWindows>();
  auto keyboard = std::make_shared<platform::SimSyntheticKeyboard>(windows.get());
  auto clipboard = std::make_shared<platform::SimClipboard>();
  auto services = std::make_shared<DictationServices>(
      test::dictation_services(real.app, platform::DesktopInput{windows, keyboard, clipboard, nullptr, std::nullopt}));
  const auto own = static_cast<std::uint32_t>(::getpid());
  for (platform::WindowHandle w = 1; w <= 4; ++w) {
    windows->add_window(w, {static_cast<std::uint32_t>(9000 + w), "window"});
    windows->set_process_image(static_cast<std::uint32_t>(9000 + w), std::filesystem::path("/usr/bin/app") += std::to_string(w));
  }
  windows->add_window(5, {own, "Dozovoza"});
  windows->set_process_image(own, std::filesystem::path("/usr/bin/quillory-recorder"));
  start_frontmost_app_tracker(*services);
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int i = 0; !done.load(); ++i) {
      windows->set_foreground(static_cast<platform::WindowHandle>(i % 5 + 1));
      std::this_thread::sleep_for(1ms);
    }
  });
  constexpr int kPastes = 40;
  std::atomic<int> answered{0};
  for (int i = 0; i < kPastes; ++i) {
    spawn_detached(
        real.runtime->executor(),
        [services, &answered, i]() -> Task<void> {
          if (i % 2 == 0) {
            (void)co_await paste_text_to_frontmost_app(*services, "text " + std::to_string(i), std::nullopt);
          } else {
            auto name = co_await get_frontmost_app(*services);
            // Never this program.
            EXPECT_NE(name, std::optional<std::string>("quillory-recorder"));
          }
          ++answered;
        },
        "paste_race");
  }
  const auto give_up = std::chrono::steady_clock::now() + stress::kHangLimit;
  while (answered.load() < kPastes && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  done = true;
  mover.join();
  EXPECT_EQ(answered.load(), kPastes);
  services->frontmost->stop();
  real.runtime->stop();
  services.reset();
  real.state.clear();
}

TEST(DictationClipboardStressTest, WritesFromSeveralThreadsEachGetAnAnswer) {
  test::XvfbServer xvfb;
  if (auto started = xvfb.start(320, 240); !started) GTEST_SKIP() << "no Xvfb: " << started.error().message;
  auto clipboard = platform::X11Clipboard::start(xvfb.display_name());
  ASSERT_TRUE(clipboard) << clipboard.error().message;
  constexpr int kWriters = 4;
  constexpr int kWrites = 50;
  std::atomic<int> succeeded{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i)
        if ((*clipboard)->set_text(std::to_string(t) + ":" + std::to_string(i), {i % 2 == 0})) ++succeeded;
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(succeeded.load(), kWriters * kWrites);
  clipboard->reset();
}

// Primes and arms from several command tasks at once, each hold's limit
// passing on the runtime's workers meanwhile: the runner is never left held
// once every arm has ended and the last limit has passed.
TEST(DictationArmingHoldStressTest, PrimesArmsAndLimitsRacingLeaveTheRunnerFree) {
  test::RealApp real(RuntimeOptions{2, 2, nullptr});
  auto runner = std::make_shared<llm::WarmLocalRunner>();
  auto hold = std::make_shared<ArmingRunnerHold>();
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        hold->begin(*real.runtime, *runner, std::chrono::microseconds((i * 7 + t * 13) % 900));
        if ((i + t) % 3 != 0) hold->end();
        (void)hold->holding();
      }
    });
  for (auto& thread : threads) thread.join();
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (runner->held_still() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(runner->held_still());
  EXPECT_FALSE(hold->holding());
  real.runtime->stop();
}

}  // namespace
}  // namespace ql::dictation
