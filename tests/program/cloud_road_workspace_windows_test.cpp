// The dashboard's workspace browser in the program's own web view
// (WebKitGTK), against the fake cloud program, driven with the mouse and
// keyboard as a user would. Signed out first: "Recent" lists the local
// recording under the sign-in card. Then signed in as the seeded person, in
// one start: Recent, the Collections list, a new Collection made with
// "New" and renamed in place by clicking its title, shared with the second
// seeded person from its access dialog, the move dialog, the Add recordings
// dialog, Home, and a cloud recording dragged from Recent's merged list onto the
// new Collection in the sidebar, which then opens with it. Each view is
// saved as PNG at the window's real size; a bridged start afterwards reads
// each change back from the fake.
//
// The clicks land where the dashboard's layout puts its controls (a
// sidebar 230 wide with rows 32 tall under a 48-pixel drag strip; the
// browser's header on the same strip's line).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "fake_cloud_process.hpp"
#include "local_recording.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program::test {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace workspace_windows {

using namespace std::chrono_literals;
using nlohmann::json;

// Window coordinates of what the steps click.
constexpr int kSidebarTextX = 60;
constexpr int kRecentY = 128;
constexpr int kCollectionsHeaderY = 330;
// The new Collection in the sidebar: third of the person's own, after "Private notes" and "Product".
constexpr int kNewCollectionInSidebarY = 596;
constexpr int kNewButtonX = 775;
constexpr int kHeaderY = 64;
constexpr int kMenuButtonX = 912;
// The open Collection's title, after the back button; "Add recordings" left of the menu.
constexpr int kTitleX = 320;
constexpr int kAddRecordingsX = 830;
// The first recording row of an open Collection, under its day heading.
constexpr int kCollectionRowY = 181;
constexpr int kRowMenuAddToX = 720;
constexpr int kRowMenuAddToY = 285;
constexpr int kMenuChangeAccessY = 200;
constexpr int kMenuMoveY = 232;
constexpr int kAccessSpecificPeopleX = 335;
constexpr int kAccessSpecificPeopleY = 385;
// With "Specific people" chosen the dialog grows by its member list.
constexpr int kAccessSecondMemberX = 320;
constexpr int kAccessSecondMemberY = 604;
constexpr int kAccessSaveX = 636;
constexpr int kAccessSaveY = 664;
constexpr int kHomeY = 96;
// Recent's merged list: the local recording first (made today), then the
// first cloud recording, on its title. (Home's list sits under the upcoming
// meetings, whose cards change with the time of day.)
constexpr int kCloudEntryX = 363;
constexpr int kCloudEntryY = 257;

struct CloudRoadWorkspaceBrowserTest : ProgramWindowsTest {
  ::ql::test::BridgeCaller caller;

  // One local recording, made before the starts.
  void make_local_recording() {
    auto r = ::ql::test::recording_made("local-kickoff", "Kickoff notes", std::chrono::nanoseconds(0));
    r.duration = 125;
    r.storage_dir = (home.app_data() / "recordings" / r.id).string();
    ::ql::test::seed_local_recording(home.app_data(), r);
  }

  // The GraphQL operations the fake took, by name.
  static std::size_t operation_count(::ql::test::FakeCloudProcess& cloud, const std::string& name) {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["path"] == "/v1/graphql" && request["body"].get<std::string>().find(name) != std::string::npos) ++n;
    return n;
  }

  json invoke(const ::ql::test::BridgeAddress& bridge, const std::string& command, json request) {
    auto reply = caller.invoke(bridge, command, {{"request", std::move(request)}});
    EXPECT_EQ(reply.value("ok", false), true) << command << ": " << reply.dump();
    return reply.value("value", json());
  }
};

TEST_F(CloudRoadWorkspaceBrowserTest, TheBrowsersViewsOpenWhereAUserOpensThemAndTheirChangesReachTheFake) {
  run_at_local_midday();
  ASSERT_NO_FATAL_FAILURE(make_local_recording());
  record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  finish_onboarding_keeping_the_log({{"local_api_base", cloud.address()}, {"use_local_ql", true}});

  // Signed out: Recent shows the local recording under the sign-in card.
  {
    WindowedDashboard dash(desktop);
    ASSERT_TRUE(dash.open());
    ASSERT_TRUE(dash.drawn());
    ::ql::test::ScreenImage shot = dash.settled();
    dash.click(kSidebarTextX, kRecentY);
    shot = dash.changed_from(shot);
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-signed-out.png")));
    expect_clean_exit(dash.program);
  }

  // Signed in once through the bridge, the seeded workspace chosen.
  ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));

  {
    WindowedDashboard dash(desktop);
    ASSERT_TRUE(dash.open());
    ::ql::test::XDesktop& x = dash.x;
    EXPECT_TRUE(poll_until(120s, [&] { return operation_count(cloud, "QuilloryRecorder_SpaceAccess") > 0; }))
        << joined(dash.program.lines());
    ASSERT_TRUE(dash.drawn());
    EXPECT_TRUE(dash.shows({"Engine design review", "Retrospective"}));
    ::ql::test::ScreenImage shot = dash.settled();

    // The local recording and the workspace's, in one list.
    dash.click(kSidebarTextX, kRecentY);
    EXPECT_TRUE(dash.shows({"Select all", "Kickoff notes", "Retrospective"}));
    shot = dash.settled();
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-recent.png")));

    dash.click(kSidebarTextX, kCollectionsHeaderY);
    shot = dash.changed_from(shot);
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-collections.png")));

    // "New": the create dialog, its name field focused; Enter creates it.
    dash.click(kNewButtonX, kHeaderY);
    shot = dash.changed_from(shot);
    type_text(x, "launch plans");
    dash.key("Return");
    EXPECT_TRUE(poll_until(60s, [&] { return operation_count(cloud, "QuilloryRecorder_CreateSpace") > 0; }))
        << "the Collection was not created\n" << joined(dash.program.lines());
    EXPECT_TRUE(dash.shows({"Created launch plans", "No recordings in this Collection yet"}));
    shot = dash.settled();

    // Renamed in place: a click on the title gives a field with the name
    // selected; what is typed replaces it and Enter saves.
    dash.click(kTitleX, kHeaderY);
    shot = dash.changed_from(shot);
    type_text(x, "launch plans 2027");
    dash.key("Return");
    EXPECT_TRUE(poll_until(60s, [&] { return operation_count(cloud, "QuilloryRecorder_RenameSpace") > 0; }))
        << "the Collection was not renamed\n" << joined(dash.program.lines());
    EXPECT_TRUE(dash.shows({"Renamed Collection to launch plans 2027"}));
    shot = dash.settled();
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-renamed.png")));

    // Its access dialog: "Specific people", the second person ticked, saved.
    dash.click(kMenuButtonX, kHeaderY);
    shot = dash.changed_from(shot);
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-collection-menu.png")));
    // The dialog lists the members once its access query is answered.
    const auto access_asked = operation_count(cloud, "QuilloryRecorder_SpaceAccess");
    dash.click(kMenuButtonX - 60, kMenuChangeAccessY);
    EXPECT_TRUE(poll_until(60s, [&] { return operation_count(cloud, "QuilloryRecorder_SpaceAccess") > access_asked; }));
    EXPECT_TRUE(dash.shows({"Specific people", "Save access"}, {"Loading workspace members"}));
    shot = dash.settled();
    dash.click(kAccessSpecificPeopleX, kAccessSpecificPeopleY);
    shot = dash.changed_from(shot);
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-access-members.png")));
    dash.click(kAccessSecondMemberX, kAccessSecondMemberY);
    shot = dash.changed_from(shot);
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-access-dialog.png")));
    dash.click(kAccessSaveX, kAccessSaveY);
    EXPECT_TRUE(poll_until(60s, [&] { return operation_count(cloud, "QuilloryRecorder_UpdateSpacePermission") > 0; }))
        << "the access was not saved\n" << joined(dash.program.lines());
    EXPECT_TRUE(dash.shows({"Collection access updated"}, {"Save access"}));
    shot = dash.settled();

    // The move dialog, looked at and cancelled.
    dash.click(kMenuButtonX, kHeaderY);
    shot = dash.changed_from(shot);
    dash.click(kMenuButtonX - 60, kMenuMoveY);
    shot = dash.changed_from(shot);
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-move-dialog.png")));
    dash.key("Escape");
    shot = dash.changed_from(shot);

    // "Add recordings": the workspace's recordings the Collection does not hold, and the filter pill.
    dash.click(kAddRecordingsX, kHeaderY);
    EXPECT_TRUE(dash.shows({"Add recordings to launch plans 2027", "Retrospective"}, {"Loading recordings"}));
    shot = dash.settled();
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-add-recordings.png")));
    dash.key("Escape");
    shot = dash.changed_from(shot);

    // Home, looked at; then a cloud recording dragged from Recent onto the
    // new Collection in the sidebar: it is added, and the Collection opens
    // with it.
    dash.click(kSidebarTextX, kHomeY);
    EXPECT_TRUE(dash.shows({"Engine design review", "Retrospective"}, {"No recordings in this Collection yet"}));
    shot = dash.settled();
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-home.png")));
    dash.click(kSidebarTextX, kRecentY);
    EXPECT_TRUE(dash.shows({"Select all", "Kickoff notes", "Retrospective"}, {"Upcoming meetings"}));
    shot = dash.settled();
    x.raise(dash.w);
    x.drag(dash.at(kCloudEntryX, kCloudEntryY), dash.at(kSidebarTextX + 20, kNewCollectionInSidebarY));
    const auto items_posted = [&] {
      for (const auto& request : cloud.requests())
        if (request["method"] == "POST" && request["path"].get<std::string>().ends_with("/items")) return true;
      return false;
    };
    EXPECT_TRUE(poll_until(120s, items_posted))
        << "the dropped recording was not added\n" << joined(dash.program.lines());
    EXPECT_TRUE(dash.shows({"Added to Collection", "Add recordings", "Weekly sync"}, {"Kickoff notes"}));
    shot = dash.settled();
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-collection.png")));

    // The recording's menu in the Collection, and its Add to Collection
    // submenu: the other Collections, each asked about before it is offered.
    dash.click(kMenuButtonX, kCollectionRowY);
    shot = dash.changed_from(shot);
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-row-menu.png")));
    dash.click(kRowMenuAddToX, kRowMenuAddToY);
    EXPECT_TRUE(dash.shows({"Private Collection"}));
    shot = dash.settled();
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-workspace-add-to-collection.png")));
    dash.key("Escape");
    expect_clean_exit(dash.program);
  }

  // The fake's rows, read back through the commands.
  std::optional<::ql::test::ProgramProcess> program;
  ::ql::test::BridgeAddress bridge;
  ::ql::test::start_bridged_program(program, bridge, {});
  const auto workspace = ::ql::test::seeded_workspace();
  auto page = invoke(bridge, "list_quillory_folders", {{"context", workspace}, {"filter", {{"includeSubfolders", true}}}});
  const auto folders = page.value("folders", json::array());
  const json* launch = nullptr;
  for (const auto& folder : folders)
    if (folder["name"] == "launch plans 2027") launch = &folder;
  ASSERT_NE(launch, nullptr) << page.dump();
  EXPECT_EQ((*launch)["permission"], "shared") << launch->dump();
  EXPECT_EQ((*launch)["recordings"].size(), 1u) << launch->dump();
  auto access = invoke(bridge, "list_quillory_space_access", {{"context", workspace}, {"spaceId", (*launch)["id"]}});
  bool charles = false;
  for (const auto& member : access.value("members", json::array()))
    charles = charles || (member["userId"] == "102" && member["isCollaborator"] == true);
  EXPECT_TRUE(charles) << access.dump();
  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << joined(program->lines());
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace workspace_windows
}  // namespace ql::program::test
