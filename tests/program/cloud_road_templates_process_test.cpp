// The workspace summary templates and a Collection's integrations in the
// real program against the fake cloud program, signed in: the list comes
// from the fake, a save is seen there, and with the fake stopped the list
// still comes, from the offline copy, marked stale.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"

namespace ql::program::test {
// A namespace of its own: a unity build compiles this file with the other
// cloud road checks, whose helpers have the same names.
namespace templates_road {

using nlohmann::json;
using namespace std::chrono_literals;

struct CloudRoadTemplatesTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::BridgeCaller caller;
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  const json context = {{"workspaceId", "analytical-engines"}, {"useLocal", true}};

  CloudRoadTemplatesTest() { env.set("QL_RECORDER_LOG_LEVEL", "info"); }

  json invoke(const std::string& command, json args) { return caller.invoke(bridge, command, std::move(args)); }

  // The program pointed at `cloud` and signed in as the seeded person (the
  // fake signs in at once; the login window's navigation is played by
  // hand, as the shell would).
  void start_signed_in(ql::test::FakeCloudProcess& cloud) {
    std::filesystem::create_directories(home.app_data());
    ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"local_api_base", cloud.address()},
                                           {"use_local_ql", true},
                                           {"selected_workspace", "analytical-engines"}}
                                          .dump()));
    ql::test::start_bridged_program(program, bridge, {});
    auto started = invoke("start_auth_flow", {{"useLocal", true}});
    ASSERT_EQ(started.value("ok", false), true) << started.dump();
    auto [status, body, callback] = cloud.get(started["value"].get<std::string>());
    ASSERT_EQ(status, 302) << body;
    ASSERT_TRUE(program->wait_for_line("[shell] create auth", 10s));
    caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", callback}});
    ASSERT_TRUE(program->wait_for_line("[event] auth-completed null", 30s)) << ql::test::printed_output(*program);
  }
};

TEST_F(CloudRoadTemplatesTest, TheListIsTheFakesASaveReachesItAndAStoppedFakeLeavesTheStaleCopy) {
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  start_signed_in(cloud);
  if (HasFatalFailure()) return;

  auto listed = invoke("get_quillory_summary_templates", {{"request", {{"context", context}}}});
  ASSERT_EQ(listed.value("ok", false), true) << listed.dump();
  const auto& fresh = listed["value"];
  EXPECT_EQ(fresh["authenticated"], true);
  EXPECT_EQ(fresh["environment"], "local");
  EXPECT_EQ(fresh["stale"], false);
  EXPECT_EQ(fresh["snapshot"]["canManage"], true);
  ASSERT_EQ(fresh["snapshot"]["templates"].size(), 2u) << fresh.dump();
  EXPECT_TRUE(fresh["cachedAt"].is_string());

  // A preset cannot be saved, and nothing goes to the fake for it.
  const auto before = cloud.requests().size();
  auto preset = fresh["snapshot"]["templates"][0];
  auto refused = invoke("upsert_quillory_summary_template",
                        {{"request", {{"context", context}, {"templateId", preset["id"]}, {"template", preset},
                                      {"revision", "r1"}}}});
  EXPECT_EQ(refused, (json{{"ok", false}, {"error", "Quillory preset templates cannot be edited"}}));
  EXPECT_EQ(cloud.requests().size(), before);

  auto edited = fresh["snapshot"]["templates"][1];
  edited["instructions"] = "Only the decisions, each with its owner.";
  auto saved = invoke("upsert_quillory_summary_template",
                      {{"request", {{"context", context}, {"templateId", "weekly-sync"}, {"template", edited},
                                    {"revision", "r1"}}}});
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  EXPECT_EQ(saved["value"]["snapshot"]["revision"], "r2");
  // The fake took the save, as the workspace's key and with the token.
  json put;
  for (const auto& request : cloud.requests())
    if (request["method"] == "PUT") put = request;
  ASSERT_TRUE(put.is_object()) << cloud.requests().dump();
  EXPECT_EQ(put["path"], "/v3/rest/recorder/summary-templates/weekly-sync");
  EXPECT_EQ(json::parse(put["body"].get<std::string>())["template"]["instructions"],
            "Only the decisions, each with its owner.");
  auto again = invoke("get_quillory_summary_templates", {{"request", {{"context", context}}}});
  ASSERT_EQ(again.value("ok", false), true) << again.dump();
  EXPECT_EQ(again["value"]["snapshot"]["templates"][1]["instructions"], "Only the decisions, each with its owner.");

  // With the fake gone, the list is the copy: read-only and stale.
  ASSERT_EQ(cloud.stop(), 0);
  auto offline = invoke("get_quillory_summary_templates", {{"request", {{"context", context}}}});
  ASSERT_EQ(offline.value("ok", false), true) << offline.dump();
  EXPECT_EQ(offline["value"]["stale"], true);
  EXPECT_EQ(offline["value"]["snapshot"]["canManage"], false);
  EXPECT_EQ(offline["value"]["snapshot"]["revision"], "r2");
  EXPECT_EQ(offline["value"]["cachedAt"], again["value"]["cachedAt"]);
  EXPECT_TRUE(offline["value"]["warning"].get<std::string>().starts_with("Could not refresh Quillory templates: "))
      << offline.dump();

  // Offline too, the summaries find the saved workspace template in the
  // copy: it can be the default summary type of this account's scope.
  const auto type = "template_quillory:" + offline["value"]["cacheScope"].get<std::string>() + ":weekly-sync";
  EXPECT_EQ(invoke("set_default_summary_type", {{"summaryType", type}}), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke("get_default_summary_type", json::object()), (json{{"ok", true}, {"value", type}}));

  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
}

TEST_F(CloudRoadTemplatesTest, ACollectionsIntegrationsComeFromTheFake) {
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  start_signed_in(cloud);
  if (HasFatalFailure()) return;
  json request = context;
  request["collectionPublicId"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
  request["recipeKey"] = "slack-channel";
  request["destination"] = {{"id", "C1"}, {"label", "#general"}};
  auto on = invoke("create_quillory_collection_integration", {{"request", request}});
  ASSERT_EQ(on.value("ok", false), true) << on.dump();
  EXPECT_EQ(on["value"]["data"]["state"], "enabled");
  auto listed = invoke("list_quillory_collection_integrations", {{"request", request}});
  ASSERT_EQ(listed.value("ok", false), true) << listed.dump();
  EXPECT_EQ(listed["value"]["data"]["bindings"].size(), 1u);
  json workflow = context;
  workflow["operation"] = "notionPages";
  auto notion = invoke("execute_quillory_workflow_request", {{"request", workflow}});
  ASSERT_EQ(notion.value("ok", false), true) << notion.dump();
  EXPECT_EQ(notion["value"]["data"], (json{{"pages", json::array()}, {"connectionRequired", "connect"}}));
  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
  EXPECT_EQ(cloud.stop(), 0);
}

// A person trying the cloud offline opens "Integrations" on whichever
// seeded Collection the sidebar lists: each carries the id the cloud gives
// one (UUID text), so none meets "This Collection is missing its Quillory
// ID.", an error the cloud never causes.
TEST_F(CloudRoadTemplatesTest, EverySeededCollectionOpensItsIntegrations) {
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  start_signed_in(cloud);
  if (HasFatalFailure()) return;
  // The sidebar's listing, as its page asks for it.
  auto listed = invoke("list_quillory_folders",
                       {{"request", {{"context", context}, {"page", 1}, {"pageSize", 100},
                                     {"filter", {{"includeSubfolders", true}}}}}});
  ASSERT_EQ(listed.value("ok", false), true) << listed.dump();
  const auto folders = listed["value"].value("folders", json::array());
  ASSERT_GE(folders.size(), 3u) << listed.dump();
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.value("name", ""));
    ASSERT_TRUE(folder.value("publicId", json()).is_string()) << folder.dump();
    json request = context;
    request["collectionPublicId"] = folder["publicId"];
    auto integrations = invoke("list_quillory_collection_integrations", {{"request", request}});
    EXPECT_EQ(integrations.value("ok", false), true) << integrations.dump();
    EXPECT_TRUE(integrations["value"].value("data", json()).contains("recipes")) << integrations.dump();
  }
  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace templates_road
}  // namespace ql::program::test
