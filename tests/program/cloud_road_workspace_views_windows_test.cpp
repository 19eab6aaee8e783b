// The workspace browser's home page, AI chat, directory and a Collection's
// integrations in the program's own web view (WebKitGTK), against the fake
// cloud program, signed in as its seeded person and driven with the mouse
// and keyboard as a user would, in one start: Home with the seeded upcoming
// meetings; the record dock's "Send a bot" with a meeting link, sent twice
// (the fake sees one request); a question asked in the chat, answered from
// the fake's stream; People as a list and as a table sorted by name; a
// company's page with its people; Series, and a series' integrations with
// the Notion connect block; and the "Integrations" dialog of the
// Collection "Product". Each view is saved as PNG at the window's real size.
//
// The clicks land where the dashboard's layout puts its controls (a sidebar
// 230 wide with rows 32 tall under a 48-pixel drag strip; the browser's
// header on the same strip's line; the chat's ask bar at the bottom of the
// main area).

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "fake_cloud_process.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program::test {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace workspace_views_windows {

using namespace std::chrono_literals;
using nlohmann::json;

// The day heading the recordings list gives a seeded moment in the zone the
// program runs in (run_at_local_midday moves it as far as twelve hours from
// UTC, so a morning meeting in UTC falls on the day before late in the day).
std::string local_day_heading(std::time_t moment) {
  ::tzset();
  std::tm local{};
  ::localtime_r(&moment, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%B %-d", &local);
  return text;
}

constexpr int kSidebarTextX = 60;
constexpr int kPeopleY = 160;
constexpr int kCompaniesY = 192;
constexpr int kSeriesY = 224;
// The record dock's button, at the bottom right of the main area above the ask bar.
constexpr int kDockX = 868;
constexpr int kDockY = 694;
// The directory's toolbar under the header: its "Display" menu on the right.
constexpr int kDisplayX = 893;
constexpr int kToolbarY = 101;
constexpr int kDisplayTableX = 878;
constexpr int kDisplayTableY = 160;
// The table's "Name" header, and the directory's first row.
constexpr int kNameHeaderX = 258;
constexpr int kNameHeaderY = 141;
constexpr int kFirstRowX = 320;
constexpr int kFirstRowY = 138;
// An open series' actions menu at the right of its profile header, and its "Integrations".
constexpr int kEntityMenuX = 912;
constexpr int kEntityMenuY = 108;
constexpr int kEntityIntegrationsY = 190;
// The "Notion" choice of the series dialog's integration type.
constexpr int kNotionKindX = 441;
constexpr int kNotionKindY = 276;
// The seeded person's Collection "Product" in the sidebar, after "Private notes".
constexpr int kProductInSidebarY = 564;
constexpr int kHeaderY = 64;
constexpr int kMenuButtonX = 912;
constexpr int kMenuIntegrationsY = 302;
// The ask bar at the bottom of the main area, left of where toasts show.
constexpr int kAskBarX = 400;
constexpr int kAskBarY = 744;
// The question field of the open chat card.
constexpr int kChatFieldX = 400;
constexpr int kChatFieldY = 720;

constexpr const char* kMeetingLink = "https://meet.example/launch-review";

struct CloudRoadWorkspaceViewsTest : ProgramWindowsTest {
  ::ql::test::BridgeCaller caller;

  static std::size_t rest_count(::ql::test::FakeCloudProcess& cloud, const std::string& method, const std::string& path) {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["method"] == method && request["path"] == path) ++n;
    return n;
  }
};

// Types a web address key by key: letters and digits as they are, and the
// punctuation of a link by its keys (":" with Shift held).
void type_meeting_link(::ql::test::XDesktop& x, std::string_view link) {
  for (char c : link) {
    if (c == ':') {
      chord(x, "Shift_L", "semicolon");
      continue;
    }
    const std::string keysym = c == '/' ? "slash" : c == '.' ? "period" : c == '-' ? "minus" : std::string(1, c);
    x.key(keysym.c_str(), true);
    x.key(keysym.c_str(), false);
    std::this_thread::sleep_for(30ms);
  }
}

TEST_F(CloudRoadWorkspaceViewsTest, HomeChatDirectoryAndIntegrationsOpenWhereAUserOpensThem) {
  run_at_local_midday();
  record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  finish_onboarding_keeping_the_log({{"local_api_base", cloud.address()}, {"use_local_ql", true}});

  ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));

  WindowedDashboard dash(desktop);
  ASSERT_TRUE(dash.open());
  ::ql::test::XDesktop& x = dash.x;
  // Home asks for the upcoming meetings as soon as the workspace answers.
  EXPECT_TRUE(poll_until(120s, [&] {
    for (const auto& request : cloud.requests())
      if (request["path"] == "/v1/graphql" && request["body"].get<std::string>().find("QuilloryRecorder_UpcomingEvents") != std::string::npos) return true;
    return false;
  })) << joined(dash.program.lines());
  ASSERT_TRUE(dash.drawn());
  // The upcoming meetings and the recent recordings, from the fake.
  EXPECT_TRUE(dash.shows({"Engine design review", "Retrospective"}, {"Loading your calendars"}));
  ::ql::test::ScreenImage shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-home.png")));

  // The record dock's "Send a bot" twice with the same link: one request
  // reaches the fake, and the second is told the bot is on its way already.
  const std::string joins = "/v3/rest/recordings/meeting-joins";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    dash.click(kDockX, kDockY);
    shot = dash.changed_from(shot);
    if (round == 0) EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-record-dock.png")));
    // "Send a bot" is the menu's last item.
    dash.key("End");
    dash.key("Return");
    shot = dash.changed_from(shot);
    if (round == 0) EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-send-bot.png")));
    type_meeting_link(x, kMeetingLink);
    dash.key("Return");
    if (round == 0)
      EXPECT_TRUE(poll_until(60s, [&] { return rest_count(cloud, "POST", joins) > 0; })) << joined(dash.program.lines());
    EXPECT_TRUE(dash.shows({round == 0 ? "Quillory bot is joining the meeting" : "Quillory bot is already joining this meeting"},
                           {"Meeting link"}));
    shot = dash.settled();
  }
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-bot-sent.png")));
  EXPECT_EQ(rest_count(cloud, "POST", joins), 1u);
  for (const auto& request : cloud.requests())
    if (request["path"] == joins) EXPECT_NE(request["body"].get<std::string>().find(kMeetingLink), std::string::npos) << request.dump();

  // A question in the chat, answered from the fake's stream.
  dash.click(kAskBarX, kAskBarY);
  shot = dash.changed_from(shot);
  dash.click(kChatFieldX, kChatFieldY);
  type_text(x, "what was decided");
  dash.key("Return");
  EXPECT_TRUE(poll_until(120s, [&] { return rest_count(cloud, "POST", "/v3/rest/chat/plan") > 0; }))
      << "the question did not reach the fake\n" << joined(dash.program.lines());
  EXPECT_TRUE(dash.shows({"the answer to \u201cwhat was decided\u201d is in there."}));
  shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-chat.png")));
  dash.key("Escape");

  // The directory: People, then Series.
  dash.click(kSidebarTextX, kPeopleY);
  EXPECT_TRUE(dash.shows({"Grace Hopper", "of 4 people"}));
  shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-people.png")));
  // People as a table, from the Display menu, sorted by name from its header.
  dash.click(kDisplayX, kToolbarY);
  shot = dash.changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-people-display.png")));
  dash.click(kDisplayTableX, kDisplayTableY);
  shot = dash.changed_from(shot);
  dash.key("Escape");
  shot = dash.changed_from(shot);
  dash.click(kNameHeaderX, kNameHeaderY);
  shot = dash.changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-people-table.png")));

  // A company's page with its people: the only company, Navy Labs, and Grace Hopper.
  dash.click(kSidebarTextX, kCompaniesY);
  EXPECT_TRUE(dash.shows({"Navy Labs", "1 recording"}, {"of 4 people"}));
  shot = dash.settled();
  dash.click(kFirstRowX, kFirstRowY);
  EXPECT_TRUE(dash.shows({"Domain", "navy.example", "Grace Hopper", "Retrospective"}));
  shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-company.png")));

  dash.click(kSidebarTextX, kSeriesY);
  EXPECT_TRUE(dash.shows({"Weekly sync", "Recurring meeting", "2 recordings"}, {"Domain"}));
  shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-series.png")));

  // A series' integrations: with no Notion connection at the fake, the Notion choice shows the connect block.
  dash.click(kFirstRowX, kFirstRowY);
  // The seed's latest Weekly sync began at 2026-12-22 09:00 UTC.
  const std::string latest_sync_day = local_day_heading(std::chrono::system_clock::to_time_t(
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 22} + std::chrono::hours{9}));
  EXPECT_TRUE(dash.shows({"Next meeting", "Recordings", latest_sync_day}));
  shot = dash.settled();
  dash.click(kEntityMenuX, kEntityMenuY);
  shot = dash.changed_from(shot);
  dash.click(kEntityMenuX - 60, kEntityIntegrationsY);
  EXPECT_TRUE(poll_until(60s, [&] { return rest_count(cloud, "GET", "/v3/rest/workflows/capabilities") > 0; }))
      << "the series dialog did not ask for the workflow capabilities\n" << joined(dash.program.lines());
  EXPECT_TRUE(dash.shows({"Add another automation", "Notion"}));
  shot = dash.settled();
  dash.click(kNotionKindX, kNotionKindY);
  EXPECT_TRUE(poll_until(60s, [&] { return rest_count(cloud, "GET", "/v3/rest/integration-connections") > 0; }))
      << "the Notion destinations were not asked for\n" << joined(dash.program.lines());
  EXPECT_TRUE(dash.shows({"Connect Notion to this workspace", "Refresh destinations"}));
  shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-series-notion.png")));
  dash.key("Escape");
  shot = dash.changed_from(shot);

  // A Collection's integrations, from its menu.
  dash.click(kSidebarTextX, kProductInSidebarY);
  EXPECT_TRUE(dash.shows({"Add recordings", "Retrospective"}, {"Next meeting"}));
  shot = dash.settled();
  dash.click(kMenuButtonX, kHeaderY);
  shot = dash.changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-collection-menu.png")));
  dash.click(kMenuButtonX - 60, kMenuIntegrationsY);
  EXPECT_TRUE(poll_until(60s, [&] { return rest_count(cloud, "GET", "/v3/rest/recorder/collections/7c1f0a52-2b9e-4c1e-9a55-00000000f011/integrations") > 0; }))
      << "the integrations were not asked for\n" << joined(dash.program.lines());
  EXPECT_TRUE(dash.shows({"Send recordings added to Product somewhere automatically.", "Post every new recording to a channel"}));
  shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-views-integrations.png")));
  expect_clean_exit(dash.program);
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace workspace_views_windows
}  // namespace ql::program::test
