// The settings in the program's own web view (WebKitGTK), on a private
// desktop with a tray, opened from where a user opens them: the tray's
// "Settings", Ctrl+, in the dashboard and the floating bar's settings
// button; the Integrations tab chosen from the settings' own sidebar. Each
// view is saved as PNG at the window's real size for a person to look at.
//
// What a step opened is told by the picture: the General tab's switches
// and the Integrations tab's buttons are drawn in the brand colour, which
// the dashboard's home shows almost nowhere.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "windowed_program.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// The settings' sidebar row of the Integrations tab, in window coordinates.
constexpr int kNavTextX = 80;
// Where the dashboard's content begins, right of its sidebar.
constexpr unsigned kContentLeft = 240;
constexpr int kIntegrationsY = 243;
// The vertical bar's badge, its "Expand" button (shown while hovered) and,
// once expanded, its settings button, from the bar window's top.
constexpr int kBarBadgeY = 32;
constexpr int kBarExpandY = 132;
constexpr int kBarSettingsY = 210;

TEST_F(ProgramWindowsTest, TheSettingsOpenFromTheTrayCtrlCommaAndTheBarInTheProgramsWebView) {
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}}, {"auto_launch_default_applied_v1", true}});
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "the program's tray icon never registered\n" << joined(program.lines());
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());

  // The tray's "Settings": the dashboard opens on the General tab.
  ASSERT_TRUE(desktop.click_tray_menu_item(*item, "Settings"));
  auto found = x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s);
  ASSERT_TRUE(found) << "the tray's Settings did not open the dashboard\n" << joined(program.lines());
  const test::ScreenWindow dashboard = *found;
  // Brand pixels right of the sidebar: the bar, always on top, covers the
  // dashboard's top left corner with its own purple badge.
  const auto brand = [&] {
    x.raise(dashboard);
    const test::ScreenImage image = x.grab(dashboard);
    std::size_t n = 0;
    for (unsigned py = 0; py < image.height; ++py)
      for (unsigned px = kContentLeft; px < image.width; ++px) n += is_brand(image.at(px, py)) ? 1 : 0;
    return n;
  };
  std::size_t seen = 0;
  EXPECT_TRUE(poll_until(120s, [&] { return (seen = brand()) >= 400; }))
      << "the settings' switches never showed (brand pixels: " << seen << ")\n" << joined(program.lines());
  test::ScreenImage shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-from-tray.png")));
  const std::size_t in_settings = brand();

  // Escape closes them: the dashboard's home.
  x.key("Escape", true);
  x.key("Escape", false);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-closed.png")));
  const std::size_t at_home = brand();
  EXPECT_LT(at_home * 4, in_settings) << "home " << at_home << ", settings " << in_settings;

  // Ctrl+, in the dashboard.
  chord(x, "Control_L", "comma");
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-ctrl-comma.png")));
  EXPECT_GE(brand(), in_settings / 2);

  // The settings' sidebar: Integrations.
  x.raise(dashboard);
  x.click(dashboard.x + kNavTextX, dashboard.y + kIntegrationsY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-integrations.png")));
  x.key("Escape", true);
  x.key("Escape", false);
  shot = changed_from(x, dashboard, shot);

  // The floating bar: hovered it offers to expand, and expanded its
  // settings button; the dashboard, open at its home, shows the settings.
  auto bar = x.wait_for_window([](const test::ScreenWindow& w) { return w.width < 200 && w.height >= 320; }, 60s);
  ASSERT_TRUE(bar) << "no vertical floating bar";
  x.raise(*bar);
  x.move_pointer(bar->x + bar->width / 2, bar->y + kBarBadgeY);
  test::ScreenImage bar_shot = changed_from(x, *bar, x.grab(*bar));
  EXPECT_TRUE(save_png(bar_shot, screenshot_path("settings-webkit-bar-hover.png")));
  x.click(bar->x + bar->width / 2, bar->y + kBarExpandY);
  bar_shot = changed_from(x, *bar, bar_shot);
  EXPECT_TRUE(save_png(bar_shot, screenshot_path("settings-webkit-bar-expanded.png")));
  EXPECT_LT(brand(), in_settings / 4) << "the settings are still open";
  // The dashboard was raised to be looked at; the bar goes back on top.
  x.raise(*bar);
  x.click(bar->x + bar->width / 2, bar->y + kBarSettingsY);
  EXPECT_TRUE(poll_until(60s, [&] { return (seen = brand()) >= 400; }))
      << "the bar's settings button did not open the settings (brand pixels: " << seen << ")\n" << joined(program.lines());
  shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-from-bar.png")));

  expect_clean_exit(program);
}

}  // namespace
}  // namespace ql::program
