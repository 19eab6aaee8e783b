// The windows a flow opens later, as the screen shows them to a user on a
// 1920x1080 desktop with a window manager (openbox) and no compositor: the
// sign-in window the setup opens, "New Screen Recording", GTK's file
// chooser of the Whisper import and its folder chooser of the recording
// location, and the floating bar and the dictation bar over another
// application's light window. Each is opened
// through the user's own door (a click on the page, a held hot-key), and
// its rectangle is read from the screen as the program left it: nothing is
// raised, moved, resized or focused first. Each picture is saved under the
// build folder ("screenshots/e2e/windows/<name>.png") and must not be
// mostly black.
//
// Pictures are read from the X server's screen itself. `xwd -root` is no
// witness here: with windows of another visual than the root's (GTK picks
// its own), it composes the picture window by window and leaves a window
// that lies wholly inside another one black although the screen shows it.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "e2e_flow.hpp"
#include "program/fake_cloud_process.hpp"
#include "program/floating_bar_pixels.hpp"
#include "program/setup_window_spots.hpp"
#include "program/speech_machine.hpp"
#include "program/windowed_program.hpp"
#include "support/pulse_server.hpp"

namespace ql::e2e {
// Named, not anonymous: the suite is built as one unit with the main road.
namespace later_windows {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::chrono::milliseconds kSeen = 120s;
// A window is mostly black when more than this share of its pixels is.
constexpr double kMostlyBlack = 0.5;

// Where the dashboard's controls are, in its own coordinates: the Screen
// button of its header, Settings at the foot of its sidebar, the settings'
// "AI & Models", and the Whisper models' Import once the page is scrolled
// down ten notches from over its body.
constexpr int kScreenButtonFromRight = 48;
constexpr int kHeaderButtonY = 21;
constexpr int kSettingsX = 65, kSettingsY = 719;
constexpr int kAiModelsX = 77, kAiModelsY = 277;
constexpr int kPageBodyX = 579, kPageBodyY = 530;
constexpr int kImportX = 865, kImportY = 542;
// The settings' "General", and its recording location's "Change" once the
// page is scrolled down fourteen notches.
constexpr int kGeneralX = 64, kGeneralY = 141;
constexpr int kChangeX = 724, kChangeY = 510;

// The share of a picture's pixels that are black (each channel under 8).
double black_share(const test::ScreenImage& image) {
  if (image.pixels.empty()) return 1.0;
  const auto black = std::ranges::count_if(image.pixels, [](const test::Rgb& p) { return p.r < 8 && p.g < 8 && p.b < 8; });
  return static_cast<double>(black) / static_cast<double>(image.pixels.size());
}

struct WindowsTest : program::ProgramWindowsTest {
  fs::path log = home.app_data() / "logs" / "recorder.log";
  fs::path shots = program::screenshot_path("e2e") / "windows";

  // Waits without touching the window until its picture has come to rest
  // and holds what a page draws, then saves it as `name`; fails the step
  // when it stays mostly black.
  void picture(Flow& flow, test::XDesktop& x, const test::ScreenWindow& w, const std::string& name) {
    test::ScreenImage last;
    int still = 0;
    const bool seen = flow.wait_until(name, kSeen, [&] {
      test::ScreenImage now = x.grab(w);
      still = !now.empty() && now.pixels == last.pixels ? still + 1 : 0;
      last = std::move(now);
      return still >= 4 && test::drawn_pixels(last) > 2'000 && black_share(last) < kMostlyBlack;
    });
    ASSERT_TRUE(test::save_png(last, shots / (name + ".png"))) << name;
    std::cout << "[e2e] screenshot " << (shots / (name + ".png")).string() << std::endl;
    EXPECT_TRUE(seen) << name << " stayed mostly black: " << black_share(last);
  }

  // The program's window of this size that is not `other`.
  std::optional<test::ScreenWindow> new_window(test::XDesktop& x, const std::function<bool(const test::ScreenWindow&)>& is,
                                               unsigned long other, std::chrono::milliseconds bound = kSeen) {
    return x.wait_for_window([&](const test::ScreenWindow& w) { return w.id != other && is(w); }, bound);
  }
};

TEST_F(WindowsTest, EveryWindowAFlowOpensIsDrawnWhereTheScreenShowsIt) {
  test::SpeechMachine voice;
  const bool can_speak = voice.start().has_value();
  if (can_speak) env.set("PULSE_SERVER", voice.address());
  test::FakeCloudProcess cloud;
  ASSERT_FALSE(cloud.address().empty()) << "the fake cloud did not start";
  // A first start (the setup comes up), pointed at the fake cloud.
  write_data_file("settings.json", {{"auto_launch_default_applied_v1", true},
                                    {"debug_logging_enabled", true},
                                    {"local_api_base", cloud.address()},
                                    {"use_local_ql", true}});
  auto started = desktop.start(kWidth, kHeight, /*tray=*/false, /*window_manager=*/true);
  ASSERT_TRUE(started) << started.error().message;
  for (const auto& [name, value] : desktop.env()) env.set(name, value);
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());

  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program::program_ready(program));
  Flow flow("windows", x, log);
  flow.watch(&program);

  auto dashboard = x.wait_for_window(program::kDashboardWidth, program::kDashboardHeight, kSeen);
  ASSERT_TRUE(dashboard) << "no dashboard";
  auto setup = x.wait_for_window(program::kSetupWidth, program::kSetupHeight, kSeen);
  ASSERT_TRUE(setup) << "no setup window at a first start";

  // Sign in from the setup's welcome: its brand-coloured button, drawn once
  // the page knows which cloud it signs in to.
  test::ScreenImage welcome;
  int sign_in_y = 0;
  const bool button_drawn = flow.wait_until("welcome", kSeen, [&] {
    welcome = x.grab(*setup);
    if (test::drawn_pixels(welcome) <= 20'000) return false;
    for (unsigned py = 320; py < welcome.height && !sign_in_y; ++py) {
      std::size_t n = 0;
      for (unsigned px = 0; px < welcome.width; ++px) n += program::is_brand(welcome.at(px, py)) ? 1 : 0;
      if (n > welcome.width / 2) sign_in_y = static_cast<int>(py) + 12;
    }
    return sign_in_y != 0;
  });
  ASSERT_TRUE(button_drawn) << "no sign-in button on the welcome step";
  x.click(setup->x + static_cast<int>(welcome.width) / 2, setup->y + sign_in_y);
  auto login = new_window(
      x, [](const test::ScreenWindow& w) { return w.width == 500 && w.height == 700; }, 0);
  if (!login) flow.fail("login", "no sign-in window");
  ASSERT_TRUE(login);
  picture(flow, x, *login, "login");
  x.request_close(*login);

  // The dashboard's Screen button, in the part of its header the setup
  // leaves uncovered.
  x.click(dashboard->x + static_cast<int>(dashboard->width) - kScreenButtonFromRight, dashboard->y + kHeaderButtonY);
  auto screen = new_window(
      x, [](const test::ScreenWindow& w) { return w.width == 940 && w.height == 780; }, dashboard->id);
  if (!screen) flow.fail("screen-recording", "the Screen button opened no window");
  ASSERT_TRUE(screen);
  picture(flow, x, *screen, "screen-recording");
  x.request_close(*screen);
  ASSERT_TRUE(flow.wait_until("screen-recording-closed", 30s, [&] {
    const auto all = x.program_windows();
    return std::ranges::none_of(all, [&](const test::ScreenWindow& w) { return w.id == screen->id; });
  }));

  // Settings › AI & Models › Whisper Models › Import: GTK's file chooser.
  x.click(dashboard->x + kSettingsX, dashboard->y + kSettingsY);
  flow.pause(2s);
  x.click(dashboard->x + kAiModelsX, dashboard->y + kAiModelsY);
  flow.pause(2s);
  x.scroll(dashboard->x + kPageBodyX, dashboard->y + kPageBodyY, 10);
  flow.pause(2s);
  x.click(dashboard->x + kImportX, dashboard->y + kImportY);
  auto chooser = new_window(
      x, [](const test::ScreenWindow& w) { return w.width > 900 && w.height > 600 && w.width != 940; }, dashboard->id);
  if (!chooser) flow.fail("file-chooser", "Import opened no chooser");
  ASSERT_TRUE(chooser);
  picture(flow, x, *chooser, "file-chooser");
  x.key("Escape", true);
  x.key("Escape", false);
  ASSERT_TRUE(flow.wait_until("file-chooser-closed", 30s, [&] {
    return std::ranges::none_of(x.program_windows(), [&](const test::ScreenWindow& w) { return w.id == chooser->id; });
  }));

  // Settings › General › Storage › Recording location › Change: GTK's
  // folder chooser.
  x.click(dashboard->x + kGeneralX, dashboard->y + kGeneralY);
  flow.pause(2s);
  x.scroll(dashboard->x + kPageBodyX, dashboard->y + kPageBodyY, 14);
  flow.pause(2s);
  x.click(dashboard->x + kChangeX, dashboard->y + kChangeY);
  auto folders = new_window(
      x, [](const test::ScreenWindow& w) { return w.width > 900 && w.height > 600 && w.width != 940; }, dashboard->id);
  if (!folders) flow.fail("folder-chooser", "Change opened no folder chooser");
  ASSERT_TRUE(folders);
  picture(flow, x, *folders, "folder-chooser");
  x.key("Escape", true);
  x.key("Escape", false);

  // Another application's light window where the bars stand.
  auto bar = x.wait_for_window(program::is_vertical_bar_window, kSeen);
  ASSERT_TRUE(bar) << "no floating bar";
  test::ProgramProcess page(test::ProgramProcess::Other{test::beside_test_program(QL_X11_PASTE_TARGET)},
                            {"Light page", "1900x1000+10+10"});
  ASSERT_TRUE(page.wait_for_line("[ready] ", 30s));
  picture(flow, x, *bar, "bar-over-page");

  // The dictation bar while the hot-key is held and the user speaks, once
  // a speech model is installed (before, the models' page would list
  // downloads in other places).
  if (can_speak) {
    fs::create_directories(home.app_data() / "models");
    ASSERT_EQ(test::PulseServer::run_program({test::beside_test_program(QL_WHISPER_MODEL_GEN_PATH),
                                              (home.app_data() / "models" / "ggml-tiny.en.bin").string(),
                                              "--english-only", "--words", "harbour budget"}),
              0);
    ASSERT_TRUE(voice.speak().has_value());
    x.key("Alt_L", true);
    auto dictation = x.wait_for_window(400, 280, kSeen);
    if (dictation) picture(flow, x, *dictation, "dictation-over-page");
    x.key("Alt_L", false);
    EXPECT_TRUE(dictation) << "the dictation bar never came up while the key was held";
  } else {
    std::cout << "[e2e] no private PulseAudio or espeak-ng: no dictation bar to picture" << std::endl;
  }
  program::expect_clean_exit(program);
  flow.watch(nullptr);
}

}  // namespace later_windows
}  // namespace ql::e2e
