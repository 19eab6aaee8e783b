// The Settings templates tab in the program's own web view (WebKitGTK),
// signed in to the fake cloud program: it lists the workspace's templates
// from the fake, and with the fake stopped it shows the offline copy. The
// sign-in is made first by the same program run with its test bridge (the
// token file it leaves is what the windowed start reads); each view is
// saved as PNG for a person to look at.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "fake_cloud_process.hpp"
#include "page_text.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace templates_windows {

using namespace std::chrono_literals;
using nlohmann::json;

// The settings' sidebar rows, in window coordinates.
constexpr int kNavTextX = 80;
constexpr int kAiY = 277;
constexpr int kTemplatesY = 311;

struct CloudRoadTemplatesWindowsTest : ProgramWindowsTest {
  // Signs the seeded person in with a run of the program on its test
  // bridge, then ends that run.
  void sign_in_beforehand(test::FakeCloudProcess& cloud) {
    test::BridgeCaller caller;
    std::optional<test::ProgramProcess> program;
    test::BridgeAddress bridge;
    test::start_bridged_program(program, bridge, {});
    auto started = caller.invoke(bridge, "start_auth_flow", {{"useLocal", true}});
    ASSERT_EQ(started.value("ok", false), true) << started.dump();
    auto [status, body, callback] = cloud.get(started["value"].get<std::string>());
    ASSERT_EQ(status, 302) << body;
    ASSERT_TRUE(program->wait_for_line("[shell] create auth", 10s));
    caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", callback}});
    ASSERT_TRUE(program->wait_for_line("[event] auth-completed null", 30s)) << joined(program->lines());
    program->type("quit");
    ASSERT_EQ(program->wait_exit(60s), 0) << joined(program->lines());
  }

  // How many GETs of the template list the fake has answered.
  static std::size_t template_reads(test::FakeCloudProcess& cloud) {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["method"] == "GET" && request["path"] == "/v3/rest/recorder/summary-templates") ++n;
    return n;
  }
};

TEST_F(CloudRoadTemplatesWindowsTest, TheTemplatesTabListsTheWorkspacesTemplatesAndTheirOfflineCopy) {
  const auto texts = home.root() / "page-texts";
  env.set("QL_TEST_PAGE_TEXT_DIR", texts.string());
  test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}},
                                    {"auto_launch_default_applied_v1", true},
                                    {"local_api_base", cloud.address()},
                                    {"use_local_ql", true},
                                    {"selected_workspace", "1"}});
  sign_in_beforehand(cloud);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(start_desktop(/*tray=*/true));
  WindowedDashboard dash(desktop);
  ASSERT_TRUE(dash.started());
  test::ProgramProcess& program = dash.program;
  test::XDesktop& x = dash.x;
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "the program's tray icon never registered\n" << joined(program.lines());
  ASSERT_TRUE(desktop.click_tray_menu_item(*item, "Settings"));
  ASSERT_TRUE(dash.mapped("the tray's Settings did not open the dashboard"));
  const test::ScreenWindow dashboard = dash.w;
  // The dashboard draws itself in steps (an empty page, then the home view,
  // then the settings): the one click comes once the sidebar is drawn, as
  // a user's would, and must be taken.
  ASSERT_TRUE(settings_sidebar_drawn(x, dashboard, texts, "Templates"));
  test::ScreenImage shot = settled(x, dashboard);

  x.raise(dashboard);
  x.click(dashboard.x + kNavTextX, dashboard.y + kTemplatesY);
  ASSERT_TRUE(poll_until(60s, [&] { return template_reads(cloud) >= 1; }))
      << "the first click on the Templates tab was not taken: it never asked for the workspace's templates\n"
      << joined(program.lines());
  shot = changed_from(x, dashboard, shot);
  shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-workspace-templates.png")));

  // The fake gone, the tab opened again reads the offline copy.
  ASSERT_EQ(cloud.stop(), 0);
  x.click(dashboard.x + kNavTextX, dashboard.y + kAiY);
  shot = changed_from(x, dashboard, shot);
  x.click(dashboard.x + kNavTextX, dashboard.y + kTemplatesY);
  shot = changed_from(x, dashboard, shot);
  shot = settled(x, dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("settings-webkit-workspace-templates-offline.png")));

  expect_clean_exit(program);
}

}  // namespace templates_windows
}  // namespace ql::program
