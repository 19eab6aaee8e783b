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
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "floating_bar_pixels.hpp"
#include "page_pixels.hpp"
#include "windowed_program.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// The settings' sidebar row of the Integrations tab, in window coordinates.
constexpr int kNavTextX = 80;
// Where the dashboard's content begins, right of its sidebar.
constexpr unsigned kContentLeft = 240;
constexpr int kIntegrationsY = 243;
// The other sidebar rows: one every 34 pixels from General's.
constexpr int kDictationY = 175;
constexpr int kCalendarY = 209;
constexpr int kAiY = 277;
constexpr int kTemplatesY = 311;
constexpr int kAppearanceY = 345;
// The settings' close button, from the window's top right corner, and the
// dashboard sidebar's "Home" row.
constexpr int kSettingsCloseFromRight = 28;
constexpr int kSettingsCloseY = 24;
constexpr int kHomeY = 96;
// The Appearance tab's "Light" choice of the theme switch.
constexpr int kLightX = 296;
constexpr int kLightY = 221;
// The vertical bar's badge, its "Expand" button (shown while hovered) and,
// once expanded, its settings button, from the bar window's top.
constexpr int kBarBadgeY = 32;
constexpr int kBarExpandY = 132;
constexpr int kBarSettingsY = 210;

// Brand pixels right of the dashboard's sidebar: the bar, always on top,
// covers the dashboard's top left corner with its own purple badge. Home's
// Record button, filled with the brand colour, is not counted: it is what
// Home shows, not the settings.
std::size_t brand_pixels_in(const test::ScreenImage& image) {
  constexpr unsigned kMargin = 16;
  const auto in_record_dock = [](unsigned px, unsigned py) {
    return px + kMargin >= kRecordButtonLeft && px < kRecordButtonLeft + kRecordButtonWidth + kMargin &&
           py + kMargin >= kRecordButtonTop && py < kRecordButtonTop + kRecordButtonHeight + kMargin;
  };
  std::size_t n = 0;
  for (unsigned py = 0; py < image.height; ++py)
    for (unsigned px = kContentLeft; px < image.width; ++px)
      n += !in_record_dock(px, py) && is_brand(image.at(px, py)) ? 1 : 0;
  return n;
}
std::size_t brand_pixels(test::XDesktop& x, const test::ScreenWindow& dashboard) {
  x.raise(dashboard);
  return brand_pixels_in(x.grab(dashboard));
}

// Chooses the tray's "Settings" once the tray icon is there: the dashboard
// window it opens, or none (the failure said).
std::optional<test::ScreenWindow> settings_from_tray(test::DesktopSession& desktop, test::ProgramProcess& program,
                                                     test::XDesktop& x) {
  auto item = desktop.wait_for_tray_item(120s);
  if (!item) {
    ADD_FAILURE() << "the program's tray icon never registered\n" << joined(program.lines());
    return std::nullopt;
  }
  if (!desktop.click_tray_menu_item(*item, "Settings")) {
    ADD_FAILURE() << "no Settings in the tray's menu";
    return std::nullopt;
  }
  auto found = x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s);
  if (!found) ADD_FAILURE() << "the tray's Settings did not open the dashboard\n" << joined(program.lines());
  return found;
}

TEST_F(ProgramWindowsTest, TheSettingsOpenFromTheTrayCtrlCommaAndTheBarInTheProgramsWebView) {
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}}, {"auto_launch_default_applied_v1", true}});
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());

  // The tray's "Settings": the dashboard opens on the General tab.
  auto found = settings_from_tray(desktop, program, x);
  ASSERT_TRUE(found);
  const test::ScreenWindow dashboard = *found;
  const auto brand = [&] { return brand_pixels(x, dashboard); };
  std::size_t seen = 0;
  EXPECT_TRUE(poll_until(120s, [&] { return (seen = brand()) >= 400; }))
      << "the settings' switches never showed (brand pixels: " << seen << ")\n" << joined(program.lines());
  test::ScreenImage shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-from-tray.png")));
  const std::size_t in_settings = brand();

  // Escape closes them: the dashboard's home.
  // (Waited for by what they show: on a busy machine the first change of
  // the picture can be a frame of the way there.)
  x.key("Escape", true);
  x.key("Escape", false);
  std::size_t at_home = in_settings;
  EXPECT_TRUE(poll_until(60s, [&] { return (at_home = brand()) * 4 < in_settings; }))
      << "Escape left the settings open: home " << at_home << ", settings " << in_settings;
  shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-closed.png")));

  // Ctrl+, in the dashboard.
  chord(x, "Control_L", "comma");
  EXPECT_TRUE(poll_until(60s, [&] { return (seen = brand()) >= in_settings / 2; }))
      << "Ctrl+, did not open the settings (brand pixels: " << seen << ")";
  shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-ctrl-comma.png")));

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
  // The capsule's column, by its badge: the window keeps room for the
  // tooltips left of it.
  BarSpot badge;
  ASSERT_TRUE(poll_until(60s, [&] { return (badge = bar_spot(x.grab(*bar), bar_badge_purple)).count > 20; }))
      << "the bar never drew its badge";
  const int column = bar->x + badge.centre_x();
  x.move_pointer(column, bar->y + kBarBadgeY);
  test::ScreenImage bar_shot = changed_from(x, *bar, x.grab(*bar));
  EXPECT_TRUE(save_png(bar_shot, screenshot_path("settings-webkit-bar-hover.png")));
  x.click(column, bar->y + kBarExpandY);
  bar_shot = changed_from(x, *bar, bar_shot);
  EXPECT_TRUE(save_png(bar_shot, screenshot_path("settings-webkit-bar-expanded.png")));
  EXPECT_LT(brand(), in_settings / 4) << "the settings are still open";
  // The dashboard was raised to be looked at; the bar goes back on top.
  x.raise(*bar);
  x.click(column, bar->y + kBarSettingsY);
  EXPECT_TRUE(poll_until(60s, [&] { return (seen = brand()) >= 400; }))
      << "the bar's settings button did not open the settings (brand pixels: " << seen << ")\n" << joined(program.lines());
  shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-from-bar.png")));

  expect_clean_exit(program);
}

// Whether the tab's title is drawn: light text where the page title stands
// (WebKit may show a frame with the content area still empty).
bool title_drawn(const test::ScreenImage& image) {
  std::size_t n = 0;
  for (unsigned py = 55; py < 100 && py < image.height; ++py)
    for (unsigned px = 262; px < 700 && px < image.width; ++px) {
      const test::Rgb& p = image.at(px, py);
      n += (p.r > 200 && p.g > 200 && p.b > 200) ? 1 : 0;
    }
  return n >= 150;
}

// Mean brightness (0-255) of the dashboard's content, right of its sidebar.
double content_brightness(const test::ScreenImage& image) {
  double sum = 0;
  std::size_t n = 0;
  for (unsigned py = 0; py < image.height; ++py)
    for (unsigned px = kContentLeft; px < image.width; ++px, ++n) {
      const test::Rgb& p = image.at(px, py);
      sum += (p.r + p.g + p.b) / 3.0;
    }
  return n == 0 ? 0 : sum / static_cast<double>(n);
}

TEST_F(ProgramWindowsTest, TheAiTemplatesCalendarDictationAndAppearanceTabsOpenFromTheSidebarInTheProgramsWebView) {
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}}, {"auto_launch_default_applied_v1", true}});
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());

  auto found = settings_from_tray(desktop, program, x);
  ASSERT_TRUE(found);
  const test::ScreenWindow dashboard = *found;
  std::size_t seen = 0;
  ASSERT_TRUE(poll_until(120s, [&] { return (seen = brand_pixels(x, dashboard)) >= 400; }))
      << "the General tab never showed (brand pixels: " << seen << ")\n" << joined(program.lines());
  test::ScreenImage shot = settled(x, dashboard);

  // Each tab from its sidebar row: the picture changes and is kept.
  const struct {
    int y;
    const char* file;
  } tabs[] = {{kAiY, "settings-webkit-ai.png"},
              {kTemplatesY, "settings-webkit-templates.png"},
              {kCalendarY, "settings-webkit-calendar.png"},
              {kDictationY, "settings-webkit-dictation.png"},
              {kAppearanceY, "settings-webkit-appearance.png"}};
  for (const auto& tab : tabs) {
    x.raise(dashboard);
    x.click(dashboard.x + kNavTextX, dashboard.y + tab.y);
    test::ScreenImage next = changed_from(x, dashboard, shot);
    EXPECT_NE(next.pixels, shot.pixels) << tab.file << " did not open\n" << joined(program.lines());
    EXPECT_TRUE(poll_until(60s, [&] { return title_drawn(next = settled(x, dashboard)); })) << tab.file << ": no title drawn";
    EXPECT_TRUE(save_png(next, screenshot_path(tab.file)));
    shot = std::move(next);
  }

  // The Appearance tab's Light theme turns the page light in this web view.
  // Pressed again until the page turns light: on a loaded machine the tab
  // can be drawn before its buttons answer, and choosing Light twice
  // changes nothing.
  const double dark = content_brightness(shot);
  EXPECT_TRUE(poll_until(60s, [&] {
    x.click(dashboard.x + kLightX, dashboard.y + kLightY);
    shot = settled(x, dashboard);
    return content_brightness(shot) > dark + 100;
  })) << "dark " << dark << ", after Light " << content_brightness(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-appearance-light.png")));

  // Home in the light theme: its Record button's words read on its fill.
  // (Closed once: where the settings' close button is, the dashboard's
  // header has its Screen button.) Home is told by what it shows: the
  // Appearance tab's brand-coloured cards gone; the close button lit under
  // the pointer is a change of the picture while the settings still show.
  const std::size_t in_appearance = brand_pixels_in(shot);
  x.raise(dashboard);
  x.click(dashboard.x + static_cast<int>(kDashboardWidth) - kSettingsCloseFromRight, dashboard.y + kSettingsCloseY);
  std::size_t at_home = in_appearance;
  EXPECT_TRUE(poll_until(60s, [&] {
    x.raise(dashboard);
    x.click(dashboard.x + kNavTextX, dashboard.y + kHomeY);
    shot = settled(x, dashboard);
    at_home = brand_pixels_in(shot);
    return at_home * 4 < in_appearance && content_brightness(shot) > dark + 100;
  })) << "Home did not show in the light theme: brand pixels " << at_home << ", on the Appearance tab "
      << in_appearance;
  EXPECT_TRUE(save_png(shot, screenshot_path("home-webkit-light.png")));
  const double record = text_contrast_in(shot, kRecordButtonLeft, kRecordButtonTop, kRecordButtonWidth, kRecordButtonHeight);
  EXPECT_GE(record, kReadableTextContrast) << "Home's Record button, light theme";

  expect_clean_exit(program);
}

}  // namespace
}  // namespace ql::program
