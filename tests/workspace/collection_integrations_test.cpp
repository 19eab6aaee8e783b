// A Collection's integrations and the workflow requests against the fake
// cloud: the server's body passed through, its refusals as replies (5xx
// and 401 as failures), the checks made before anything is sent, and the
// Notion connection check before a page search.

#include <gtest/gtest.h>

#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_templates.hpp"
#include "workspace/collection_integrations.hpp"
#include "workspace/workspace_cloud.hpp"

namespace ql::workspace::test {
namespace {

using nlohmann::json;
using ql::test::FakeReply;

// The usual 36-character UUID spelling. Paths are built from it, so the tests expect this exact
// text in the requests received.
constexpr const char* kCollection = "0f8fad5b-d9cb-469f-a165-70867728950e";

// `below` is appended as it is, so it has to bring its own leading slash, as in "/b1".
std::string collection_path(std::string_view below = "") {
  return std::string("/v3/rest/recorder/collections/") + kCollection + "/integrations" + std::string(below);
}

class CollectionIntegrationsTest : public WorkspaceCloudTest {
 protected:
  cloud::CollectionIntegrationsRequest list(std::string id = kCollection) { return {std::move(id), workspace()}; }
  // The recipe key is padded on purpose; the test that turns an integration on expects
  // "slack-channel" in the body sent.
  cloud::CreateCollectionIntegrationRequest create(cloud::CollectionIntegrationDestinationInput destination) {
    return {kCollection, " slack-channel ", std::move(destination), workspace()};
  }
  // Payload and ID are both optional, so a test can leave out either and see which check answers.
  cloud::WorkflowRequest workflow(cloud::WorkflowOperation operation, std::optional<json> payload = std::nullopt,
                                  std::optional<std::string> id = std::nullopt) {
    return {operation, std::move(payload), std::move(id), workspace()};
  }
  void list_answers(std::uint16_t status, std::string body) {
    // Nine characters are the length of "/v3/rest/", and on_rest takes the path after that prefix.
    // The view points into a temporary string that lives only until this statement ends.
    fake.on_rest("GET", std::string_view(collection_path()).substr(9), FakeReply::json(status, std::move(body)));
  }
};

TEST_F(CollectionIntegrationsTest, TheServersBodyIsPassedThroughAndRefusalsAreReplies) {
  list_answers(200, R"({"recipes":[],"bindings":[{"bindingId":"b1"}]})");
  auto listed = run(list_collection_integrations(*cloud, list(std::string("  ") + kCollection + " ")));
  ASSERT_TRUE(listed) << listed.error().message;
  // The reply is written out and parsed again, so the comparison covers the wire names and leaves
  // key order out.
  EXPECT_EQ(json::parse(ql::json::write(*listed)),
            (json{{"authenticated", true},
                  {"workspaceId", "org-1"},
                  {"environment", "production"},
                  {"data", {{"recipes", json::array()}, {"bindings", {{{"bindingId", "b1"}}}}}}}));
  // The request arrived under the bare ID although the call passed a padded one; without trimming,
  // the spaces would end up in the path.
  const auto sent = fake.requests_to(collection_path());
  ASSERT_EQ(sent.size(), 1u);
  // The workspace is sent as a header and appears in neither path nor body.
  EXPECT_EQ(sent[0].headers.get("x-quillory-organization-key"), std::optional<std::string_view>("org-1"));

  struct Case {
    std::uint16_t status;
    std::string body;
    IntegrationRefusal refusal;
  };
  // The message is picked in steps. A JSON body with a string `message` supplies it, along with
  // `code` and `editPath`. Otherwise the trimmed body itself is used: {"message": 5} has no string
  // there, so the whole text becomes the message. An empty body gets a default sentence with the
  // status in it.
  const Case refusals[] = {
      {403, R"({"message":"Managers only","code":"collection_manage_required","editPath":"/collections/x/settings"})",
       {"collection_manage_required", "Managers only", "/collections/x/settings", 403}},
      {404, "  no such Collection \n", {std::nullopt, "no such Collection", std::nullopt, 404}},
      {404, R"( {"message": 5} )", {std::nullopt, R"({"message": 5})", std::nullopt, 404}},
      {422, "", {std::nullopt, "Quillory refused to load this Collection's integrations (422).", std::nullopt, 422}},
  };
  for (const auto& c : refusals) {
    list_answers(c.status, c.body);
    auto reply = run(list_collection_integrations(*cloud, list()));
    // A refused request still counts as a successful call. The refusal sits in the reply, and
    // `data` is empty.
    ASSERT_TRUE(reply) << c.status << ": " << reply.error().message;
    EXPECT_TRUE(reply->authenticated);
    EXPECT_EQ(reply->data, std::nullopt);
    EXPECT_EQ(reply->refusal, std::optional<IntegrationRefusal>(c.refusal)) << c.body;
  }
  // The refusal's wire form: code always, editPath only when given.
  list_answers(422, "");
  // An unknown code is written as null rather than left out, while an absent edit path leaves no
  // key at all.
  EXPECT_EQ(ql::json::write(*run(list_collection_integrations(*cloud, list()))->refusal),
            R"({"code":null,"message":"Quillory refused to load this Collection's integrations (422).","statusCode":422})");

  // These statuses become errors instead of refusals. For 503 the server's message is kept after a
  // prefix; for 401 it is dropped in favour of the sign-in text. 204 is a success status, but its
  // empty body is not JSON, so it fails as malformed.
  const std::tuple<std::uint16_t, std::string, std::string> failures[] = {
      {503, R"({"message":"maintenance"})", "Quillory could not load this Collection's integrations: maintenance"},
      {401, R"({"message":"x"})", "Quillory sign-in has expired. Sign in again."},
      {204, "", "Quillory returned a malformed response: "},
  };
  for (const auto& [status, body, text] : failures) {
    list_answers(status, body);
    auto reply = run(list_collection_integrations(*cloud, list()));
    ASSERT_FALSE(reply) << status;
    EXPECT_TRUE(reply.error().message.starts_with(text)) << reply.error().message;
  }
}

TEST_F(CollectionIntegrationsTest, ChecksComeBeforeTheWorkspaceAndTheNetwork) {
  // Signing out first makes the order visible: had the workspace been checked earlier, the calls
  // below would return signed-out replies instead of these messages.
  sign_out();
  EXPECT_EQ(run(list_collection_integrations(*cloud, list("  "))).error().message,
            "This Collection is missing its Quillory ID.");
  EXPECT_EQ(run(list_collection_integrations(*cloud, list("not-a-uuid"))).error().message,
            "This Collection is missing its Quillory ID.");
  EXPECT_EQ(run(list_collection_integration_destinations(*cloud, {kCollection, " ", std::nullopt, workspace()}))
                .error()
                .message,
            "A recipe is required.");
  // A label does not make up for a blank destination ID.
  EXPECT_EQ(run(create_collection_integration(*cloud, create({" ", "#general", std::nullopt}))).error().message,
            "Choose where this Collection should deliver.");
  EXPECT_EQ(run(disable_collection_integration(*cloud, {kCollection, "  ", workspace()})).error().message,
            "This integration is missing its binding ID.");
  EXPECT_TRUE(fake.requests().empty());

  // Then signed out is a reply, naming the environment the flags choose.
  auto request = list();
  // With both flags set the environment is "local"; the default context used by the other tests
  // gives "production". The workspace ID is trimmed in the reply.
  request.context = {" org-1 ", true, true};
  auto reply = run(list_collection_integrations(*cloud, request));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(ql::json::write(*reply), R"({"authenticated":false,"workspaceId":"org-1","environment":"local"})");
  // A create without payload is signed out too: the workspace goes first.
  EXPECT_FALSE(run(execute_workflow_request(*cloud, workflow(cloud::WorkflowOperation::Create)))->authenticated);
}

TEST_F(CollectionIntegrationsTest, UuidTextInEachSpellingIsTheCollection) {
  // Upper case without hyphens, braces and the urn prefix are all accepted. The result is the text
  // as written, only trimmed, and not rewritten to one spelling, so two spellings of one UUID do
  // not compare equal as strings.
  for (const std::string id : {"0F8FAD5BD9CB469FA16570867728950E", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                               "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"})
    EXPECT_EQ(require_collection_public_id(" " + id + "\t"), Result<std::string>(id));
  // The first is one digit short, the second has an underscore where a hyphen belongs, and the
  // third is the numeric kind of ID that other Collection commands take.
  for (const std::string id : {"0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b_d9cb-469f-a165-70867728950e", "42"})
    EXPECT_FALSE(require_collection_public_id(id)) << id;
}

TEST_F(CollectionIntegrationsTest, TurningOnAndOffAgainstTheStatefulFake) {
  // Installs handlers that remember bindings and workflows on the shared fake, so it has to exist
  // before the first request.
  ql::test::FakeWorkspaceTemplates state(fake);
  auto on = run(create_collection_integration(*cloud, create({" C1 ", "  ", std::nullopt})));
  ASSERT_TRUE(on) << on.error().message;
  // Label and team ID are given this time, both padded, and are expected trimmed in the second
  // body.
  auto again = run(create_collection_integration(*cloud, create({"C1", " #general ", " T1 "})));
  ASSERT_TRUE(again);
  const auto posts = fake.requests_to(collection_path());
  ASSERT_EQ(posts.size(), 2u);
  const auto first = json::parse(posts[0].body);
  const auto second = json::parse(posts[1].body);
  EXPECT_EQ(first["recipeKey"], "slack-channel");
  // A blank label and no team id: the id alone.
  EXPECT_EQ(first["destination"], (json{{"id", "C1"}}));
  EXPECT_EQ(second["destination"], (json{{"id", "C1"}, {"label", "#general"}, {"teamId", "T1"}}));
  // The length of a UUID in its hyphenated form.
  EXPECT_EQ(first["idempotencyKey"].get<std::string>().size(), 36u);
  // Each call makes a new key, so two separate requests are not merged into one, even for the same
  // channel. That is why the fake ends up with two bindings for C1.
  EXPECT_NE(first["idempotencyKey"], second["idempotencyKey"]);
  EXPECT_EQ(state.bindings(kCollection).size(), 2u);

  // The ID comes from the create reply, so the disable below acts on a binding that the fake
  // really holds.
  const auto binding = (*on->data)["bindingId"].get<std::string>();
  auto off = run(disable_collection_integration(*cloud, {kCollection, " " + binding + " ", workspace()}));
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_EQ((*off->data)["state"], "disabled");
  const auto patches = fake.requests_to(collection_path("/" + binding));
  ASSERT_EQ(patches.size(), 1u);
  // Turning off is a state change sent to the binding's own path.
  EXPECT_EQ(json::parse(patches[0].body), (json{{"state", "disabled"}}));

  // A binding id that would leave its segment stays in it.
  auto odd = run(disable_collection_integration(*cloud, {kCollection, "b/../x?y", workspace()}));
  ASSERT_TRUE(odd);
  // The fake has no binding of that name and answers 404, which arrives as a refusal within a
  // successful call.
  EXPECT_EQ(odd->refusal->statusCode, 404);
  // The slashes and the question mark are percent-encoded. Sent raw, "b/../x?y" would name another
  // path and start a query string.
  EXPECT_EQ(fake.requests().back().target, collection_path("/b%2F..%2Fx%3Fy"));

  // Destinations: a blank cursor is no cursor; a real one is sent.
  auto page = run(list_collection_integration_destinations(*cloud, {kCollection, "slack", std::string(" "), workspace()}));
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(fake.requests().back().query, "");
  // The cursor for the next page is handed over in the data; the caller passes it back to get that
  // page.
  EXPECT_EQ((*page->data)["nextCursor"], "page-2");
  auto next = run(list_collection_integration_destinations(*cloud, {kCollection, "slack", " page-2 ", workspace()}));
  ASSERT_TRUE(next);
  // The cursor was given as " page-2 " and is trimmed before it goes into the query.
  EXPECT_EQ(fake.requests().back().query, "cursor=page-2");

  // A refused Collection says where to fix it.
  state.refuse_collection(kCollection);
  auto refused = run(list_collection_integrations(*cloud, list()));
  // Both levels are tested before the refusal is read: that the call succeeded, and that it holds
  // a refusal.
  ASSERT_TRUE(refused && refused->refusal);
  EXPECT_EQ(refused->refusal->statusCode, 403);
  EXPECT_EQ(refused->refusal->editPath,
            std::optional<std::string>(std::string("/collections/") + kCollection + "/settings/integrations"));
}

TEST_F(CollectionIntegrationsTest, WorkflowIdsArePositiveDecimalNumbers) {
  EXPECT_EQ(parse_workflow_id(std::string("42")), Result<std::int64_t>(42));
  // The largest signed 64-bit value is still accepted. The list below has the number one higher,
  // which must be refused and not wrap round to a negative ID.
  EXPECT_EQ(parse_workflow_id(std::string("9223372036854775807")), Result<std::int64_t>(9223372036854775807));
  EXPECT_EQ(parse_workflow_id(std::nullopt).error().message, "A workflow ID is required.");
  // Nothing is trimmed here, unlike Collection IDs: " 42" and "42 " fail. A plus sign fails too,
  // and "00" is refused because its value is zero.
  for (const std::string bad : {"0", "-3", "+5", " 42", "42 ", "", "00", "9223372036854775808", "4.2"})
    EXPECT_EQ(parse_workflow_id(bad).error().message, "Invalid workflow ID: expected a positive numeric ID.") << bad;
  // The same rule holds through the full request, and a bad ID stops it before anything is sent.
  EXPECT_EQ(run(execute_workflow_request(*cloud, workflow(cloud::WorkflowOperation::Disable, {}, "+5"))).error().message,
            "Invalid workflow ID: expected a positive numeric ID.");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CollectionIntegrationsTest, WorkflowOperationsReachTheirResources) {
  ql::test::FakeWorkspaceTemplates state(fake);
  using Op = cloud::WorkflowOperation;
  // Signed in, a create without a definition gets this error; signed out, the same call gives a
  // signed-out reply, because the workspace is settled first.
  EXPECT_EQ(run(execute_workflow_request(*cloud, workflow(Op::Create))).error().message,
            "A workflow definition is required.");
  auto created = run(execute_workflow_request(*cloud, workflow(Op::Create, json{{"name", "Post to Slack"}})));
  ASSERT_TRUE(created) << created.error().message;
  // The fake numbers its first workflow 1, and the disable below relies on that ID.
  EXPECT_EQ((*created->data)["id"], 1);
  // Disable needs no payload from the caller: the operation itself supplies the body {"isEnabled":
  // false} for the PATCH.
  auto paused = run(execute_workflow_request(*cloud, workflow(Op::Disable, {}, "1")));
  ASSERT_TRUE(paused) << paused.error().message;
  EXPECT_EQ((*paused->data)["isEnabled"], false);
  EXPECT_EQ(fake.requests().back().method, "PATCH");
  EXPECT_EQ(fake.requests().back().path, "/v3/rest/workflows/1");
  EXPECT_EQ(json::parse(fake.requests().back().body), (json{{"isEnabled", false}}));
  // Slack channels live under a different root from the workflows, so the path can't be formed by
  // adding to the workflow one.
  const std::pair<Op, std::string> reads[] = {{Op::Capabilities, "/v3/rest/workflows/capabilities"},
                                              {Op::List, "/v3/rest/workflows"},
                                              {Op::SlackChannels,
                                               "/v3/rest/workflow-integrations/slack/resources/channel"}};
  for (const auto& [operation, path] : reads) {
    auto reply = run(execute_workflow_request(*cloud, workflow(operation)));
    ASSERT_TRUE(reply && reply->data) << path;
    EXPECT_EQ(fake.requests().back().path, path);
  }
  // The workflow that was paused above is still listed; disabling does not remove it.
  EXPECT_EQ((*run(execute_workflow_request(*cloud, workflow(Op::List)))->data)["workflows"].size(), 1u);
}

TEST_F(CollectionIntegrationsTest, NotionPagesAskForAConnectionFirst) {
  ql::test::FakeWorkspaceTemplates state(fake);
  using Op = cloud::WorkflowOperation;
  const auto search = [&](std::optional<json> payload) {
    return run(execute_workflow_request(*cloud, workflow(Op::NotionPages, std::move(payload))));
  };
  // The provider name is matched exactly, so "Notion" with a capital counts as no connection and
  // asks to connect. A "notion" row that is not active asks to reconnect, whether its key is
  // spelled `providerId` or `provider_id`.
  const std::pair<json, std::string> needs[] = {
      {json::array(), "connect"},
      {json::array({{{"providerId", "Notion"}, {"status", "active"}}}), "connect"},
      {json::array({{{"providerId", "notion"}, {"status", "inactive"}}, {{"provider_id", "notion"}, {"status", "disabled"}}}),
       "reconnect"},
  };
  for (const auto& [connections, required] : needs) {
    state.set_connections(connections);
    // There is no payload here, yet no error about it: the connection is looked at first, so the
    // user is told to connect before being asked for a search.
    auto reply = search(std::nullopt);
    ASSERT_TRUE(reply) << connections << ": " << reply.error().message;
    EXPECT_EQ(*reply->data, (json{{"pages", json::array()}, {"connectionRequired", required}})) << connections;
  }
  // None of those replies may have cost a search request; the empty page list is made on this
  // side.
  EXPECT_TRUE(fake.requests_to("/v3/rpc/notion/search").empty());

  // One active connection is enough, even with an inactive one listed before it. Only now does the
  // absent payload become an error.
  state.set_connections(json::array({{"notion", "inactive"}, {"notion", "active"}}));
  EXPECT_EQ(search(std::nullopt).error().message, "A page search is required.");
  auto pages = search(json{{"query", "notes"}});
  ASSERT_TRUE(pages) << pages.error().message;
  EXPECT_EQ((*pages->data)["pages"].size(), 2u);
  ASSERT_EQ(fake.requests_to("/v3/rpc/notion/search").size(), 1u);
  // The payload goes out as the body without changes.
  EXPECT_EQ(json::parse(fake.requests_to("/v3/rpc/notion/search")[0].body), (json{{"query", "notes"}}));

  // An object where a list is expected, and below it a row without a status, are errors. Treating
  // them as "no connection" would send the user off to connect an account that may already be
  // connected.
  state.set_connections(json{{"providerId", "notion"}});
  EXPECT_EQ(search(json::object()).error().message, "Could not read Notion connection status.");
  state.set_connections(json::array({{{"providerId", "notion"}}}));
  EXPECT_EQ(search(json::object()).error().message, "Could not read Notion connection status.");

  // A refusal of the connection check is the reply, unchanged.
  fake.on_rest("GET", "integration-connections", FakeReply::json(403, R"({"message":"No access","code":"c"})"));
  auto refused = search(json::object());
  ASSERT_TRUE(refused && refused->refusal);
  EXPECT_EQ(*refused->refusal, (IntegrationRefusal{"c", "No access", std::nullopt, 403}));
  // The connection is dropped before any answer, so there is no status to report and the result is
  // an error rather than a refusal. The fault takes the full path, while on_rest above takes only
  // the part after "/v3/rest/".
  fake.fault("GET", "/v3/rest/integration-connections", ql::test::FakeFault::drop(), std::nullopt);
  auto unreachable = search(json::object());
  ASSERT_FALSE(unreachable) << ql::json::write(*unreachable);
  EXPECT_TRUE(unreachable.error().message.starts_with("Could not check Notion connection: "))
      << unreachable.error().message;
}

}  // namespace
}  // namespace ql::workspace::test
