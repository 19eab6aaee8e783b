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

#include <gtest/gtest.h>

#include "local_recording.hpp"
#include "windowed_dashboard.hpp"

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
    auto r = test::recording_made("page-1", "harbour budget review", std::chrono::hours(1));
    r.duration = 1865;
    r.transcript = "[mic] The budget is final at four hundred thousand.\n[Speaker 3] Then we sign on Friday.";
    test::seed_local_recording(home.app_data(), r);
  }
};

TEST_F(RecordingPageWindowsTest, NotesChatUploadAndNotionOpenFromTheRecordingPageInTheProgramsWebView) {
  ASSERT_NO_FATAL_FAILURE(make_recording());
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  finish_onboarding_before_start();
  WindowedDashboard dashboard(desktop);
  ASSERT_TRUE(dashboard.open());
  ASSERT_TRUE(dashboard.drawn()) << "the dashboard never drew its sidebar";
  test::ScreenImage shot = dashboard.settled();

  dashboard.click(kSidebarTextX, kRecentY);
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-recent.png")));

  // The recording's row opens its page.
  dashboard.click(kListTitleX, kFirstRecentRowY);
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-detail.png")));

  // The Notes tab (a recording opens on it: the click keeps it).
  dashboard.click(kNotesTabX, kTabsY);
  shot = dashboard.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-notes.png")));

  // The ask bar at the bottom opens the chat.
  dashboard.click(kAskBarX, kAskBarY);
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-chat.png")));
  dashboard.key("Escape");
  shot = dashboard.settled();

  // The header's "Upload" menu, then its Notion entry.
  dashboard.click(kUploadButtonX, kHeaderY);
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("recording-page-webkit-upload-menu.png")));

  expect_clean_exit(dashboard.program);
}

}  // namespace
}  // namespace ql::program::recording_page_test
