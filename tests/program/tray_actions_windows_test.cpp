// The tray's actions in the program itself, on a private desktop with a
// tray, in menu-bar mode: the bar stays hidden at the start, and each tray
// item brings up the window it names -- the dictation bar (and, chosen
// again, takes it away), the dashboard at its recordings list, and the bar
// for a recording asked for from the tray, which the bar's page answers by
// showing the bar once more. The dashboard is saved as PNG for a person to
// look at.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "windowed_program.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// A point in the dashboard's sidebar right of the row labels: the chosen
// row ("Home" or "Recent") is filled there, the other is not.
constexpr unsigned kSidebarFillX = 200;
constexpr unsigned kHomeRowY = 96;
constexpr unsigned kRecentRowY = 128;

bool is_dictation_bar(const test::ScreenWindow& w) { return w.width == 340 && w.height == 150; }

bool any_mapped(test::XDesktop& x, bool (*wanted)(const test::ScreenWindow&)) {
  for (const auto& w : x.program_windows())
    if (wanted(w)) return true;
  return false;
}

std::size_t count_of(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
  return n;
}

TEST_F(ProgramWindowsTest, InMenuBarModeTheTrayItemsBringUpTheirWindows) {
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  // The log is where the window layer says what it showed.
  const auto log = finish_onboarding_keeping_the_log({{"menu_bar_mode", true}});
  test::ProgramProcess program({"--minimized"}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "the program's tray icon never registered\n" << joined(program.lines());
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());

  // Menu-bar mode: the recorder lives in the tray, its bar is not shown.
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(any_mapped(x, is_bar_window)) << "the bar shows in menu-bar mode";

  // "Dictation Bar" toggles the dictation bar.
  ASSERT_TRUE(choose_tray_item(desktop, *item, "Dictation Bar"));
  EXPECT_TRUE(x.wait_for_window(is_dictation_bar, 120s)) << "the dictation bar did not come up\n"
                                                         << joined(program.lines());
  ASSERT_TRUE(choose_tray_item(desktop, *item, "Dictation Bar"));
  EXPECT_TRUE(poll_until(60s, [&] { return !any_mapped(x, is_dictation_bar); }))
      << "choosing the dictation bar again did not take it away";

  // "Recent Recordings": the dashboard, made now, at its recordings list.
  ASSERT_TRUE(choose_tray_item(desktop, *item, "Recent Recordings"));
  auto dashboard = x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s);
  ASSERT_TRUE(dashboard) << "the tray's Recent Recordings did not open the dashboard\n" << joined(program.lines());
  EXPECT_TRUE(poll_until(60s, [&] {
    x.raise(*dashboard);
    return screenshot(x, *dashboard).differing >= 50;
  })) << "the dashboard shows only its background";
  const test::ScreenImage shot = settled(x, *dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("tray-recent-recordings.png")));
  EXPECT_FALSE(shot.at(kSidebarFillX, kRecentRowY) == shot.at(kSidebarFillX, kHomeRowY))
      << "the dashboard did not open at its recordings";
  EXPECT_FALSE(any_mapped(x, is_bar_window)) << "opening the dashboard showed the bar";

  // "Start Recording": the tray shows the bar, and the bar's page, told to
  // record, shows it once more before it starts.
  ASSERT_TRUE(choose_tray_item(desktop, *item, "Start Recording"));
  EXPECT_TRUE(x.wait_for_window(is_bar_window, 120s)) << "Start Recording did not show the bar\n"
                                                        << joined(program.lines());
  const std::string shown = "[Window] Main window shown (focus=true)";
  EXPECT_TRUE(poll_until(60s, [&] { return count_of(read_file(log).value_or(""), shown) >= 2; }))
      << read_file(log).value_or("(no log at " + log.string() + ")");
  EXPECT_EQ(count_of(read_file(log).value_or(""), "[Tray] Failed to"), 0u);

  expect_clean_exit(program);
}

}  // namespace
}  // namespace ql::program
