// The shared placement and layout operations on the simulated shell.

#include "window/placement.hpp"

#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;

// With a 1920 wide monitor, a 420 wide plate and a right margin of 24, x is 1920 - 420 - 24 =
// 1476. A margin that would push the plate past the left or top edge is cut off there: at a width
// of 2000 the sum gives -104 and x becomes 0, and a top of -9 becomes 0.
TEST_F(WindowTest, TopRightUsesTheWholeMonitorAndKeepsTheWindowOnIt) {
  struct Case {
    PhysicalSize window;
    int top, right;
    PhysicalPosition expected;
  };
  const Case cases[] = {
      {{420, 86}, 24, 24, {1920 - 420 - 24, 24}},
      {{420, 86}, 0, 24, {1476, 0}},          // top 0 keeps the monitor's top edge
      {{420, 86}, -9, 24, {1476, 0}},
      {{2000, 86}, 24, 24, {0, 24}},          // wider than the monitor: its left edge
  };
  for (const auto& c : cases) {
    shell.add_window("plate", {.size = c.window});
    ASSERT_TRUE(place_window_top_right(shell, "plate", c.top, c.right));
    EXPECT_EQ(w("plate").position, c.expected) << c.window.width << " " << c.top;
  }
  // A monitor is attached but none is primary. The call still reports success, so a caller can't
  // tell from the result that nothing was moved.
  shell.set_monitors({display()}, std::nullopt);
  shell.add_window("plate", {.position = {7, 7}, .size = {420, 86}});
  ASSERT_TRUE(place_window_top_right(shell, "plate", 24, 24));
  EXPECT_EQ(w("plate").position, (PhysicalPosition{7, 7})) << "no primary monitor: unmoved";
}

TEST_F(WindowTest, BottomCentreScalesItsMarginButNeverBelowOne) {
  struct Case {
    double scale;
    PhysicalPosition expected;
  };
  // A 340 x 150 window on a 1920 x 1040 work area, margin 4 logical.
  const Case cases[] = {{1.0, {790, 1040 - 4 - 150}}, {1.5, {790, 1040 - 6 - 150}}, {0.8, {790, 1040 - 4 - 150}}};
  // The window size is already physical, so x stays (1920 - 340) / 2 = 790 at every scale and just
  // the margin changes: 4 * 1.5 = 6, while 4 * 0.8 = 3.2 is raised back to 4.
  for (const auto& c : cases) {
    shell.set_monitors({display(c.scale)});
    shell.add_window("dictation", {.size = {340, 150}});
    ASSERT_TRUE(place_window_bottom_center(shell, "dictation", 4));
    EXPECT_EQ(w("dictation").position, c.expected) << c.scale;
  }
  // Taller than the work area: held at its top.
  shell.add_window("dictation", {.size = {340, 2000}});
  // 1040 - 4 - 2000 would be -964, which would put the top of the bar out of reach.
  ASSERT_TRUE(place_window_bottom_center(shell, "dictation", 4));
  EXPECT_EQ(w("dictation").position.y, 0);
}

TEST_F(WindowTest, CornersOfTheWorkArea) {
  struct Case {
    const char* corner;
    int margin;
    PhysicalPosition expected;
  };
  // For a 200 x 200 window in the 1920 x 1040 work area the far corner is 1720, 840. A corner name
  // the function doesn't know, here "center", lands at the bottom left. A margin of -5 is stopped
  // at the left and top edges but not at the right and bottom, where the window overhangs by 5
  // pixels.
  const Case cases[] = {
      {"bottom-right", 0, {1720, 840}}, {"top-right", 0, {1720, 0}},  {"top-left", 10, {10, 10}},
      {"bottom-left", 10, {10, 830}},   {"center", 0, {0, 840}},      {"top-left", -5, {0, 0}},
      {"bottom-right", -5, {1725, 845}},
  };
  for (const auto& c : cases) {
    shell.add_window("camera-preview", {.size = {200, 200}});
    ASSERT_TRUE(place_window_in_corner(shell, "camera-preview", c.corner, c.margin));
    EXPECT_EQ(w("camera-preview").position, c.expected) << c.corner << " " << c.margin;
  }
}

TEST_F(WindowTest, TheRecordingPageFitsTheTopRightOfTheWorkArea) {
  shell.set_monitors({platform::SimShell::monitor({0, 0}, {1280, 720})});
  shell.add_window("dashboard", {.visible = true, .size = {940, 780}});
  ASSERT_TRUE(fit_recording_page(shell, "dashboard"));
  auto page = w("dashboard");
  EXPECT_EQ(page.min_size, (PhysicalSize{420, 520}));
  // The page asks for less height than the dashboard had: 720 less a margin of 24 above and below
  // leaves 672.
  EXPECT_EQ(page.size, (PhysicalSize{520, 672}));
  EXPECT_EQ(page.position, (PhysicalPosition{1280 - 520 - 24, 24}));

  // At scale 2 the margin is 48 physical pixels.
  shell.set_monitors({platform::SimShell::monitor({0, 0}, {2560, 1440}, 2.0)});
  // Sizes double along with the margin: the width is 520 * 2 = 1040 and the height 1440 - 2 * 48 =
  // 1344.
  ASSERT_TRUE(fit_recording_page(shell, "dashboard"));
  // The variable holds a copy of the window's state, so it has to be read again after the second
  // fit.
  page = w("dashboard");
  EXPECT_EQ(page.size, (PhysicalSize{1040, 1344}));
  EXPECT_EQ(page.position, (PhysicalPosition{2560 - 1040 - 48, 48}));

  // Without a monitor there is nothing to measure against, so this is an error, unlike the
  // top-right placement, which succeeds and leaves the window alone.
  shell.set_monitors({}, std::nullopt);
  EXPECT_EQ(fit_recording_page(shell, "dashboard").error().message, "No monitor available for the recording page");
}

TEST_F(WindowTest, ALayoutIsPutBackWhereItStillFits) {
  shell.add_window("dashboard", {.size = {940, 780}});
  // The fields are x, y, width, height, maximized and fullscreen, in that order.
  const WindowLayout on_screen{100, 50, 1000, 700, false, false};
  ASSERT_TRUE(apply_window_layout(shell, "dashboard", on_screen));
  EXPECT_EQ(w("dashboard").position, (PhysicalPosition{100, 50}));
  EXPECT_EQ(w("dashboard").size, (PhysicalSize{1000, 700}));
  EXPECT_EQ(capture_window_layout(shell, "dashboard").value(), on_screen);

  // On a monitor no longer attached: centred.
  ASSERT_TRUE(apply_window_layout(shell, "dashboard", WindowLayout{3000, 50, 1000, 700, true, false}));
  // Centring uses the work area, not the full display: (1920 - 1000) / 2 = 460 and (1040 - 700) /
  // 2 = 170. The stored size and the maximized flag are still applied.
  EXPECT_EQ(w("dashboard").position, (PhysicalPosition{460, 170}));
  EXPECT_TRUE(w("dashboard").maximized);
  // An unreadable monitor list: the stored position.
  shell.fail_next("available_monitors", "no list");
  ASSERT_TRUE(apply_window_layout(shell, "dashboard", WindowLayout{3000, 50, 1000, 700, false, true}));
  EXPECT_EQ(w("dashboard").position, (PhysicalPosition{3000, 50}));
  EXPECT_TRUE(w("dashboard").fullscreen);
  // None: the default dashboard layout.
  ASSERT_TRUE(apply_window_layout(shell, "dashboard", std::nullopt));
  EXPECT_EQ(w("dashboard").size, (PhysicalSize{940, 780}));
  EXPECT_EQ(w("dashboard").min_size, (PhysicalSize{700, 500}));
}

TEST(Placement, ARestorableLayoutIsOneTheUserLeftAlone) {
  const WindowLayout previous{10, 10, 940, 780, false, false};
  const WindowLayout compact{1000, 24, 520, 672, false, false};
  // The state ties a recording to the layout from before it and the compact one the page was
  // given. The current layout is compared with the compact one to tell whether the user has
  // touched the window.
  RecordingPageLayoutState state{"rec-1", previous, compact};
  auto narrower = compact;
  EXPECT_TRUE(std::holds_alternative<NotApplicable>(take_restorable_layout(std::nullopt, "rec-1", compact)));
  EXPECT_TRUE(std::holds_alternative<NotApplicable>(take_restorable_layout(state, "rec-2", compact)));
  narrower.width = compact.width - 3;
  EXPECT_TRUE(std::holds_alternative<ChangedByUser>(take_restorable_layout(state, "rec-1", narrower)));
  narrower.width = compact.width - 2;
  // Two pixels of difference still count as untouched, three do not. A missing recording id
  // matches the stored state, whereas a different id does not.
  EXPECT_EQ(std::get<std::optional<WindowLayout>>(take_restorable_layout(state, std::nullopt, narrower)), previous);
  auto maximized = compact;
  maximized.maximized = true;
  EXPECT_TRUE(std::holds_alternative<ChangedByUser>(take_restorable_layout(state, "rec-1", maximized)));
  state.previous_layout.reset();
  // A current layout that is unknown counts as unchanged. The answer is then an empty layout,
  // which is distinct from NotApplicable: passed to apply_window_layout it means the default
  // dashboard layout.
  EXPECT_EQ(std::get<std::optional<WindowLayout>>(take_restorable_layout(state, "rec-1", std::nullopt)),
            std::nullopt);
}

}  // namespace
}  // namespace ql::window::test
