// The Settings templates tab in the program's own web view (WebKitGTK),
// signed in to the fake cloud program: it lists the workspace's templates
// from the fake, and with the fake stopped it shows the offline copy. The
// sign-in is made first by the same program run with its test bridge (the
// token file it leaves is what the windowed start reads); each view is
// saved as PNG for a person to look at.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "fake_cloud_process.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program::test {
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
  void sign_in_beforehand(::ql::test::FakeCloudProcess& cloud) {
    ::ql::test::BridgeCaller caller;
    std::optional<::ql::test::ProgramProcess> program;
    ::ql::test::BridgeAddress bridge;
    ::ql::test::start_bridged_program(program, bridge, {});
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

  // The views the dashboard's page showed from its window's mapping on,
  // from the trace (QL_TEST_PAGE_TEXT_DIR), where the page's "views" line
  // comes when the views change, at the trace's next read (every 500 ms, a
  // read may come late): those after the shell's "mapped" in the order of
  // their times. A change read within a second of the mapping may have come
  // just before it, while the window waited for its page; one read later
  // means the view read before the mapping showed first. When none changed
  // since, the last one before it stands for the mapped page
  // (`or_last_before`, once the reads after the mapping had their time).
  static constexpr long long kViewSampleMs = 1000;

  static std::vector<std::string> views_since_mapped(const std::filesystem::path& texts, bool or_last_before) {
    std::ifstream in(texts / "dashboard.input.txt");
    std::vector<std::pair<long long, std::string>> lines;
    for (std::string line; std::getline(in, line);) {
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      try {
        lines.emplace_back(std::stoll(line.substr(0, space)), line.substr(space + 1));
      } catch (const std::exception&) {
      }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> views;
    std::optional<std::string> before;
    std::optional<long long> mapped_at;
    for (const auto& [ms, what] : lines) {
      if (what == "shell mapped") mapped_at = ms;
      if (!what.starts_with("page views ")) continue;
      if (!mapped_at) {
        before = what.substr(11);
        continue;
      }
      // A first change sampled a read or two after the mapping: the reads
      // between saw the view sampled before it, which the mapped page showed.
      if (views.empty() && before && ms - *mapped_at > kViewSampleMs) views.push_back(*before);
      views.push_back(what.substr(11));
    }
    if (or_last_before && mapped_at && views.empty() && before) views.push_back(*before);
    return views;
  }

  // How many GETs of the template list the fake has answered.
  static std::size_t template_reads(::ql::test::FakeCloudProcess& cloud) {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["method"] == "GET" && request["path"] == "/v3/rest/recorder/summary-templates") ++n;
    return n;
  }
};

TEST_F(CloudRoadTemplatesWindowsTest, TheTemplatesTabListsTheWorkspacesTemplatesAndTheirOfflineCopy) {
  const auto texts = record_page_texts();
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}},
                                    {"auto_launch_default_applied_v1", true},
                                    {"local_api_base", cloud.address()},
                                    {"use_local_ql", true},
                                    {"selected_workspace", "analytical-engines"}});
  sign_in_beforehand(cloud);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(start_desktop(/*tray=*/true));
  WindowedDashboard dash(desktop);
  ASSERT_TRUE(dash.started());
  ::ql::test::ProgramProcess& program = dash.program;
  ::ql::test::XDesktop& x = dash.x;
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "the program's tray icon never registered\n" << joined(program.lines());
  ASSERT_TRUE(desktop.click_tray_menu_item(*item, "Settings"));
  ASSERT_TRUE(dash.mapped("the tray's Settings did not open the dashboard"));
  const ::ql::test::ScreenWindow dashboard = dash.w;
  // The window appears once its page has drawn the settings it was opened
  // for: a click the moment it is there, as a quick user's, is taken.
  x.raise(dashboard);
  x.click(dashboard.x + kNavTextX, dashboard.y + kTemplatesY);
  ASSERT_TRUE(poll_until(60s, [&] { return template_reads(cloud) >= 1; }))
      << "the click on the Templates tab as the dashboard appeared was not taken: it never asked for the "
         "workspace's templates\n"
      << joined(program.lines());
  // And from its mapping on, the page showed the settings only: no empty
  // page and no home view first.
  std::vector<std::string> views;
  // The shell reads the trace a few times a second: a view sampled after
  // the mapping comes within a second when the views changed at all.
  if (!poll_until(2s, [&] { return !(views = views_since_mapped(texts, false)).empty(); }))
    views = views_since_mapped(texts, true);
  ASSERT_FALSE(views.empty()) << "the trace has no view of the dashboard's page after its window was mapped";
  for (const auto& view : views) EXPECT_NE(view.find("SettingsPage"), std::string::npos) << "the page showed " << view;
  ::ql::test::ScreenImage shot = settled(x, dashboard);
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
}  // namespace ql::program::test
