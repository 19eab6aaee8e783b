// The recording bar's geometry: where the floating bar goes, what size a
// restore gives it, the commands that size the calling window, the style
// that is always "floating", and the debug state.

#include "window/main_bar.hpp"
#include "window/notch.hpp"

#include <cmath>
#include <limits>

#include "platform/app_settings.hpp"
#include "support/log_capture.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

// The floating bar against its work area, as (work area, scale, painted
// size or none, window size) -> window position in physical pixels.
TEST_F(WindowTest, TheFloatingBarSitsAtTheRightEdgeCentredVertically) {
  struct Case {
    const char* name;
    platform::Monitor monitor;
    std::optional<BarSize> paint;
    platform::PhysicalSize window;
    platform::PhysicalPosition expected;
  };
  const Case cases[] = {
      {"painted 300 x 40 at scale 1", display(), BarSize{300, 40}, {324, 64}, {1576, 488}},
      {"no report: the window less its margins", display(), std::nullopt, {350, 60}, {1550, 490}},
      {"scale 2, work area offset by a left panel",
       platform::SimShell::monitor({0, 0}, {3840, 2160}, 2.0, platform::PhysicalRect{96, 0, 3744, 2080}),
       BarSize{300, 40}, {648, 128}, {3840 - 64 - 600 - 24, 1040 - 40 - 24}},
      {"a work area smaller than the bar holds it at its left and top",
       platform::SimShell::monitor({0, 0}, {200, 50}), BarSize{300, 40}, {324, 64}, {0, 0}},
  };
  for (const auto& c : cases) {
    reset_bar_slots();
    shell.set_monitors({c.monitor});
    if (c.paint) bar_slots().floating_bar_paint.set(*c.paint);
    shell.add_window("main", {.size = c.window});
    ASSERT_TRUE(position_floating_bar(shell, "main")) << c.name;
    EXPECT_EQ(w("main").position, c.expected) << c.name;
  }
}

TEST_F(WindowTest, WithoutAPrimaryMonitorTheBarGoesTopRightOrStays) {
  shell.add_window("main", {.position = {5, 5}, .size = {324, 64}});
  shell.set_monitors({display()}, std::nullopt);
  ASSERT_TRUE(position_floating_bar(shell, "main"));
  EXPECT_EQ(w("main").position, (platform::PhysicalPosition{5, 5}));
}

TEST_F(WindowTest, RestoringTheFloatingBarPicksItsSize) {
  struct Case {
    std::optional<BarSize> window, paint;
    platform::PhysicalSize expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {350, 60}},
      {std::nullopt, BarSize{300, 40}, {324, 64}},
      {BarSize{360, 72}, BarSize{300, 40}, {360, 72}},
  };
  for (const auto& c : cases) {
    reset_bar_slots();
    if (c.window) bar_slots().floating_bar_window.set(*c.window);
    if (c.paint) bar_slots().floating_bar_paint.set(*c.paint);
    ASSERT_TRUE(restore_floating_bar(shell));
    EXPECT_EQ(w("main").size, c.expected);
  }
  // The next painted size places the bar once; a second one does not.
  shell.add_window("main", {.position = {0, 0}, .size = {324, 64}});
  set_floating_bar_paint(shell, "main", 300, 40);
  EXPECT_EQ(w("main").position, (platform::PhysicalPosition{1576, 488}));
  ASSERT_TRUE(shell.set_position("main", platform::PhysicalPosition{3, 3}));
  set_floating_bar_paint(shell, "main", 300, 40);
  EXPECT_EQ(w("main").position, (platform::PhysicalPosition{3, 3}));
}

// A page that keeps room left of its bar for the tooltips: the bar, not
// the window, stands 32 pixels from the work area's edge, and the pointer
// counts as over the bar where the bar is painted, not at the margin. An
// origin that is not a finite number of at least 0 is the margin.
TEST_F(WindowTest, WhereThePageSaysItPaintsTheBarPlacesItAndDecidesWhatThePointerIsOver) {
  shell.add_window("main", {.position = {0, 0}, .size = {188, 330}});
  bar_slots().floating_bar_needs_placement.store(true);
  set_floating_bar_paint(shell, "main", 44, 106, 132, 12);
  EXPECT_EQ(w("main").position, (platform::PhysicalPosition{1920 - 32 - 44 - 132, (1040 - 106) / 2 - 12}));
  const auto at = [&](int x, int y) {
    return floating_bar_hit_test(WindowPointer{1, {0, 0}, {188, 330}, {x, y}}).kind;
  };
  EXPECT_EQ(at(140, 40), HitTest::Kind::Inside);
  EXPECT_EQ(at(20, 40), HitTest::Kind::Outside) << "the tooltips' room, where the margin alone would have counted";
  EXPECT_EQ(at(131, 40), HitTest::Kind::Outside);

  for (const double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    set_floating_bar_paint(shell, "main", 44, 106, bad, bad);
    EXPECT_EQ(floating_bar_origin(), (BarOrigin{kFloatingBarMargin, kFloatingBarMargin})) << bad;
  }
  set_floating_bar_paint(shell, "main", 44, 106, 132);
  EXPECT_EQ(floating_bar_origin(), (BarOrigin{132, kFloatingBarMargin}));
}

TEST_F(WindowTest, PaintedSizesAreNeverNegative) {
  set_floating_bar_paint(shell, "main", -5, std::nan(""));
  EXPECT_EQ(bar_slots().floating_bar_paint.get(), (BarSize{0, 0}));
}

TEST_F(WindowTest, FrontEndSizesAreCheckedBeforeTheToolkitSeesThem) {
  ASSERT_TRUE(set_floating_bar_window(shell, "main", 300.5, 72));
  EXPECT_EQ(w("main").size, (platform::PhysicalSize{301, 72}));
  EXPECT_EQ(bar_slots().floating_bar_window.get(), (BarSize{300.5, 72}));
  // Larger than the display: held to it.
  ASSERT_TRUE(set_floating_bar_window(shell, "main", 5000, 72));
  EXPECT_EQ(w("main").size, (platform::PhysicalSize{1920, 72}));
  for (double bad : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto r = set_floating_bar_window(shell, "main", bad, 72);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().message.starts_with("Failed to resize bar window: invalid window size")) << r.error().message;
  }
  EXPECT_EQ(bar_slots().floating_bar_window.get(), (BarSize{1920, 72})) << "a refused size is not remembered";
  EXPECT_EQ(set_window_width(shell, "main", 0).error().message, "Failed to resize window: invalid window size 0x60");
  ASSERT_TRUE(set_window_width(shell, "main", 420));
  EXPECT_EQ(w("main").size, (platform::PhysicalSize{420, 60}));
}

TEST_F(WindowTest, AGrownBarMovesBackOntoItsMonitor) {
  struct Case {
    platform::PhysicalPosition at;
    std::uint32_t height;
    platform::PhysicalPosition expected;
  };
  const Case cases[] = {
      {{100, 100}, 96, {100, 100}},
      {{100, 1000}, 200, {100, 880}},    // ends at the bottom
      {{1800, 10}, 96, {1570, 10}},      // ends at the right edge
      {{100, 100}, 5000, {100, 0}},      // taller than the display: held to it, at its top
  };
  for (const auto& c : cases) {
    shell.add_window("main", {.position = c.at, .size = {350, 60}});
    ASSERT_TRUE(set_window_height(shell, "main", c.height));
    EXPECT_EQ(w("main").position, c.expected) << c.height;
  }
  shell.set_monitors({}, std::nullopt);
  EXPECT_EQ(set_window_height(shell, "main", 96).error().message, "No monitor found");
}

TEST_F(WindowTest, TheStyleIsAlwaysFloating) {
  ql::test::LogCapture log;
  auto store = platform::open_app_settings_file(app, "settings.json").value();
  store->set("window_style", "notch");
  EXPECT_EQ(get_window_style(settings), "floating");
  bar_slots().floating_bar_paint.set(BarSize{280, 36});
  ASSERT_TRUE(set_window_style(services, "notch"));
  EXPECT_EQ(store->get("window_style"), nlohmann::json("floating"));
  EXPECT_EQ(w("main").size, (platform::PhysicalSize{304, 60}));
  EXPECT_TRUE(log.contains("[Notch] Disabled notch mode, restored to floating bar"));
  EXPECT_TRUE(bar_slots().floating_bar_needs_placement.load());
}

TEST_F(WindowTest, StartUpPlacesMainAsTheFloatingBar) {
  ASSERT_TRUE(setup_window_positioning(services));
  // 350 x 64 as configured: painted 326 x 40.
  EXPECT_EQ(w("main").position, (platform::PhysicalPosition{1550, 488}));
  // The page's first report places it by what it paints (a vertical bar),
  // before it asks for the window that fits.
  set_floating_bar_paint(shell, "main", 72, 330);
  EXPECT_EQ(w("main").position, (platform::PhysicalPosition{1920 - 32 - 72 - 12, (1040 - 330) / 2 - 12}));
  ql::test::RealApp bare;
  EXPECT_EQ(setup_window_positioning(ql::test::window_services(bare.app)).error().message, "No window found");
}

TEST_F(WindowTest, TheDebugStateDescribesTheBarsThatExist) {
  shell.add_window("main", {.visible = true, .position = {12, -3}, .size = {350, 60}});
  EXPECT_EQ(get_window_debug_state(shell)->dump(),
            R"({"main":{"visible":true,"x":12,"y":-3,"width":350,"height":60,"scaleFactor":1.0},"dictation":null})");
  shell.fail_next("outer_position", "gone");
  EXPECT_EQ(get_window_debug_state(shell).error().message, "gone");
}

}  // namespace
}  // namespace ql::window::test
