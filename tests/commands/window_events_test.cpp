/*
 * Checks what a close request or a window event does to each kind of window, driven through the
 * shell of SurfaceTest. Long-lived windows are hidden and the request is logged, the others are
 * removed, and a destroyed setup window also calls the stopper registered in state.
 */
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

TEST_F(SurfaceTest, CloseOnLongLivedWindowsHidesThem) {
  for (const std::string label : {"main", "dashboard", "dictation"}) {
    ASSERT_TRUE(shell.show(label));
    const auto line = "[Window] Close requested for '" + label + "', hiding instead";
    // The line may be in the log already, so the check below is for one more, not for a total.
    int before = count_logged(line);
    EXPECT_FALSE(shell.request_close(label)) << label;
    EXPECT_TRUE(shell.has_window(label));
    EXPECT_FALSE(shell.is_visible(label).value());
    EXPECT_EQ(count_logged(line), before + 1);
    // Shown again, it is the same window.
    EXPECT_TRUE(shell.show(label));
  }
}

TEST_F(SurfaceTest, OtherWindowsCloseNormally) {
  for (const std::string label : {"setup", "transcript", "meeting-debug"}) {
    EXPECT_TRUE(shell.request_close(label)) << label;
    EXPECT_FALSE(shell.has_window(label));
  }
}

TEST_F(SurfaceTest, DestroyedSetupWindowStopsTheTranscriptionTest) {
  int stops = 0;
  // Without a registered stopper nothing happens.
  EXPECT_TRUE(shell.request_close("setup"));
  state.manage(std::make_shared<TestSessionStopper>(TestSessionStopper{[&] { ++stops; }}));
  // The close above removed the setup window, so it has to be added again before a second close
  // can destroy it.
  shell.add_window("setup");
  EXPECT_TRUE(shell.request_close("setup"));
  EXPECT_EQ(stops, 1);
  // Destroying another window does not.
  shell.send_window_event("transcript", platform::WindowEventKind::Destroyed);
  // The right window but another kind of event, so stops stays at 1.
  shell.send_window_event("setup", platform::WindowEventKind::Focused);
  EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace ql::commands::test
