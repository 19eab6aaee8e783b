// The summary-template, Collection integration and workflow commands
// through the shell, as the front end calls them, against the fake cloud's
// stateful routes: each replies its record, and a request the table cannot
// read never reaches a body.

#include <gtest/gtest.h>

#include "cloud/http_clients.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_templates.hpp"
#include "support/signed_in.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Parsing as ordered_json matters: plain json would return the keys sorted, and the comparison of
// their order would mean nothing.
std::vector<std::string> template_reply_keys(const std::string& body) {
  std::vector<std::string> keys;
  const auto reply = ordered_json::parse(body);
  for (const auto& [key, value] : reply.items()) keys.push_back(key);
  return keys;
}

class WorkspaceTemplateCommandsTest : public SurfaceTest {
 protected:
  // The token comes straight from the fake's identity object, so signing in leaves nothing in
  // fake.requests(), which the last test relies on.
  WorkspaceTemplateCommandsTest() { ql::test::sign_in(app, fake.identity().issue_tokens().access_token, std::nullopt); }

  ql::test::FakeCloud fake;
  // Built on fake, so it must stay below it. The name hides the state that other SurfaceTest tests
  // use to register objects; inside this class state means the fake's templates and bindings.
  ql::test::FakeWorkspaceTemplates state{fake};
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(fake.trust())};
  const json context = {{"workspaceId", "org-1"}};
  const std::string collection = "0f8fad5b-d9cb-469f-a165-70867728950e";

  // Puts workspaceId beside the request's own fields, where the template commands nest it under
  // "context". For example {"operation": "list"} becomes {"request": {"operation": "list",
  // "workspaceId": "org-1"}}. update() overwrites, so a workspaceId passed in own would be lost.
  json flat(json own) const {
    own.update(context);
    return {{"request", std::move(own)}};
  }
};

// The steps build on each other through the fake's stored state and must keep their order:
// revision r1 is read, the save sends r1 and gets r2, and the delete sends r2.
TEST_F(WorkspaceTemplateCommandsTest, EachCommandRepliesItsRecord) {
  const std::vector<std::string> templates_reply = {"authenticated", "workspaceId", "environment", "snapshot",
                                                    "stale",         "cacheScope",  "cachedAt",    "warning"};
  const auto listed = call("get_quillory_summary_templates", json{{"request", {{"context", context}}}});
  ASSERT_TRUE(listed && listed->success) << (listed ? listed->body : "no reply");
  EXPECT_EQ(template_reply_keys(listed->body), templates_reply);
  EXPECT_EQ(json::parse(listed->body)["snapshot"]["revision"], "r1");

  // Starts from the fake's own second template so that only the instructions differ from what is
  // stored.
  json edited = ql::test::FakeWorkspaceTemplates::starting_snapshot()["templates"][1];
  edited["instructions"] = "Only the decisions.";
  const auto saved = answer("upsert_quillory_summary_template",
                            {{"request", {{"context", context}, {"templateId", "weekly-sync"}, {"template", edited},
                                          {"revision", "r1"}}}});
  EXPECT_EQ(saved["snapshot"]["revision"], "r2");
  // The fake keeps what was saved.
  EXPECT_EQ(state.snapshot("org-1")["templates"][1]["instructions"], "Only the decisions.");
  const auto deleted = answer("delete_quillory_summary_template",
                              {{"request", {{"context", context}, {"templateId", "weekly-sync"}, {"revision", "r2"}}}});
  // One template is left of the two: the save replaced weekly-sync in place and did not add a
  // third.
  EXPECT_EQ(deleted["snapshot"]["templates"].size(), 1u);

  const std::vector<std::string> integration_reply = {"authenticated", "workspaceId", "environment", "data"};
  struct Case {
    const char* command;
    json payload;
  };
  // The create row comes before the disable of binding-1, and the check after the loop expects the
  // first binding to be disabled, so the order of the rows matters. The destination ["C1"] has one
  // element and is accepted, though the type has three; the next test shows that an empty list is
  // not.
  for (const Case& c : {
           Case{"list_quillory_collection_integrations", flat({{"collectionPublicId", collection}})},
           Case{"list_quillory_collection_integration_destinations",
                flat({{"collectionPublicId", collection}, {"recipeKey", "slack-channel"}})},
           Case{"create_quillory_collection_integration",
                flat({{"collectionPublicId", collection}, {"recipeKey", "slack-channel"}, {"destination", {"C1"}}})},
           Case{"disable_quillory_collection_integration",
                flat({{"collectionPublicId", collection}, {"bindingId", "binding-1"}})},
           Case{"execute_quillory_workflow_request", flat({{"operation", "list"}})},
           Case{"execute_quillory_workflow_request", flat({{"operation", "notionPages"}})},
       }) {
    auto reply = call(c.command, c.payload);
    ASSERT_TRUE(reply && reply->success) << c.command << ": " << (reply ? reply->body : "no reply");
    EXPECT_EQ(template_reply_keys(reply->body), integration_reply) << c.command;
  }
  // A missing connection is no failure here: the pages are empty and connectionRequired says what
  // is needed.
  EXPECT_EQ(answer("execute_quillory_workflow_request", flat({{"operation", "notionPages"}}))["data"],
            (json{{"pages", json::array()}, {"connectionRequired", "connect"}}));
  EXPECT_EQ(state.bindings(collection)[0]["state"], "disabled");

  // A refusal travels in the reply.
  state.refuse_collection(collection);
  // Comes last because the collection is refused from here on, and the integration rows above use
  // the same one. The command still gives a record, with the status code and an editPath under
  // "refusal".
  const auto refused = answer("list_quillory_collection_integrations", flat({{"collectionPublicId", collection}}));
  EXPECT_EQ(refused["refusal"]["statusCode"], 403);
  EXPECT_TRUE(refused["refusal"].contains("editPath"));
}

// Covers two stages of refusal. The table's own reading fails with an "invalid args" text that
// names the command, and a request that reads well can still be turned down by a check on its
// value.
TEST_F(WorkspaceTemplateCommandsTest, ARequestTheTableCannotReadNeverReachesTheCloud) {
  const std::pair<const char*, json> cases[] = {
      {"list_quillory_collection_integrations", {{"request", {{"collectionPublicId", collection}}}}},
      {"create_quillory_collection_integration",
       flat({{"collectionPublicId", collection}, {"recipeKey", "r"}, {"destination", json::array()}})},
      {"execute_quillory_workflow_request", flat({{"operation", "disable"}, {"workflowId", 42}})},
      {"execute_quillory_workflow_request", {{"request", json::array({"list"})}}},
  };
  // Matched to cases by index, so a new case needs its reason at the same position; the loop runs
  // over the size of cases.
  const std::string reasons[] = {
      "missing field `workspaceId`",
      "invalid length 0, expected struct CollectionIntegrationDestinationInput with 3 elements",
      "invalid type: integer `42`, expected a string",
      "invalid type: sequence, expected struct WorkflowRequest",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto text = refusal(cases[i].first, cases[i].second);
    EXPECT_EQ(text, fmt::format("invalid args `request` for command `{}`: {}", cases[i].first, reasons[i]));
  }
  // A string, so the table reads it, unlike the integer 42 above. The leading space then fails the
  // check for a numeric id, and this text comes without the "invalid args" prefix.
  EXPECT_EQ(refusal("execute_quillory_workflow_request", flat({{"operation", "disable"}, {"workflowId", " 42"}})),
            "Invalid workflow ID: expected a positive numeric ID.");
  // Covers all five requests, those the table refused and the one with the bad workflow id.
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace ql::commands::test
