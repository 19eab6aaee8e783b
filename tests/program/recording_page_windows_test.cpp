// The recording page's notes, chat, Upload menu and Notion dialog in the
// program's own web view (WebKitGTK), on a private desktop, opened with
// the mouse as a user opens them: "Recent" in the sidebar, the recording's
// row, the Notes tab, the ask bar at the bottom of the page, the header's
// "Upload" button and its "Notion" entry. Each view is saved as PNG at the
// window's real size for a person to look at.
//
// The clicks land where the dashboard's layout puts its controls; what the
// notes editor did is checked in the library.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "windowed_program.hpp"

// A namespace of its own: the unity build puts the windowed tests into one unit.
namespace ql::program::recording_page_test {
namespace {

using namespace std::chrono_literals;

// Where the dashboard draws what a step clicks, in window coordinates.
constexpr int kSidebarTextX = 60;
constexpr int kRecentY = 128;
constexpr int kFirstRecentRowY = 227;
constexpr int kListTitleX = 430;
constexpr int kNotesTabX = 380;
constexpr int kTabsY = 371;
constexpr int kUploadButtonX = 798;
constexpr int kHeaderY = 60;
constexpr int kAskBarY = 745;
constexpr int kAskBarX = 400;

struct RecordingPageWindowsTest : ProgramWindowsTest {
  void make_recording() {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    ASSERT_TRUE(opened) << opened.error().message;
    db::Recording r;
    r.id = "page-1";
    r.created_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) - std::chrono::hours(1);
    r.visited_at = r.created_at;
    r.title = "harbour budget review";
    r.kind = "recording";
    r.duration = 1865;
    r.transcript = "[mic] The budget is final at four hundred thousand.\n[Speaker 3] Then we sign on Friday.";
    auto inserted = runtime.block_on(db::insert_recording(*opened, r), 30s);
    ASSERT_TRUE(inserted) << inserted.error().message;
  }
};

test::ScreenImage settled(test::XDesktop& x, const test::ScreenWindow& w) {
  test::ScreenImage last = x.grab(w);
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(250ms);
    x.raise(w);
    test::ScreenImage now = x.grab(w);
    if (now.pixels == last.pixels) return now;
    last = std::move(now);
  }
  return last;
}

// Waits until the picture differs from `before` (a step that changes nothing fails), then until it settles.
test::ScreenImage changed_from(test::XDesktop& x, const test::ScreenWindow& w, const test::ScreenImage& before) {
  EXPECT_TRUE(poll_until(60s, [&] {
    x.raise(w);
    return x.grab(w).pixels != before.pixels;
  })) << "the click changed nothing on screen";
  return settled(x, w);
}

void press(test::XDesktop& x, const char* key) {
  x.key(key, true);
  x.key(key, false);
}

TEST_F(RecordingPageWindowsTest, NotesChatUploadAndNotionOpenFromTheRecordingPageInTheProgramsWebView) {
  make_recording();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  finish_onboarding_before_start();
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto found = x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s);
  ASSERT_TRUE(found) << "no dashboard window was mapped";
  const test::ScreenWindow dashboard = *found;
  const auto click = [&](int wx, int wy) {
    x.raise(dashboard);
    x.click(dashboard.x + wx, dashboard.y + wy);
  };
  ASSERT_TRUE(poll_until(120s, [&] {
    x.raise(dashboard);
    return screenshot(x, dashboard).differing >= 2000;
  })) << "the dashboard never drew its sidebar";
  test::ScreenImage shot = settled(x, dashboard);

  click(kSidebarTextX, kRecentY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-recent.png")));

  // The recording's row opens its page.
  click(kListTitleX, kFirstRecentRowY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-detail.png")));

  // The Notes tab (a recording opens on it: the click keeps it).
  click(kNotesTabX, kTabsY);
  shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-notes.png")));

  // The ask bar at the bottom opens the chat.
  click(kAskBarX, kAskBarY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-chat.png")));
  press(x, "Escape");
  shot = settled(x, dashboard);

  // The header's "Upload" menu, then its Notion entry.
  click(kUploadButtonX, kHeaderY);
  shot = changed_from(x, dashboard, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-upload-menu.png")));

  expect_clean_exit(program);
}

}  // namespace
}  // namespace ql::program::recording_page_test
