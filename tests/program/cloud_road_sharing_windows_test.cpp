// Two people share a Collection through one fake cloud program, each with
// the real program in a home of their own. The owner creates a Collection,
// nests a second one inside it, moves that back out, shares the first with
// the second person and adds a recording to it; the owner's sidebar is
// then looked at in the WebKitGTK view (saved as a PNG). The collaborator
// signs in on the fake's login page as the second seeded person and finds
// the shared Collection, with the recording, in their listing.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "fake_cloud_process.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct CloudRoadSharingTest : ProgramWindowsTest {
  ::ql::test::BridgeCaller caller;

  json invoke(const ::ql::test::BridgeAddress& bridge, const std::string& command, json request) {
    auto reply = caller.invoke(bridge, command, {{"request", std::move(request)}});
    EXPECT_EQ(reply.value("ok", false), true) << command << ": " << reply.dump();
    return reply.value("value", json());
  }
  static std::size_t access_queries(::ql::test::FakeCloudProcess& cloud) {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["path"] == "/v1/graphql" &&
          request["body"].get<std::string>().find("QuilloryRecorder_SpaceAccess") != std::string::npos)
        ++n;
    return n;
  }
  static void write_settings(const std::filesystem::path& data, const std::string& address) {
    std::filesystem::create_directories(data);
    std::ofstream(data / "settings.json") << json{{"onboarding", {{"completed", true}}},
                                                  {"auto_launch_default_applied_v1", true},
                                                  {"local_api_base", address},
                                                  {"use_local_ql", true}}
                                                 .dump();
  }
};

TEST_F(CloudRoadSharingTest, AnOwnersSharedCollectionAndItsRecordingReachTheCollaborator) {
  record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  ::ql::test::FakeCloudProcess cloud;
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  write_settings(home.app_data(), cloud.address());
  const auto workspace = ::ql::test::seeded_workspace();

  std::string launch_id;
  {
    std::optional<::ql::test::ProgramProcess> owner;
    ::ql::test::BridgeAddress bridge;
    ::ql::test::start_bridged_program(owner, bridge, {});
    ASSERT_TRUE(::ql::test::sign_in_through_fake(caller, bridge, *owner, cloud, "Ada Lovelace")) << joined(owner->lines());

    auto launch = invoke(bridge, "create_quillory_space", {{"context", workspace}, {"name", "Launch"}});
    ASSERT_EQ(launch.value("success", false), true) << launch.dump();
    launch_id = launch["space"]["id"].get<std::string>();
    auto drafts = invoke(bridge, "create_quillory_space",
                         {{"context", workspace}, {"name", "Drafts"}, {"parentCollectionId", launch_id}});
    ASSERT_EQ(drafts.value("success", false), true) << drafts.dump();
    EXPECT_EQ(drafts["space"]["parent"]["id"], launch_id) << drafts.dump();
    const auto drafts_id = drafts["space"]["id"].get<std::string>();

    // Back to the top level; moving a Collection into its own child is refused.
    auto refused = caller.invoke(bridge, "move_quillory_space",
                                 {{"request", {{"context", workspace}, {"spaceId", launch_id}, {"parentCollectionId", drafts_id}}}});
    EXPECT_EQ(refused["error"], "A Collection cannot be moved inside itself or one of its children") << refused.dump();
    auto moved = invoke(bridge, "move_quillory_space", {{"context", workspace}, {"spaceId", drafts_id}});
    ASSERT_EQ(moved.value("success", false), true) << moved.dump();
    EXPECT_TRUE(moved["space"]["parent"].is_null()) << moved.dump();

    auto shared = invoke(bridge, "add_quillory_space_collaborator",
                         {{"context", workspace}, {"spaceId", launch_id}, {"userId", "102"}});
    bool charles_collaborates = false;
    for (const auto& member : shared.value("members", json::array()))
      charles_collaborates = charles_collaborates || (member["userId"] == "102" && member["isCollaborator"] == true);
    EXPECT_TRUE(charles_collaborates) << shared.dump();

    auto added = invoke(bridge, "add_quillory_recording_to_space",
                        {{"context", workspace}, {"spaceId", launch_id}, {"recordingId", "301"}});
    EXPECT_EQ(added.value("success", false), true) << added.dump();
    owner->type("quit");
    ASSERT_EQ(owner->wait_exit(60s), 0) << joined(owner->lines());
  }

  // The owner's sidebar, in the program's web view.
  const auto access_before = access_queries(cloud);
  {
    WindowedDashboard owner(desktop);
    ASSERT_TRUE(owner.open());
    // The sidebar lists the Collections, then asks the first one's access
    // list which are the user's own.
    EXPECT_TRUE(poll_until(120s, [&] { return access_queries(cloud) > access_before; }))
        << joined(owner.program.lines());
    ASSERT_TRUE(owner.drawn());
    EXPECT_TRUE(owner.shows({"Drafts", "Launch", "Product"}));
    EXPECT_TRUE(save_png(owner.settled(), screenshot_path("cloud-road-sharing-owner-sidebar.png")));
    expect_clean_exit(owner.program);
  }

  // The collaborator, in a home of their own.
  {
    ::ql::test::ProgramHome second;
    write_settings(second.home.app_data(), cloud.address());
    std::optional<::ql::test::ProgramProcess> collaborator;
    ::ql::test::BridgeAddress bridge;
    ::ql::test::start_bridged_program(collaborator, bridge, {});
    ASSERT_TRUE(::ql::test::sign_in_through_fake(caller, bridge, *collaborator, cloud, "Charles Babbage"))
        << joined(collaborator->lines());
    auto profile = caller.invoke(bridge, "get_user_info", {{"useLocal", true}});
    EXPECT_EQ(profile["value"]["sub"], "user-2") << profile.dump();

    auto page = invoke(bridge, "list_quillory_folders",
                       {{"context", workspace}, {"filter", {{"includeSubfolders", true}}}});
    const auto folders = page.value("folders", json::array());
    const json* launch = nullptr;
    for (const auto& folder : folders)
      if (folder["id"] == launch_id) launch = &folder;
    ASSERT_NE(launch, nullptr) << page.dump();
    EXPECT_EQ((*launch)["name"], "Launch");
    ASSERT_EQ((*launch)["recordings"].size(), 1u) << launch->dump();
    EXPECT_EQ((*launch)["recordings"][0]["recordingId"], "301");
    // The owner's other, private Collection stays the owner's.
    for (const auto& folder : folders) EXPECT_NE(folder["name"], "Drafts");
    collaborator->type("quit");
    EXPECT_EQ(collaborator->wait_exit(60s), 0) << joined(collaborator->lines());
  }
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace
}  // namespace ql::program::test
