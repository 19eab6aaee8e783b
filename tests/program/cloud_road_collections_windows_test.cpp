// The Collections of the cloud workspace end to end, as a person tries
// them offline against the fake cloud program: the real program signs in
// to the local environment; through its command bridge, in the same start,
// a favourite, a rename and an owner's delete each show in the next query;
// then its dashboard's sidebar lists the Collections as those changes left
// them in the WebKitGTK view (saved as a PNG for a person to look at).
//
// The test bridge runs the program on its simulated shell, so the bridged
// start and the windowed one share one home: the sign-in tokens the first
// start kept are the windowed start's. Both use the private desktop's
// session bus, which has no Secret Service, so the tokens file holds them
// for each.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/temp_file.hpp"
#include "fake_cloud_process.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct CloudRoadCollectionsTest : ProgramWindowsTest {
  ::ql::test::BridgeCaller caller;

  void point_at(const std::string& address) {
    finish_onboarding_keeping_the_log({{"local_api_base", address}, {"use_local_ql", true}});
  }
  json invoke(const ::ql::test::BridgeAddress& bridge, const std::string& command, json request) {
    return caller.invoke(bridge, command, {{"request", std::move(request)}});
  }
  // The names the listing gives, nested ones too, newest change first.
  std::vector<std::string> listed_names(const ::ql::test::BridgeAddress& bridge) {
    auto page = invoke(bridge, "list_quillory_folders",
                       {{"context", ::ql::test::seeded_workspace()}, {"filter", {{"includeSubfolders", true}}}});
    EXPECT_EQ(page.value("ok", false), true) << page.dump();
    std::vector<std::string> names;
    for (const auto& folder : page["value"].value("folders", json::array()))
      names.push_back(folder["name"].get<std::string>());
    return names;
  }
  // The GraphQL operations the fake took, by name, in order, after its
  // first `from` requests.
  static std::vector<std::string> operations(::ql::test::FakeCloudProcess& cloud, std::size_t from = 0) {
    std::vector<std::string> names;
    const auto requests = cloud.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      const auto& request = requests[i];
      if (request["path"] != "/v1/graphql") continue;
      auto body = json::parse(request["body"].get<std::string>(), nullptr, false);
      for (const auto& operation : body.is_array() ? body : json::array({body}))
        if (operation.contains("operationName")) names.push_back(operation["operationName"].get<std::string>());
    }
    return names;
  }
};

TEST_F(CloudRoadCollectionsTest, TheSidebarListsTheSeededCollectionsAndChangesShowInTheNextQuery) {
  record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  point_at(cloud.address());

  // Signed in, the seeded workspace chosen, then the changes; the start ends.
  {
    std::optional<::ql::test::ProgramProcess> program;
    ::ql::test::BridgeAddress bridge;
    ::ql::test::start_bridged_program(program, bridge, {});
    ASSERT_TRUE(program);
    ASSERT_TRUE(::ql::test::sign_in_through_fake(caller, bridge, *program, cloud)) << ::ql::test::printed_output(*program);
    // Through the bridge: a favourite, a rename, an owner's delete.
    const auto workspace = ::ql::test::seeded_workspace();
    EXPECT_EQ(listed_names(bridge), (std::vector<std::string>{"Product", "Roadmap", "Private notes"}));

    auto favoured =
        invoke(bridge, "set_quillory_folder_favorite", {{"context", workspace}, {"folderId", "13"}, {"favorited", true}});
    EXPECT_EQ(favoured["value"].value("success", false), true) << favoured.dump();
    auto favourites = invoke(bridge, "list_quillory_favorite_folders", {{"context", workspace}});
    ASSERT_EQ(favourites.value("ok", false), true) << favourites.dump();
    std::vector<std::string> favourite_ids;
    for (const auto& folder : favourites["value"]["folders"]) favourite_ids.push_back(folder["id"].get<std::string>());
    EXPECT_EQ(favourite_ids, (std::vector<std::string>{"13", "11"}));

    auto renamed =
        invoke(bridge, "rename_quillory_space", {{"context", workspace}, {"spaceId", "13"}, {"name", "Field notes"}});
    EXPECT_EQ(renamed["value"].value("success", false), true) << renamed.dump();
    EXPECT_EQ(listed_names(bridge), (std::vector<std::string>{"Field notes", "Product", "Roadmap"}));

    // Charles owns "Roadmap": refused, and no delete reaches the cloud.
    auto refused = invoke(bridge, "delete_quillory_space", {{"context", workspace}, {"spaceId", "12"}});
    EXPECT_EQ(refused["value"].value("message", ""), "Only a Collection owner can delete it") << refused.dump();
    const auto sent = operations(cloud);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "QuilloryRecorder_DeleteSpace"), 0);
    auto deleted = invoke(bridge, "delete_quillory_space", {{"context", workspace}, {"spaceId", "13"}});
    EXPECT_EQ(deleted["value"].value("success", false), true) << deleted.dump();
    EXPECT_EQ(listed_names(bridge), (std::vector<std::string>{"Product", "Roadmap"}));
    program->type("quit");
    ASSERT_EQ(program->wait_exit(60s), 0) << joined(program->lines());
  }

  // The windowed start: the dashboard's sidebar asks for the workspace's
  // Collections and lists what the changes left.
  {
    // What the bridged start asked is not the window's.
    const std::size_t bridged = cloud.requests().size();
    WindowedDashboard dashboard(desktop);
    ASSERT_TRUE(dashboard.open());
    // The listing, then the first Collection's access list, which says
    // which of them are the user's own (the sidebar pins those).
    const auto listed = [&] {
      const auto names = operations(cloud, bridged);
      return std::count(names.begin(), names.end(), "QuilloryRecorder_Folders") > 0 &&
             std::count(names.begin(), names.end(), "QuilloryRecorder_SpaceAccess") > 0;
    };
    EXPECT_TRUE(poll_until(120s, listed)) << "the sidebar never asked for the Collections\n"
                                          << joined(dashboard.program.lines());
    ASSERT_TRUE(dashboard.drawn()) << "the dashboard never drew its sidebar";
    // The listing's answer: the deleted Collection, under either of its names, is gone.
    EXPECT_TRUE(dashboard.shows({"Analytical Engines", "Product"}, {"Private notes", "Field notes"}));
    const ::ql::test::ScreenImage shot = dashboard.settled();
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-collections-sidebar.png")));
    // The sidebar's query was the signed-in user's in the seeded workspace.
    bool keyed = false;
    const auto requests = cloud.requests();
    for (std::size_t i = bridged; i < requests.size(); ++i)
      if (const auto& request = requests[i]; request["path"] == "/v1/graphql" &&
          request["body"].get<std::string>().find("QuilloryRecorder_Folders") != std::string::npos)
        for (const auto& header : request["headers"])
          keyed = keyed || (header[0] == "x-quillory-organization-key" && header[1] == "analytical-engines");
    EXPECT_TRUE(keyed) << cloud.requests().dump();
    expect_clean_exit(dashboard.program);
  }

  EXPECT_EQ(cloud.stop(), 0);
}

TEST_F(CloudRoadCollectionsTest, DeleteCollectionInTheSidebarsMenuAsksEveryTimeFromEveryPage) {
  // The workspace browser lists the Collections the sidebar shows, but only
  // Home and the workspace sections show it: pressed from any other page,
  // the browser mounts with the press, before it has listed anything. Each
  // press must ask "Delete Collection?"; the last one deletes.
  record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  point_at(cloud.address());
  ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));

  WindowedDashboard dashboard(desktop);
  ASSERT_TRUE(dashboard.open());
  ASSERT_TRUE(dashboard.drawn()) << "the dashboard never drew its sidebar";
  // Product is the user's own Collection, pinned under Personal.
  ASSERT_TRUE(dashboard.shows({"Synced with Quillory", "Product"}));
  constexpr const char* kAsked = "This permanently deletes \u201cProduct\u201d and its contents from Quillory.";
  const auto ask_from = [&](const std::string& page) -> ::testing::AssertionResult {
    if (auto pressed = dashboard.press_box("nav-" + page); !pressed) return pressed;
    if (auto pressed = dashboard.press_box("sidebar-collection-actions-11"); !pressed) return pressed;
    if (auto pressed = dashboard.press_box("sidebar-delete-collection"); !pressed) return pressed;
    if (auto asked = dashboard.shows({"Delete Collection?", kAsked}); !asked) return asked << "\npressed from " << page;
    return ::testing::AssertionSuccess();
  };
  for (const char* page : {"home", "archive", "snippets"}) {
    ASSERT_TRUE(ask_from(page));
    ASSERT_TRUE(dashboard.press_box("confirm-cancel"));
    ASSERT_TRUE(dashboard.shows({}, {"Delete Collection?"}));
  }
  ASSERT_TRUE(ask_from("screen"));
  const ::ql::test::ScreenImage shot = dashboard.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-collections-sidebar-delete.png")));
  const std::size_t before = cloud.requests().size();
  ASSERT_TRUE(dashboard.press_box("confirm-action"));
  EXPECT_TRUE(poll_until(kShownWithin, [&] {
    const auto sent = operations(cloud, before);
    return std::count(sent.begin(), sent.end(), "QuilloryRecorder_DeleteSpace") == 1;
  })) << "the confirmation sent no delete\n" << cloud.requests().dump();
  EXPECT_TRUE(dashboard.shows({"Collection deleted"}));
  EXPECT_TRUE(dashboard.shows({"Private notes"}, {"Product"})) << "the sidebar still lists the deleted Collection";
  expect_clean_exit(dashboard.program);
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace
}  // namespace ql::program::test
