// The notch commands on a platform without a notch, the painted areas and
// the two hit tests.

#include "window/notch.hpp"

#include <cmath>

#include "support/log_capture.hpp"
#include "window/main_bar.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

TEST_F(WindowTest, EnablingTheNotchWithoutOneKeepsTheFloatingBar) {
  ql::test::LogCapture log;
  bar_slots().floating_bar_paint.set(BarSize{300, 40});
  ASSERT_TRUE(set_notch_mode(shell, true));
  EXPECT_EQ(w("main").size, (platform::PhysicalSize{324, 64}));
  EXPECT_EQ(w("main").position, (platform::PhysicalPosition{1576, 488}));
  EXPECT_TRUE(log.contains("[Notch] Disabled notch mode, restored to floating bar"));
  EXPECT_FALSE(log.contains("Enabled notch mode"));
  ASSERT_TRUE(set_notch_mode(shell, false));

  set_notch_expanded(settings, true);
  EXPECT_TRUE(log.contains("[Notch] set_notch_expanded called with expanded=true"));
  EXPECT_TRUE(log.contains("[Notch] set_notch_expanded ignored: stored window style is 'floating', not 'notch'"));
}

TEST_F(WindowTest, RepositioningTheNotchWindowCentresItAtTheTop) {
  struct Case {
    platform::Monitor monitor;
    platform::PhysicalPosition expected;
    platform::PhysicalSize size;
  };
  const Case cases[] = {
      {display(), {758, 0}, {404, 58}},
      // Logical and physical measured alike: centred at scale 2 too.
      {platform::SimShell::monitor({0, 0}, {3840, 2160}, 2.0), {1516, 0}, {808, 116}},
  };
  for (const auto& c : cases) {
    shell.set_monitors({c.monitor});
    ASSERT_TRUE(reposition_notch_window(shell));
    EXPECT_EQ(w("main").position, c.expected);
    EXPECT_EQ(w("main").size, c.size);
  }
  shell.set_monitors({display()}, std::nullopt);
  EXPECT_EQ(reposition_notch_window(shell).error().message, "No monitor found");
}

TEST_F(WindowTest, PaintReportsAreStoredAsTheRulesSay) {
  set_notch_paint_inset(-50, -3);
  EXPECT_EQ(bar_slots().notch_paint_inset.get()->inset, -20);
  EXPECT_EQ(bar_slots().notch_paint_inset.get()->extra_height, 0);
  set_notch_paint_inset(std::nan(""), std::nan(""));
  EXPECT_EQ(bar_slots().notch_paint_inset.get()->inset, -20);
  set_notch_pill(4, 30, 0);
  EXPECT_FALSE(bar_slots().notch_pill.get().present);
  set_notch_pill(4, 30, 120);
  EXPECT_TRUE(bar_slots().notch_pill.get().present);
  set_dictation_paint(10, 0, 5, 8);
  EXPECT_FALSE(bar_slots().dictation_paint.get().present);
  EXPECT_EQ(bar_slots().dictation_paint.get().left, 10);
  set_dictation_paint(0, 0, 5, 8);
  EXPECT_TRUE(bar_slots().dictation_paint.get().present);
}

TEST_F(WindowTest, TheNotchCanTakeTheFocusWhileItsNotesAreOpen) {
  ASSERT_TRUE(set_notch_focusable(shell, false));
  EXPECT_FALSE(w("main").focusable);
  shell.fail_next("focus", "refused");
  ASSERT_TRUE(set_notch_focusable(shell, true)) << "a focus that cannot be given is dropped";
  EXPECT_TRUE(w("main").focusable);
  ql::test::RealApp bare;
  EXPECT_EQ(set_notch_focusable(bare.shell, true).error().message, "Main window not found");
}

// A painted bar 300 x 40 in a 324 x 64 window at (1000, 500), the pointer
// 20 logical pixels below the window's top edge.
TEST_F(WindowTest, ThePointerIsOverThePaintedBarOnly) {
  shell.add_window("main", {.position = {1000, 500}, .size = {324, 64}});
  const auto at = [&](int dx, int dy) {
    shell.set_cursor_position(platform::PhysicalPosition{1000 + dx, 500 + dy});
    return floating_bar_hit_test(shell, "main");
  };
  using K = HitTest::Kind;
  bar_slots().floating_bar_paint.set(BarSize{300, 40});
  EXPECT_EQ(at(5, 20).kind, K::Outside);
  EXPECT_EQ(at(12, 20), (HitTest{K::Inside, 12, 20}));
  EXPECT_EQ(at(312, 52).kind, K::Inside);
  EXPECT_EQ(at(313, 20).kind, K::Outside);
  EXPECT_EQ(at(-1, 20).kind, K::Outside);
  // No painted size reported: all but the 12-pixel band at the left and top.
  bar_slots().floating_bar_paint.set(std::nullopt);
  EXPECT_EQ(at(11, 30).kind, K::Outside);
  EXPECT_EQ(at(324, 64).kind, K::Inside);
  // The notch test knows no notch: undecided over the window.
  shell.set_cursor_position(platform::PhysicalPosition{1100, 530});
  EXPECT_EQ(notch_hit_test(shell, "main"), (HitTest{}));
  shell.set_cursor_position(platform::PhysicalPosition{10, 10});
  EXPECT_EQ(notch_hit_test(shell, "main").kind, K::Outside);
  // Whatever cannot be read leaves the answer open.
  shell.set_cursor_position(std::nullopt);
  EXPECT_EQ(floating_bar_hit_test(shell, "main"), (HitTest{}));
}

}  // namespace
}  // namespace ql::window::test
