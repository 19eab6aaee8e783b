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
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
  // The box `name` the page draws, as it last wrote it: a toast's part only
  // while its toast is the one on screen, no other stacked over it.
  std::optional<PageBox> box(const std::string& name) const {
    std::optional<PageBox> found;
    int toasts = 0;
    for (const PageBox& drawn : page_boxes_in(page_text_of(texts, "dashboard"))) {
      toasts += drawn.name == "toast";
      if (drawn.name == name) found = drawn;
    }
    return name.starts_with("toast") && toasts != 1 ? std::nullopt : found;
  }
  // The page's input trace as the program has written it so far, a line an event.
  std::vector<std::string> input_lines() const {
    std::ifstream in(texts / "dashboard.input.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    return lines;
  }
  // Presses the page's box `name` where the page drew it once the picture
  // rests (the page may have scrolled for its player, a toast slid in) and
  // once it can act, as a user waits for a greyed button to light up; then
  // makes sure the page took the press on that box. A page busy on a loaded
  // machine takes a press a second or more after it was made, and a line
  // that came or went above the box meanwhile moves the box from under the
  // pointer: a user sees the press miss and presses again where the box is
  // now, and so does the check (three times at most).
  ::testing::AssertionResult press_box(const std::string& name) {
    // How long the box was drawn unable to act before it could: said, as a
    // missed press is, so that a check shows what its page made it wait for.
    std::optional<std::chrono::steady_clock::time_point> greyed;
    const auto ready = [&] {
      const std::optional<PageBox> drawn = box(name);
      if (drawn && drawn->disabled && !greyed) greyed = std::chrono::steady_clock::now();
      return drawn && !drawn->disabled;
    };
    const auto lost = [&](const std::string& what) {
      return ::testing::AssertionFailure() << name << what << "; the page said:\n"
                                           << page_text_of(texts, "dashboard") << "\nthe page's input:\n"
                                           << last_lines_of(texts / "dashboard.input.txt", 40);
    };
    std::string missed;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!poll_until(kShownWithin, ready)) return lost(box(name) ? " was drawn but never able to act" : " was never drawn alone");
      if (greyed) {
        std::cerr << "[press] " << name << " could not act for "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *greyed).count()
                  << " ms; the page said:\n" << page_text_of(texts, "dashboard") << "\n";
        greyed.reset();
      }
      (void)settled();
      // The page writes its boxes every half second, and on a busy machine
      // it may scroll for its player after the picture seemed to rest: a box
      // read in the same place a second apart is where the click goes.
      std::optional<PageBox> still;
      poll_until(15s, [&] {
        const std::optional<PageBox> before = box(name);
        if (!before) return false;
        std::this_thread::sleep_for(1200ms);
        return (still = box(name)) == before && !still->disabled;
      });
      if (!still || still->disabled) return lost(still ? " could no longer act" : " went");
      const std::string seen = page_text_of(texts, "dashboard");
      const std::size_t traced = input_lines().size();
      const int px = still->x + still->width / 2, py = still->y + still->height / 2;
      click(px, py);
      // A toast's button is no box of the page's own: the trace cannot name it.
      if (name.starts_with("toast")) return ::testing::AssertionSuccess();
      // Where the press went down: what it lands on then is what takes it (a
      // menu's trigger opens on it, and the menu's layer takes what follows).
      const std::string at = " page pointerdown " + std::to_string(px) + "," + std::to_string(py) + " ";
      std::string landed;
      const bool took = poll_until(kShownWithin, [&] {
        const std::vector<std::string> lines = input_lines();
        for (std::size_t i = traced; i < lines.size(); ++i)
          if (lines[i].find(at) != std::string::npos) {
            landed = lines[i];
            return true;
          }
        return false;
      });
      if (!took) return lost(" was pressed, but the page never took the press");
      if (landed.find("[box " + name + "]") != std::string::npos) return ::testing::AssertionSuccess();
      missed += "\n" + landed + "\nthe page where its box was read:\n" + seen;
      // Said as it happens: a check that passes after a missed press shows
      // why its page moved (the page's text where the box was read).
      std::cerr << "[press] " << name << " at " << px << "," << py << " landed elsewhere: " << landed
                << "\n[press] the page where its box was read:\n" << seen << "\n[press] the page now:\n"
                << page_text_of(texts, "dashboard") << "\n";
    }
    return ::testing::AssertionFailure() << name << " moved from under three presses:" << missed;
  }
  ::ql::test::ScreenImage settled() { return program::settled(x, w); }
  ::ql::test::ScreenImage changed_from(const ::ql::test::ScreenImage& before) { return program::changed_from(x, w, before); }
  ::ql::test::ScreenImage expect_changed_from(const ::ql::test::ScreenImage& before) {
    return program::expect_changed_from(x, w, before);
  }
};

}  // namespace ql::program
