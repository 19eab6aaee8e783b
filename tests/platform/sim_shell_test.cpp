/*
 * Runs the simulated shell through window operations, monitor layouts, refused values, injected
 * failures, close requests and command replies, with no display needed. Each test builds its own
 * SimShell, so no windows, handlers or recorded operations pass from one test to another. Windows
 * are addressed by label and have to be added first. Handlers are set before the call that
 * triggers them and have done their work when that call returns, so the tests check state, events
 * and the operations list right after it, without waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "platform/page_window.hpp"
#include "platform/sim/sim_shell.hpp"

namespace ql::platform {
namespace {

TEST(SimShell, WindowOperationsAreAppliedAndRecorded) {
  SimShell shell;
  shell.add_window("main");
  ASSERT_TRUE(shell.show("main"));
  ASSERT_TRUE(shell.set_focus("main"));
  ASSERT_TRUE(shell.set_position("main", PhysicalPosition{10, 20}));
  ASSERT_TRUE(shell.set_size("main", LogicalSize{400, 300}));
  ASSERT_TRUE(shell.minimize("main"));
  EXPECT_TRUE(shell.is_minimized("main").value());
  ASSERT_TRUE(shell.unminimize("main"));
  EXPECT_TRUE(shell.is_visible("main").value());
  // Set in logical units and read back in physical ones: the numbers agree because the shell
  // starts out at scale 1.
  EXPECT_EQ(shell.outer_position("main").value(), (PhysicalPosition{10, 20}));
  EXPECT_EQ(shell.inner_size("main").value(), (PhysicalSize{400, 300}));
  EXPECT_FALSE(shell.show("nowhere"));
  // The whole list is compared, so it also shows that adding a window, the queries and the refused
  // show of "nowhere" leave no entry.
  EXPECT_EQ(shell.operations(), (std::vector<std::string>{"show main", "focus main", "position main 10 20",
                                                         "size main 400 300", "minimize main", "unminimize main"}));
}

// Two displays side by side: a 1920-wide one at scale 1 and a 2880-wide
// one at scale 1.5 to its right. A window's scale, and so how its logical
// sizes and positions come out in physical pixels, is that of the display
// it overlaps most (the nearest when it overlaps none).
TEST(SimShell, LogicalUnitsFollowTheMonitorTheWindowIsOn) {
  SimShell shell;
  const Monitor left = SimShell::monitor({0, 0}, {1920, 1080}, 1.0, PhysicalRect{0, 0, 1920, 1040}, "left");
  const Monitor right = SimShell::monitor({1920, 0}, {2880, 1620}, 1.5, std::nullopt, "right");
  // The index counts from 0, so the right-hand display is the primary one.
  shell.set_monitors({left, right}, 1);
  struct Case {
    PhysicalPosition at;
    WindowSize size;
    WindowPosition move_to;
    const char* monitor;
    PhysicalSize physical_size;
    PhysicalPosition physical_position;
  };
  // At scale 1.5 the logical 300x40 becomes 450x60 and 1400,20 becomes 2100,30. In the third case
  // the 600-wide window at 1800 has 120 pixels on the left display and 480 on the right, and
  // 1300.5 * 1.5 = 1950.75 rounds to 1951. In the last, 10.4 rounds to 10 and 10.5 to 11. Physical
  // values are taken as they are, whatever the scale.
  const Case cases[] = {
      {{100, 100}, LogicalSize{300, 40}, LogicalPosition{10, 20}, "left", {300, 40}, {10, 20}},
      {{2000, 100}, LogicalSize{300, 40}, LogicalPosition{1400, 20}, "right", {450, 60}, {2100, 30}},
      // Mostly on the right-hand display.
      {{1800, 0}, PhysicalSize{600, 100}, LogicalPosition{1300.5, 0}, "right", {600, 100}, {1951, 0}},
      // Off every display: the nearest one, below the left display.
      {{500, 5000}, LogicalSize{10.4, 10.5}, PhysicalPosition{-7, 3}, "left", {10, 11}, {-7, 3}},
  };
  for (const auto& c : cases) {
    // Adding "w" again puts it at this case's position and 10x10, so no case depends on where the
    // one before left the window.
    shell.add_window("w", {.position = c.at, .size = {10, 10}});
    ASSERT_TRUE(shell.set_size("w", c.size)) << c.monitor;
    // Asked after the resize, because the size can decide the display: at 1800 the 10-wide window
    // of the third case is still wholly on the left one.
    EXPECT_EQ(shell.current_monitor("w").value()->name, c.monitor);
    EXPECT_EQ(shell.inner_size("w").value(), c.physical_size) << c.monitor;
    // A logical position is scaled by the display the window is on before the move. In the second
    // case 1400 counts as 2100 because the window stands at 2000, on the right.
    ASSERT_TRUE(shell.set_position("w", c.move_to));
    EXPECT_EQ(shell.outer_position("w").value(), c.physical_position) << c.monitor;
  }
  // Which display is primary does not depend on the window: "w" ends on the left one.
  EXPECT_EQ(shell.primary_monitor("w").value()->name, "right");
  EXPECT_EQ(shell.available_monitors("w").value().size(), 2u);
  EXPECT_EQ(to_logical(PhysicalSize{450, 60}, 1.5), (LogicalSize{300, 40}));
}

TEST(SimShell, SizesThatAreNotFinitePositiveAreRefused) {
  SimShell shell;
  shell.add_window("main", {.size = {350, 60}});
  const double inf = std::numeric_limits<double>::infinity();
  // The last size is positive, but 0.2 rounds to 0 physical pixels at scale 1, so the check has to
  // hold for the rounded size too.
  for (WindowSize bad : {WindowSize{LogicalSize{0, 60}}, WindowSize{LogicalSize{350, -1}},
                         WindowSize{LogicalSize{std::nan(""), 60}}, WindowSize{LogicalSize{inf, 60}},
                         WindowSize{PhysicalSize{0, 0}}, WindowSize{LogicalSize{0.2, 60}}}) {
    auto r = shell.set_size("main", bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("invalid window size")) << r.error().message;
  }
  EXPECT_FALSE(shell.set_position("main", LogicalPosition{std::nan(""), 0}));
  // None of the refused calls may leave a part of its value behind: the size is still the one the
  // window was added with.
  EXPECT_EQ(shell.inner_size("main").value(), (PhysicalSize{350, 60}));
  // Huge logical values are held inside the range of int, not wrapped.
  ASSERT_TRUE(shell.set_position("main", LogicalPosition{1e300, -1e300}));
  // Converting a double outside the range of int is undefined in C++, so the value has to be
  // limited before the conversion.
  EXPECT_EQ(shell.outer_position("main").value(), (PhysicalPosition{INT_MAX, INT_MIN}));
}

TEST(SimShell, AskedForFailuresHitTheNextCallOnly) {
  SimShell shell;
  shell.add_window("a");
  shell.add_window("b");
  // The failure waits for window "b": the call for "a" neither fails nor uses it up, the first
  // call for "b" takes it, and the second works again.
  shell.fail_next("set_content_protected", "refused", "b");
  EXPECT_TRUE(shell.set_content_protected("a", true));
  EXPECT_EQ(shell.set_content_protected("b", true).error().message, "refused");
  EXPECT_TRUE(shell.set_content_protected("b", true));
  // With no displays the queries still succeed. They hold an empty optional instead of an error,
  // and the scale falls back to 1.
  shell.set_monitors({}, std::nullopt);
  EXPECT_EQ(shell.primary_monitor("a").value(), std::nullopt);
  EXPECT_EQ(shell.current_monitor("a").value(), std::nullopt);
  EXPECT_EQ(shell.scale_factor("a").value(), 1.0);
}

TEST(SimShell, CloseRequestCanBePreventedByAHandler) {
  SimShell shell;
  shell.add_window("main");
  shell.add_window("settings");
  shell.set_window_event_handler([&](const WindowEvent& e) {
    // Destroyed events come to the same handler, so the kind is checked before the close handle is
    // used.
    if (e.kind == WindowEventKind::CloseRequested && e.label == "main") {
      e.close->prevent_close();
      (void)shell.hide("main");
    }
  });
  // The result says whether the window closed. False means that it is still there, here hidden by
  // the handler.
  EXPECT_FALSE(shell.request_close("main"));
  EXPECT_TRUE(shell.has_window("main"));
  EXPECT_FALSE(shell.is_visible("main").value());
  EXPECT_TRUE(shell.request_close("settings"));
  EXPECT_FALSE(shell.has_window("settings"));
}

// A close request goes to the program's handler first. If that does not prevent it, a loaded page
// that listens is told and the window stays; otherwise the window closes at once.
TEST(SimShell, APageListeningToItsCloseRequestIsToldAndClosesTheWindowItself) {
  SimShell shell;
  shell.add_window("dashboard", {.visible = true});
  shell.add_window("screen-recording", {.visible = true});
  std::vector<std::string> seen;
  // As the program's handler does: the dashboard only hides, whatever its page listens to.
  shell.set_window_event_handler([&](const WindowEvent& e) {
    // Whatever is not Destroyed is noted as a close, so an unexpected event of another kind would
    // show up in the comparison below.
    seen.push_back(e.label + (e.kind == WindowEventKind::Destroyed ? " destroyed" : " close"));
    if (e.kind == WindowEventKind::CloseRequested && e.label == "dashboard") {
      e.close->prevent_close();
      (void)shell.hide("dashboard");
    }
  });
  for (const char* label : {"dashboard", "screen-recording"}) shell.set_page_listens(label, kPageCloseRequestedEvent, true);
  const auto told = [&](const std::string& label) {
    // Kept in a local so that begin and end belong to the same list, even if each call returns a
    // new one.
    auto ops = shell.operations();
    return std::count(ops.begin(), ops.end(), "page_close_request " + label);
  };

  EXPECT_FALSE(shell.request_close("dashboard"));
  // This page listens as well, but the handler has already prevented the close, so it is not told.
  EXPECT_EQ(told("dashboard"), 0);
  EXPECT_FALSE(shell.is_visible("dashboard").value());

  // Told, the page keeps its window until it closes it, through the same
  // operation its script uses; a second request only tells it again.
  EXPECT_FALSE(shell.request_close("screen-recording"));
  EXPECT_FALSE(shell.request_close("screen-recording"));
  EXPECT_EQ(told("screen-recording"), 2);
  EXPECT_TRUE(shell.has_window("screen-recording"));
  // Grants whatever it is asked, so that permissions play no part in the outcome.
  const PageAccess access = [](std::string_view, std::string_view) -> Result<void> { return {}; };
  auto destroy = page_window_operation(shell, "screen-recording", "destroy", {{"op", "destroy"}}, access);
  ASSERT_TRUE(destroy);
  // The operation hands back a step to run once its reply is out. No reply is sent here, so the
  // test runs that step itself.
  destroy->after_reply();
  EXPECT_FALSE(shell.has_window("screen-recording"));
  // Destroying raises no further close request. One would go back to the listening page, which
  // could then never get its window closed.
  EXPECT_EQ(seen, (std::vector<std::string>{"dashboard close", "screen-recording close", "screen-recording close",
                                            "screen-recording destroyed"}));

  // A page that stopped listening, or one still loading, does not answer: the window closes at once.
  shell.add_window("setup");
  shell.set_page_listens("setup", kPageCloseRequestedEvent, true);
  shell.set_page_loading("setup", true);
  EXPECT_TRUE(shell.request_close("setup"));
  shell.add_window("setup");
  // Switched on and then off, to test a page that stopped listening and not one that never did.
  shell.set_page_listens("setup", kPageCloseRequestedEvent, true);
  shell.set_page_listens("setup", kPageCloseRequestedEvent, false);
  EXPECT_TRUE(shell.request_close("setup"));
  EXPECT_EQ(told("setup"), 0);
}

TEST(SimShell, InvocationGetsExactlyOneReplyAndExitIsRecorded) {
  SimShell shell;
  shell.set_command_handler([](Invocation inv) {
    inv.reply.resolve("\"" + inv.command + "\"");
    inv.reply.reject("second reply is ignored");
  });
  // The handler has run by the time invoke returns, so try_recv finds the reply without waiting.
  auto rx = shell.invoke("ping", nlohmann::json::object());
  auto reply = rx.try_recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (Reply{true, "\"ping\""}));

  shell.set_command_handler([](Invocation) {});  // drops the reply handle
  // The handle goes away with the Invocation when the handler returns, and the caller gets
  // Disconnected instead of waiting for a reply that cannot come.
  EXPECT_EQ(shell.invoke("lost", nullptr).try_recv().error(), RecvError::Disconnected);

  // Both calls are only counted or noted, so the test program runs on, and the restart leaves the
  // exit code as it was.
  shell.exit(0);
  shell.restart();
  EXPECT_EQ(shell.exit_code(), 0);
  EXPECT_EQ(shell.restart_count(), 1);
}

}  // namespace
}  // namespace ql::platform
