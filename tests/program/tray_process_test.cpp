// The tray's items that reach into the program's windows, on the real
// program with a private desktop whose tray host the test plays: "Settings"
// shows the dashboard's settings (a dashboard the click creates, and one
// already open), as the dashboard's own Ctrl+, does; the recording item
// starts a recording, is relabelled "Stop Recording" while it runs, and
// stops it. Pictures of what the test saw go to the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/nlohmann.hpp"
#include "core/fs_util.hpp"
#include "sound_machine.hpp"
#include "windowed_program.hpp"
#include "x_desktop.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// The dashboard's content beside its sidebar, where its views draw.
test::ScreenImage content_of(test::XDesktop& x, const test::ScreenWindow& dashboard) {
  x.raise(dashboard);
  test::ScreenImage whole = x.grab(dashboard);
  test::ScreenImage content;
  if (whole.empty()) return content;
  constexpr unsigned kSidebar = 240;
  content.width = whole.width - kSidebar;
  content.height = whole.height;
  for (unsigned y = 0; y < whole.height; ++y)
    for (unsigned x0 = kSidebar; x0 < whole.width; ++x0) content.pixels.push_back(whole.at(x0, y));
  return content;
}

// The same picture for a few looks in a row: the view has settled.
test::ScreenImage settled_content(test::XDesktop& x, const test::ScreenWindow& dashboard) {
  test::ScreenImage last, now;
  poll_until(30s, [&] {
    now = content_of(x, dashboard);
    const bool same = !now.empty() && now.pixels == last.pixels;
    last = now;
    if (!same) std::this_thread::sleep_for(500ms);
    return same;
  });
  return now;
}

struct TrayProcessTest : ProgramWindowsTest {
  test::SoundMachine sound;
};

TEST_F(TrayProcessTest, SettingsOpensTheDashboardsSettingsAndTheRecordingItemStopsWhatItStarted) {
  if (auto started = sound.start(/*output_tone=*/false); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}}, {"auto_launch_default_applied_v1", true}});
  test::ProgramProcess program({"--minimized"}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "the program's tray icon never registered\n" << joined(program.lines());
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  // The menu is built again now and then: an item is chosen again when it
  // was gone from the layout the click read.
  const auto choose = [&](const std::string& label) {
    return poll_until(30s, [&] { return desktop.click_tray_menu_item(*item, label).has_value(); });
  };

  // No dashboard yet: the click makes one, which opens on the settings.
  ASSERT_TRUE(choose("Settings"));
  auto dashboard = x.wait_for_window(1200, 800, 120s);
  ASSERT_TRUE(dashboard) << "the tray's Settings opened no dashboard";
  std::this_thread::sleep_for(3s);
  const test::ScreenImage from_tray = settled_content(x, *dashboard);
  EXPECT_TRUE(save_png(from_tray, screenshot_path("tray-settings-new-dashboard.png")));

  ASSERT_TRUE(choose("Show dashboard"));
  std::this_thread::sleep_for(2s);
  const test::ScreenImage home_view = settled_content(x, *dashboard);
  EXPECT_NE(home_view.pixels, from_tray.pixels) << "the tray's Settings showed the dashboard's home";

  // The dashboard's own way to its settings, for comparison.
  x.move_pointer(dashboard->x + 700, dashboard->y + 600);
  x.key("Control_L", true);
  x.key("comma", true);
  x.key("comma", false);
  x.key("Control_L", false);
  std::this_thread::sleep_for(2s);
  const test::ScreenImage from_shortcut = settled_content(x, *dashboard);
  EXPECT_TRUE(save_png(from_shortcut, screenshot_path("dashboard-settings.png")));
  EXPECT_EQ(from_shortcut.pixels, from_tray.pixels) << "the tray's Settings is not the dashboard's settings";

  // A dashboard already open, on its home: the click brings its settings.
  ASSERT_TRUE(choose("Show dashboard"));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(settled_content(x, *dashboard).pixels, home_view.pixels);
  ASSERT_TRUE(choose("Settings"));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(settled_content(x, *dashboard).pixels, from_tray.pixels) << "the open dashboard ignored the tray's Settings";

  // The recording item: it starts a recording, says "Stop Recording" while
  // it runs, and stops it.
  const auto labels = [&] { return desktop.tray_menu_labels(*item).value_or(std::vector<std::string>{}); };
  const auto has = [&](const std::string& label) {
    const auto now = labels();
    return std::find(now.begin(), now.end(), label) != now.end();
  };
  EXPECT_TRUE(has("Start Recording"));
  ASSERT_TRUE(choose("Start Recording"));
  ASSERT_TRUE(poll_until(120s, [&] { return has("Stop Recording"); }))
      << "the menu never offered to stop the recording\n" << joined(program.lines());
  EXPECT_FALSE(has("Start Recording"));
  const std::filesystem::path recordings = home.app_data() / "recordings";
  std::vector<std::filesystem::path> folders;
  ASSERT_TRUE(poll_until(60s, [&] {
    std::error_code ec;
    folders.assign(std::filesystem::directory_iterator(recordings, ec), std::filesystem::directory_iterator());
    return folders.size() == 1;
  }));
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(choose("Stop Recording"));
  EXPECT_TRUE(poll_until(120s, [&] { return has("Start Recording"); })) << "the menu still offers to stop";
  nlohmann::json capture;
  EXPECT_TRUE(poll_until(60s, [&] {
    capture = nlohmann::json::parse(read_file(folders[0] / "capture_audio.json").value_or("{}"), nullptr, false);
    return capture.is_object() && capture.value("complete", false);
  })) << "the recording never ended: " << capture.dump();

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
  EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << joined(program.lines());
}

}  // namespace
}  // namespace ql::program
