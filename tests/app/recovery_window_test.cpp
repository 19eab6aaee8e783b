// The safe-mode recovery card's window on the simulated shell: "main" gets
// the card's size, becomes resizable, is centred near the top of the
// primary display and shown; continuing gives the bar its shape back.

#include <gtest/gtest.h>

#include "app/recovery_window.hpp"
#include "platform/sim/sim_shell.hpp"

namespace ql::app {
namespace {

TEST(RecoveryWindow, CardPositionFollowsTheDisplaysScale) {
  struct Case {
    platform::Monitor monitor;
    platform::Position expected;
  };
  const Case cases[] = {
      {{{0, 0}, {1920, 1080}, 1.0}, {774, 60}},
      {{{0, 0}, {2880, 1620}, 1.5}, {774, 40}},
      {{{1920, 0}, {1280, 800}, 1.0}, {2374, 60}},
      {{{0, 200}, {1281, 800}, 1.0}, {454, 260}},  // 454 = (1281 - 373) / 2, halves away from zero
  };
  for (const auto& c : cases) EXPECT_EQ(recovery_card_position(c.monitor), c.expected) << c.monitor.size.width;
}

TEST(RecoveryWindow, PresentsMainAsTheCardAndRestoresTheBar) {
  platform::SimShell shell;
  shell.add_window("main", {.visible = false, .resizable = false, .size = {350, 64}});
  ASSERT_TRUE(present_recovery_window(shell));
  auto main = shell.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->resizable);
  EXPECT_EQ(main->size, (platform::Size{373, 300}));
  EXPECT_EQ(main->position, (platform::Position{774, 60}));
  EXPECT_TRUE(recovery_card_shown().load());

  ASSERT_TRUE(restore_main_window_after_safe_mode(shell));
  main = shell.window("main");
  EXPECT_FALSE(main->resizable);
  EXPECT_EQ(main->size, (platform::Size{350, 60}));
  EXPECT_FALSE(recovery_card_shown().load());
}

TEST(RecoveryWindow, WithoutAPrimaryDisplayOrResizingTheCardStillShows) {
  platform::SimShell shell;
  shell.add_window("main", {.position = {5, 7}, .size = {350, 64}});
  shell.set_primary_monitor(std::nullopt);
  shell.fail_next_set_resizable("not now");
  ASSERT_TRUE(present_recovery_window(shell));
  auto main = shell.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(main->position, (platform::Position{5, 7}));
  EXPECT_EQ(main->size, (platform::Size{373, 300}));
  (void)restore_main_window_after_safe_mode(shell);
}

TEST(RecoveryWindow, WithoutMainItSaysSo) {
  platform::SimShell shell;
  EXPECT_EQ(present_recovery_window(shell).error().message, "Main window not found");
  EXPECT_EQ(restore_main_window_after_safe_mode(shell).error().message, "Main window not found");
}

}  // namespace
}  // namespace ql::app
