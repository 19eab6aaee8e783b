#pragma once
// The start most windowed dashboard checks make: the program on the
// private desktop without its test bridge, the X connection that looks at
// it, and its dashboard once mapped at the size it opens at; with the
// clicks and keys a user gives that window, in its own coordinates.
//
//   WindowedDashboard dash(desktop);
//   ASSERT_TRUE(dash.open());
//   ASSERT_TRUE(dash.drawn());
//   dash.click(kSidebarTextX, kRecentY);
//   EXPECT_TRUE(dash.shows({"Customer call"}));
//   shot = dash.settled();
//
// shows() reads the page's text, which the program writes only when the
// check asked for it before the start (record_page_texts()).
//
// A check that opens the dashboard some other way (a tray item, a
// recording's start) calls started(), does that, then mapped().

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "page_text.hpp"
#include "windowed_program.hpp"

namespace ql::program {

struct WindowedDashboard {
  ::ql::test::ProgramProcess program;
  ::ql::test::XDesktop x;
  ::ql::test::ScreenWindow w{};
  // Where the program writes its pages' texts, when the check asked for them.
  std::filesystem::path texts = std::getenv("QL_TEST_PAGE_TEXT_DIR") ? std::getenv("QL_TEST_PAGE_TEXT_DIR") : "";

  explicit WindowedDashboard(::ql::test::DesktopSession& desktop, std::vector<std::string> args = {})
      : program(std::move(args), /*headless=*/false), x(desktop.display()) {}

  // The program said it is ready, and the X connection is up.
  ::testing::AssertionResult started() {
    if (auto ready = program_ready(program); !ready) return ready;
    if (!x.connected()) return ::testing::AssertionFailure() << "no connection to the private desktop";
    return ::testing::AssertionSuccess();
  }
  // The dashboard's window was mapped; `missing` says what that means when not.
  ::testing::AssertionResult mapped(const std::string& missing = "no dashboard window was mapped") {
    auto found = x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s);
    if (!found) return ::testing::AssertionFailure() << missing << "\n" << joined(program.lines());
    w = *found;
    return ::testing::AssertionSuccess();
  }
  // The start most checks make: the program ready, then its dashboard,
  // which it opens by itself.
  ::testing::AssertionResult open() {
    if (auto up = started(); !up) return up;
    return mapped();
  }

  // The page has drawn something of its own (its sidebar at the least).
  bool drawn(std::chrono::milliseconds timeout = 120s) {
    return poll_until(timeout, [&] {
      x.raise(w);
      return screenshot(x, w).differing >= 2000;
    });
  }

  // The screen's point at (wx, wy) of the window.
  std::pair<int, int> at(int wx, int wy) const { return {w.x + wx, w.y + wy}; }
  void click(int wx, int wy) {
    x.raise(w);
    x.click(w.x + wx, w.y + wy);
  }
  void key(const char* name) { press_key(x, name); }
  ::ql::test::ScreenImage grab() {
    x.raise(w);
    return x.grab(w);
  }
  // The page shows each of `shown` and none of `gone`, within what a user
  // would wait: what a step waits for before it looks at the window (then
  // settled(), for the picture to rest).
  ::testing::AssertionResult shows(std::initializer_list<std::string_view> shown,
                                   std::initializer_list<std::string_view> gone = {}) {
    return page_shows(texts, "dashboard", shown, gone);
  }
  ::ql::test::ScreenImage settled() { return program::settled(x, w); }
  ::ql::test::ScreenImage changed_from(const ::ql::test::ScreenImage& before) { return program::changed_from(x, w, before); }
  ::ql::test::ScreenImage expect_changed_from(const ::ql::test::ScreenImage& before) {
    return program::expect_changed_from(x, w, before);
  }
};

}  // namespace ql::program
