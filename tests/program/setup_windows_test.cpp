// The first-run setup, the screen-recording setup with its camera preview,
// and the settings' About tab and changelog in the program's own web view
// (WebKitGTK), on a private desktop, opened where a user opens them: the
// setup comes up by itself at a first start, the screen-recording window
// from the dashboard's "Screen" button, the About tab and the changelog
// from the settings' sidebar, with Developer Mode's tools and read-outs.
// Each view is saved as PNG at the window's real size for a person to look
// at.
//
// Clicks land where the views' layouts put their controls: the setup's
// full-width footer button, its first goal card, the dashboard's header
// buttons and the settings' sidebar rows.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "page_pixels.hpp"
#include "setup_window_spots.hpp"
#include "windowed_program.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// The dashboard's "Screen" button, from its top right corner.
constexpr int kScreenButtonFromRight = 42;
constexpr int kHeaderButtonY = 22;
// The setup's "Close" button, from its top right corner.
constexpr int kSetupCloseFromRight = 40;
constexpr int kSetupCloseY = 36;
// The columns of the setup's options, right of the capture choices' words.
constexpr unsigned kOptionsLeft = 150;
constexpr unsigned kOptionsRight = 262;
// The width of the setup's switches.
constexpr int kSwitchWidth = 28;
// The setup's "Camera overlay" switch.
constexpr int kCameraSwitchX = 228;
constexpr int kCameraSwitchY = 552;
// The settings' sidebar: the About row and the changelog.
constexpr int kSettingsNavX = 80;
constexpr int kAboutY = 379;
constexpr int kChangelogY = 718;
// An empty spot of the About tab, right of its subtitle.
constexpr int kAboutBlankX = 700;
constexpr int kAboutBlankY = 110;
// The About tab's "Developer Mode" switch.
constexpr int kDeveloperModeX = 877;
constexpr int kDeveloperModeY = 504;

nlohmann::json settings_on_disk(const std::filesystem::path& file) {
  std::ifstream in(file);
  auto parsed = nlohmann::json::parse(in, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

// A setup step rises in and its parts follow one another, each a fraction
// of a second apart. Two equal pictures a quarter second apart can still
// fall inside one animation when a loaded machine stalls a frame, so a
// step counts as drawn only once its picture has stayed the same for a
// whole second, longer than any of its animations runs.
test::ScreenImage at_rest(test::XDesktop& x, const test::ScreenWindow& w) {
  test::ScreenImage last = x.grab(w);
  int still = 0;
  for (int i = 0; i < 80 && still < 4; ++i) {
    std::this_thread::sleep_for(250ms);
    x.raise(w);
    test::ScreenImage now = x.grab(w);
    still = now.pixels == last.pixels ? still + 1 : 0;
    last = std::move(now);
  }
  return last;
}

test::ScreenImage changed_to_rest(test::XDesktop& x, const test::ScreenWindow& w, const test::ScreenImage& before) {
  poll_until(60s, [&] {
    x.raise(w);
    return x.grab(w).pixels != before.pixels;
  });
  return at_rest(x, w);
}

// The setup window at a first start: welcome, then without an account
// through the goals, the microphone's permission row, the appearance and
// the review; finishing marks the setup complete in the settings and
// closes the window for good.
TEST_F(ProgramWindowsTest, AFirstStartWalksThroughTheSetupWindowToTheEnd) {
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  // An installed copy on PATH: the launch at login the review switches on
  // starts that one, not the build folder's copy this test runs.
  const auto installed = home.root() / "installed" / "bin" / "quillory-recorder";
  std::filesystem::create_directories(installed.parent_path());
  std::ofstream(installed) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(installed, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  env.set("PATH", installed.parent_path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto found = x.wait_for_window(kSetupWidth, kSetupHeight, 120s);
  ASSERT_TRUE(found) << "the setup window never came up at a first start\n" << joined(program.lines());
  const test::ScreenWindow setup = *found;
  x.raise(setup);
  // Mapped before its page has drawn: wait for the welcome step itself.
  EXPECT_TRUE(poll_until(120s, [&] { return screenshot(x, setup).differing > 20'000; }))
      << "the setup window stayed empty\n" << joined(program.lines());
  test::ScreenImage shot = at_rest(x, setup);
  EXPECT_TRUE(save_png(shot, screenshot_path("setup-webkit-welcome.png")));

  // "Start without an account": under the sign-in button, the brand
  // coloured band in the lower half of the step.
  int sign_in_bottom = 0;
  for (unsigned py = 320; py < shot.height; ++py) {
    std::size_t n = 0;
    for (unsigned px = 0; px < shot.width; ++px) n += is_brand(shot.at(px, py)) ? 1 : 0;
    if (n > shot.width / 2) sign_in_bottom = static_cast<int>(py);
  }
  ASSERT_GT(sign_in_bottom, 0) << "no sign-in button on the welcome step";
  x.click(setup.x + kSetupWidth / 2, setup.y + sign_in_bottom + 66);
  shot = changed_to_rest(x, setup, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("setup-webkit-goals.png")));

  // Goals: "Record meetings", then Continue.
  x.click(setup.x + kSetupWidth / 2, setup.y + kFirstGoalY);
  shot = changed_to_rest(x, setup, shot);
  x.click(setup.x + kSetupWidth / 2, setup.y + kFooterButtonY);
  shot = changed_to_rest(x, setup, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("setup-webkit-permissions.png")));

  // Permissions: the microphone's row; "Not now" unless it is allowed already.
  x.click(setup.x + kNotNowX, setup.y + kMicRowY);
  std::this_thread::sleep_for(500ms);
  shot = at_rest(x, setup);
  x.click(setup.x + kSetupWidth / 2, setup.y + kFooterButtonY);
  shot = changed_to_rest(x, setup, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("setup-webkit-appearance.png")));

  // Appearance, then the review once its summary is ready.
  x.click(setup.x + kSetupWidth / 2, setup.y + kFooterButtonY);
  shot = changed_to_rest(x, setup, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("setup-webkit-review.png")));
  const auto settings_file = home.app_data() / "settings.json";
  bool closed = false;
  EXPECT_TRUE(poll_until(120s, [&] {
    x.click(setup.x + kSetupWidth / 2, setup.y + kFooterButtonY);
    std::this_thread::sleep_for(1s);
    closed = std::ranges::none_of(x.program_windows(), [](const test::ScreenWindow& w) {
      return w.width == kSetupWidth && w.height == kSetupHeight;
    });
    return closed;
  })) << "finishing never closed the setup window\n" << joined(program.lines());
  const auto onboarding = settings_on_disk(settings_file)["onboarding"];
  EXPECT_EQ(onboarding["completed"], true) << onboarding.dump();
  EXPECT_EQ(onboarding["current_step"], "done") << onboarding.dump();
  std::ifstream entry(home.config_home() / "autostart" / "com.quillory.recorder.desktop");
  const std::string entry_text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(entry_text.find("\nExec=" + installed.string() + " --minimized\n"), std::string::npos)
      << "the autostart entry does not start the installed program:\n" << entry_text;
  expect_clean_exit(program);
}

// The dashboard's "Screen" opens the screen-recording setup; its camera
// overlay switch opens the camera preview; the settings' About tab and
// changelog come from the sidebar.
TEST_F(ProgramWindowsTest, TheScreenSetupAndTheAboutTabOpenFromWhereAUserOpensThem) {
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  finish_onboarding_before_start();
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto found = x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s);
  ASSERT_TRUE(found) << "no dashboard\n" << joined(program.lines());
  const test::ScreenWindow dashboard = *found;
  x.raise(dashboard);
  EXPECT_TRUE(poll_until(120s, [&] { return screenshot(x, dashboard).differing > 20'000; }));
  test::ScreenImage shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("screen-setup-webkit-dashboard.png")));
  // Home's Record button reads in the dark theme (the settings' windowed
  // check reads it in the light one).
  const double record = text_contrast_in(shot, kRecordButtonLeft, kRecordButtonTop, kRecordButtonWidth, kRecordButtonHeight);
  EXPECT_GE(record, kReadableTextContrast) << "Home's Record button, dark theme";

  x.click(dashboard.x + static_cast<int>(kDashboardWidth) - kScreenButtonFromRight, dashboard.y + kHeaderButtonY);
  // The setup window has the dashboard's size: it is the other one.
  auto screen_setup = x.wait_for_window(
      [&](const test::ScreenWindow& w) { return w.width == 940 && w.height == 780 && w.id != dashboard.id; }, 60s);
  ASSERT_TRUE(screen_setup) << "the Screen button opened no setup window\n" << joined(program.lines());
  x.raise(*screen_setup);
  EXPECT_TRUE(poll_until(120s, [&] { return screenshot(x, *screen_setup).differing > 20'000; }))
      << "the screen-recording setup stayed empty\n" << joined(program.lines());
  test::ScreenImage setup_shot = settled(x, *screen_setup);
  EXPECT_TRUE(save_png(setup_shot, screenshot_path("screen-setup-webkit.png")));

  // A click at the right edge of an option's switch turns it off: the
  // options column's scroll bar (the column is taller than the window)
  // does not lie over its switches, also once the pointer, coming from the
  // displays on the right, has crossed it and made it wide.
  {
    const std::vector<SwitchBox> on = switches_on(setup_shot, kOptionsLeft, kOptionsRight);
    ASSERT_GE(on.size(), 2u) << "the Microphone and System audio switches are not shown on";
    const SwitchBox microphone = on.front();
    // The track's own colour ends at the knob, which an "on" switch has at
    // its right: the switch's right edge is a switch's width from its left.
    const int edge_x = screen_setup->x + static_cast<int>(microphone.left) + kSwitchWidth - 2;
    const int edge_y = screen_setup->y + microphone.centre_y();
    for (int from = edge_x + 40; from > edge_x; from -= 4) {
      x.move_pointer(from, edge_y);
      std::this_thread::sleep_for(20ms);
    }
    x.click(edge_x, edge_y);
    EXPECT_TRUE(poll_until(30s, [&] {
      x.raise(*screen_setup);
      const auto now = switches_on(x.grab(*screen_setup), kOptionsLeft, kOptionsRight);
      return std::ranges::none_of(now, [&](const SwitchBox& b) { return b.top <= microphone.bottom && b.bottom >= microphone.top; });
    })) << "a click at the right edge of the Microphone switch did not turn it off";
    // And on again, by its left half.
    x.click(screen_setup->x + static_cast<int>(microphone.left) + 3, screen_setup->y + microphone.centre_y());
    EXPECT_TRUE(poll_until(30s, [&] {
      x.raise(*screen_setup);
      return switches_on(x.grab(*screen_setup), kOptionsLeft, kOptionsRight).size() == on.size();
    })) << "the Microphone switch did not turn on again";
    setup_shot = settled(x, *screen_setup);
  }

  // "Camera overlay" on: its options, and the live preview in its corner.
  x.click(screen_setup->x + kCameraSwitchX, screen_setup->y + kCameraSwitchY);
  setup_shot = changed_from(x, *screen_setup, setup_shot);
  EXPECT_TRUE(save_png(setup_shot, screenshot_path("screen-setup-webkit-camera.png")));
  auto preview = x.wait_for_window(200, 200, 60s);
  ASSERT_TRUE(preview) << "the camera overlay opened no preview\n" << joined(program.lines());
  // Without a camera on this desktop the circle says why, in white.
  const auto light_pixels = [&] {
    const test::ScreenImage image = x.grab(*preview);
    return std::ranges::count_if(image.pixels, [](const test::Rgb& p) { return p.r > 200 && p.g > 200 && p.b > 200; });
  };
  EXPECT_TRUE(poll_until(60s, [&] { return light_pixels() > 30; })) << "the preview stayed empty";
  EXPECT_TRUE(save_png(settled(x, *preview), screenshot_path("camera-preview-webkit.png")));

  // Its "Close" button closes it and its preview. (Escape is left to the
  // unit tests: without a window manager the keyboard stays with whichever
  // window had it.)
  x.click(screen_setup->x + 940 - kSetupCloseFromRight, screen_setup->y + kSetupCloseY);
  EXPECT_TRUE(poll_until(60s, [&] {
    const auto all = x.program_windows();
    return std::ranges::count_if(all, [](const test::ScreenWindow& w) { return w.width == 940 && w.height == 780; }) == 1 &&
           std::ranges::none_of(all, [](const test::ScreenWindow& w) { return w.width == 200 && w.height == 200; });
  })) << "Close did not close the screen-recording setup and its camera preview: " << [&] {
    std::string left;
    for (const auto& w : x.program_windows()) left += std::to_string(w.width) + "x" + std::to_string(w.height) + " ";
    return left;
  }() << "\n" << joined(program.lines());

  // Opened again with the overlay on, the window's own close request (as
  // a window manager's close button sends it) closes it and its preview too.
  x.click(dashboard.x + static_cast<int>(kDashboardWidth) - kScreenButtonFromRight, dashboard.y + kHeaderButtonY);
  screen_setup = x.wait_for_window(
      [&](const test::ScreenWindow& w) { return w.width == 940 && w.height == 780 && w.id != dashboard.id; }, 60s);
  ASSERT_TRUE(screen_setup) << "the Screen button opened no setup window again\n" << joined(program.lines());
  ASSERT_TRUE(x.wait_for_window(200, 200, 60s)) << "the stored overlay opened no preview\n" << joined(program.lines());
  x.request_close(*screen_setup);
  EXPECT_TRUE(poll_until(60s, [&] {
    const auto all = x.program_windows();
    return std::ranges::count_if(all, [](const test::ScreenWindow& w) { return w.width == 940 && w.height == 780; }) == 1 &&
           std::ranges::none_of(all, [](const test::ScreenWindow& w) { return w.width == 200 && w.height == 200; });
  })) << "the window's close request left the setup or its camera preview open\n" << joined(program.lines());

  // The settings: Ctrl+, then the About row and the changelog.
  x.raise(dashboard);
  chord(x, "Control_L", "comma");
  shot = changed_from(x, dashboard, shot);
  x.click(dashboard.x + kSettingsNavX, dashboard.y + kAboutY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("about-webkit.png")));
  // Developer Mode on: its tools, then (End) the read-outs the core's
  // diagnostics fill and the debug log.
  x.click(dashboard.x + kDeveloperModeX, dashboard.y + kDeveloperModeY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("about-developer-webkit.png")));
  // The keys scroll the page only once it has the focus, which the switch
  // just clicked keeps: a click on an empty spot of the page gives it.
  x.click(dashboard.x + kAboutBlankX, dashboard.y + kAboutBlankY);
  press_key(x, "End");
  shot = expect_changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("about-developer-read-outs-webkit.png")));
  press_key(x, "Page_Up");
  shot = expect_changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("about-developer-health-webkit.png")));
  x.click(dashboard.x + kSettingsNavX, dashboard.y + kChangelogY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("changelog-webkit.png")));
  expect_clean_exit(program);
}

}  // namespace
}  // namespace ql::program
