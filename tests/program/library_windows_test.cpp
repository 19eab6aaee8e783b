// The dashboard's library in the program's own web view (WebKitGTK), on a
// private desktop, driven with the mouse and keyboard as a user would: the
// sidebar's "Recent", the search palette from Ctrl+K, a local Collection
// made from the sidebar's "Add Collection", a recording dragged from the
// "Recordings" Collection onto it (its folder moves on disk), and the
// Collection's settings from the row's gear. Each view is saved as PNG at
// the window's real size for a person to look at.
//
// The clicks land on the places the dashboard's layout gives its controls
// (a sidebar 230 wide, rows 32 tall under a 48-pixel drag strip); what each
// step did is checked in the library and on disk, not only on screen.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "support/child_process.hpp"
#include "program_web_processes.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// Where the dashboard draws what a step clicks, in window coordinates. The
// sidebar's list ends 12 px before its right edge (the scroll bar's), so
// the buttons its rows and headers hold at their right end lie 12 px left
// of it.
constexpr int kSidebarTextX = 60;
constexpr int kRecentY = 128;
constexpr int kWorkspacesHeaderY = 330;
constexpr int kAddCollectionX = 143;
constexpr int kRecordingsRowY = 415;
constexpr int kFirstCollectionRowY = 447;
constexpr int kCollectionGearX = 195;
// The second row of a Collection's list, on its title.
constexpr int kSecondListRowY = 315;
constexpr int kListTitleX = 420;

struct LibraryWindowsTest : ProgramWindowsTest {
  // Three recordings made before the start, each with its folder.
  void make_library() {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    ASSERT_TRUE(opened) << opened.error().message;
    const std::vector<std::string> titles = {"roadmap review", "hiring sync", "budget check"};
    // An hour apart and all on one day, whatever the time of day: the list
    // puts a header over each day, and the drag below aims at the second
    // row. In the first hours after midnight they go to the evening before.
    auto base = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    const std::time_t now_t = std::chrono::system_clock::to_time_t(base);
    std::tm local{};
    ::localtime_r(&now_t, &local);
    const auto since_midnight =
        std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min) + std::chrono::seconds(local.tm_sec);
    if (since_midnight < std::chrono::hours(titles.size())) base -= since_midnight + std::chrono::minutes(1);
    for (std::size_t i = 0; i < titles.size(); ++i) {
      db::Recording r;
      r.id = "lib-" + std::to_string(i);
      r.created_at = base - std::chrono::hours(i);
      r.visited_at = r.created_at;
      r.title = titles[i];
      r.kind = "recording";
      r.duration = 95;
      r.event_title = "Roadmap review";
      const auto dir = home.app_data() / "recordings" / r.id;
      std::filesystem::create_directories(dir);
      std::ofstream(dir / "notes.txt") << "kept with the recording";
      r.storage_dir = dir.string();
      auto inserted = runtime.block_on(db::insert_recording(*opened, r), 30s);
      ASSERT_TRUE(inserted) << inserted.error().message;
    }
  }
};

TEST_F(LibraryWindowsTest, TheLibraryViewsOpenFromWhereAUserOpensThemInTheProgramsWebView) {
  make_library();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  finish_onboarding_before_start();
  WindowedDashboard dash(desktop);
  ASSERT_TRUE(dash.open());
  test::ProgramProcess& program = dash.program;
  test::XDesktop& x = dash.x;
  const test::ScreenWindow dashboard = dash.w;
  const auto at = [&](int wx, int wy) { return dash.at(wx, wy); };
  const auto click = [&](int wx, int wy) { dash.click(wx, wy); };
  // A control shown only while the pointer is over its row: rest there, then click it.
  const auto reveal_and_click = [&](int wx, int wy) {
    x.raise(dashboard);
    x.move_pointer(dashboard.x + kSidebarTextX, dashboard.y + wy);
    std::this_thread::sleep_for(300ms);
    click(wx, wy);
  };
  ASSERT_TRUE(dash.drawn()) << "the dashboard never drew its sidebar";
  test::ScreenImage shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("library-webkit-home.png")));

  // The sidebar's "Recent": the local list of the three recordings.
  click(kSidebarTextX, kRecentY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("library-webkit-recent.png")));

  // Ctrl+K: the search palette, searching as the user types.
  chord(x, "Control_L", "k");
  shot = changed_from(x, dashboard, shot);
  type_text(x, "hiring");
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("library-webkit-search-palette.png")));
  x.key("Escape", true);
  x.key("Escape", false);
  shot = changed_from(x, dashboard, shot);

  // "Add Collection" on the Workspaces section (revealed on hover): the
  // create dialog, its name field focused; Enter creates the Collection.
  reveal_and_click(kAddCollectionX, kWorkspacesHeaderY);
  shot = changed_from(x, dashboard, shot);
  type_text(x, "sales calls");
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("library-webkit-create-collection.png")));
  x.key("Return", true);
  x.key("Return", false);
  const auto root = home.app_data() / "recordings";
  EXPECT_TRUE(poll_until(60s, [&] { return std::filesystem::is_directory(root / "sales-calls"); }))
      << "the new Collection's folder was not made\n" << joined(program.lines());
  // The new Collection is selected: the list shows it under its top bar.
  shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("library-webkit-collection-view.png")));

  // The "Recordings" Collection, then its second row dragged onto "sales calls".
  click(kSidebarTextX + 30, kRecordingsRowY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("library-webkit-recordings-collection.png")));
  x.raise(dashboard);
  x.drag(at(kListTitleX, kSecondListRowY), at(kSidebarTextX + 40, kFirstCollectionRowY));
  EXPECT_TRUE(poll_until(60s, [&] { return std::filesystem::exists(root / "sales-calls" / "lib-1" / "notes.txt"); }))
      << "the dragged recording's folder did not move into the Collection\n" << joined(program.lines());
  EXPECT_FALSE(std::filesystem::exists(root / "lib-1"));
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("library-webkit-after-drag.png")));
  // Nothing of the drag is left: the sidebar below its rows is one colour
  // again (no preview card, no text selection).
  const test::Rgb sidebar = shot.at(20, 600);
  std::size_t stray = 0;
  for (unsigned py = kFirstCollectionRowY + 24; py < 700; ++py)
    for (unsigned px = 4; px < 220; ++px) stray += shot.at(px, py) == sidebar ? 0 : 1;
  EXPECT_EQ(stray, 0u) << "the drag left something drawn in the sidebar";

  // The Collection's gear (revealed on hover): its settings.
  reveal_and_click(kCollectionGearX, kFirstCollectionRowY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("library-webkit-collection-settings.png")));

  expect_clean_exit(program);

  // The library holds the move.
  Runtime runtime{RuntimeOptions{1, 1}};
  auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  auto row = runtime.block_on(db::get_recording(*opened, "lib-1"), 30s);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->folder_id.value_or(""), "sales-calls");
}

// The sidebar's "Screen recordings" row, and where its list shows its
// first row's still frame.
constexpr int kScreenRecordingsY = 256;
constexpr unsigned kListLeft = 240, kListTop = 180, kListBottom = 300;

// Pixels of the bright green bar that FFmpeg's test picture opens with,
// which the pages draw nowhere else.
std::size_t test_picture_green(const test::ScreenImage& image) {
  std::size_t n = 0;
  for (unsigned py = kListTop; py < kListBottom && py < image.height; ++py)
    for (unsigned px = kListLeft; px < image.width; ++px) {
      const test::Rgb& p = image.at(px, py);
      n += (p.g > 180 && p.r < 90 && p.b < 60) ? 1 : 0;
    }
  return n;
}

TEST_F(LibraryWindowsTest, AScreenRecordingsRowShowsAStillFrameOfTheVideoTheRecorderWrote) {
  // A 1080p screen recording written in fragments, as the recorder writes
  // it (so that a killed recording still plays).
  const auto folder = home.app_data() / "recordings" / "scr-1";
  std::filesystem::create_directories(folder);
  const auto video = folder / "screen_capture.mp4";
  ASSERT_EQ(test::wait_program(test::spawn_program(
                {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=6",
                 "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-movflags",
                 "frag_keyframe+empty_moov+default_base_moof", video.string()},
                {}, nullptr)),
            0)
      << "ffmpeg could not encode the screen recording";
  {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    ASSERT_TRUE(opened) << opened.error().message;
    db::Recording r;
    r.id = "scr-1";
    r.title = "Screen Recording";
    r.kind = "recording";
    r.capture_mode = "screen";
    r.created_at = r.visited_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    r.duration = 6;
    r.storage_dir = folder.string();
    r.video_path = video.string();
    auto inserted = runtime.block_on(db::insert_recording(*opened, r), 30s);
    ASSERT_TRUE(inserted) << inserted.error().message;
  }
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  finish_onboarding_before_start();
  WindowedDashboard dash(desktop);
  ASSERT_TRUE(dash.open());
  ASSERT_TRUE(dash.drawn()) << "the dashboard never drew its sidebar";
  test::ScreenImage shot = settled(dash.x, dash.w);

  dash.click(kSidebarTextX, kScreenRecordingsY);
  std::size_t green = 0;
  EXPECT_TRUE(poll_until(60s, [&] {
    dash.x.raise(dash.w);
    shot = dash.x.grab(dash.w);
    return (green = test_picture_green(shot)) >= 20;
  })) << "the row kept its placeholder (green pixels of the video: " << green << ")\n" << joined(dash.program.lines());
  EXPECT_TRUE(save_png(settled(dash.x, dash.w), screenshot_path("library-webkit-screen-recordings.png")));
  // The pages loaded no video for it: a video's decoders, once in the
  // pages' process, stay there for its life.
  const auto pages = program_web_processes(dash.program.pid());
  EXPECT_FALSE(pages.empty());
  for (pid_t web : pages) EXPECT_FALSE(process_maps(web, "libgstlibav")) << "the pages decoded the video";
  expect_clean_exit(dash.program);
}

}  // namespace
}  // namespace ql::program
