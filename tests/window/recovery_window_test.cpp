// The safe-mode recovery card on the simulated shell: "main" gets the
// card's size, becomes resizable, is centred near the top of the primary
// display and shown; continuing gives the bar its floating shape back.

#include "window/recovery_window.hpp"

#include "support/log_capture.hpp"
#include "window/main_bar.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

TEST(RecoveryWindow, CardPositionFollowsTheDisplaysScale) {
  struct Case {
    platform::Monitor monitor;
    platform::LogicalPosition expected;
  };
  const Case cases[] = {
      {platform::SimShell::monitor({0, 0}, {1920, 1080}, 1.0), {774, 60}},
      {platform::SimShell::monitor({0, 0}, {2880, 1620}, 1.5), {774, 40}},
      {platform::SimShell::monitor({1920, 0}, {1280, 800}, 1.0), {2374, 60}},
      // 454 = (1281 - 373) / 2, halves away from zero
      {platform::SimShell::monitor({0, 200}, {1281, 800}, 1.0), {454, 260}},
  };
  for (const auto& c : cases) EXPECT_EQ(recovery_card_position(c.monitor), c.expected) << c.monitor.size.width;
}

TEST_F(WindowTest, TheRecoveryCardReplacesTheBarAndTheBarComesBackFloating) {
  bar_slots().floating_bar_needs_placement.store(true);
  // The card at scale 1.5 on a 2880-wide display: logical (774, 40).
  shell.set_monitors({platform::SimShell::monitor({0, 0}, {2880, 1620}, 1.5)});
  ASSERT_TRUE(present_recovery_window(shell));
  auto main = w("main");
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.resizable);
  EXPECT_EQ(main.size, (platform::PhysicalSize{560, 450}));  // 373 x 300 logical
  EXPECT_EQ(main.position, (platform::PhysicalPosition{1161, 60}));
  EXPECT_TRUE(bar_slots().recovery_card_shown.load());
  EXPECT_FALSE(bar_slots().floating_bar_needs_placement.load()) << "a painted size must not move the card";

  // The front end had reported another bar: the restore still gives 350 x 60.
  bar_slots().floating_bar_window.set(BarSize{120, 400});
  shell.set_monitors({display()});
  ASSERT_TRUE(restore_main_window_after_safe_mode(services));
  main = w("main");
  EXPECT_FALSE(main.resizable);
  EXPECT_EQ(main.size, (platform::PhysicalSize{350, 60}));
  // Placed as the floating bar: 326 x 36 painted, against the work area.
  EXPECT_EQ(main.position, (platform::PhysicalPosition{1920 - 32 - 326 - 12, (1040 - 36) / 2 - 12}));
  EXPECT_FALSE(bar_slots().recovery_card_shown.load());
}

TEST_F(WindowTest, WithoutAPrimaryDisplayOrResizingTheCardStillShows) {
  ql::test::LogCapture log;
  shell.add_window("main", {.position = {5, 7}, .size = {350, 64}});
  shell.set_monitors({display()}, std::nullopt);
  shell.fail_next("set_resizable", "not now");
  ASSERT_TRUE(present_recovery_window(shell));
  auto main = w("main");
  EXPECT_TRUE(main.visible);
  EXPECT_EQ(main.position, (platform::PhysicalPosition{5, 7}));
  EXPECT_EQ(main.size, (platform::PhysicalSize{373, 300}));
  EXPECT_TRUE(log.contains("[SafeMode] Failed to make recovery window resizable: not now"));
  EXPECT_TRUE(log.contains("[SafeMode] No primary monitor to center the recovery window on"));
  EXPECT_TRUE(log.contains("[SafeMode] Recovery card presented at 373x300"));

  shell.fail_next("show", "no display");
  EXPECT_EQ(present_recovery_window(shell).error().message, "Failed to show recovery window: no display");
  shell.fail_next("set_size", "too big");
  EXPECT_EQ(restore_main_window_after_safe_mode(services).error().message, "Failed to restore window size: too big");
}

TEST(RecoveryWindow, WithoutMainItSaysSo) {
  ql::test::RealApp bare;
  EXPECT_EQ(present_recovery_window(bare.shell).error().message, "Main window not found");
  EXPECT_EQ(restore_main_window_after_safe_mode(ql::test::window_services(bare.app)).error().message,
            "Main window not found");
}

}  // namespace
}  // namespace ql::window::test
