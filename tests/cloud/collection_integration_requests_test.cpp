// The integration and workflow requests as the front end sends them: one
// flat object with the workspace context spread beside the command's own
// members, read in a fixed order so that the first fault named is always
// the same one.

#include <gtest/gtest.h>

#include "cloud/collection_integration_requests.hpp"

namespace ql::cloud {
namespace {

using nlohmann::json;

// Reads JSON requests into typed records and compares either the record or the exact text of the
// first error. Members that are present are visited in key order, then absent ones are reported,
// and the workspace context is read after the command's own members. Changing that order changes
// which fault a caller sees, so the tables hold requests with several faults at once. The last
// tests cover the workflow request, with its operation and payload, and the connection record,
// which also reads from a pair.
const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Takes its argument by value, so the caller's object stays as it was. An empty {} arrives as
// null, and the assignment by key turns it into an object holding just workspaceId.
json with_context(json own) {
  own["workspaceId"] = "org-1";
  return own;
}

TEST(CollectionIntegrationRequests, ReadTheFlatObjectWithItsContext) {
  // The workspace id keeps its surrounding spaces, and a null flag reads as none. Unknown members
  // are skipped whole: the number under extra.workspaceId is never taken for the real, top-level
  // one.
  auto list = read_collection_integrations_request(
      json{{"collectionPublicId", kId}, {"workspaceId", " org-1 "}, {"useStaging", nullptr}, {"useLocal", true},
           {"extra", {{"workspaceId", 5}}}, {"more", json::array({1, 2})}});
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(*list, (CollectionIntegrationsRequest{kId, {" org-1 ", std::nullopt, true}}));

  auto destinations = read_collection_integration_destinations_request(
      with_context({{"collectionPublicId", kId}, {"recipeKey", "slack"}, {"cursor", ""}}));
  ASSERT_TRUE(destinations) << destinations.error().message;
  // An empty cursor stays a text; only null or absence is none.
  EXPECT_EQ(destinations->cursor, std::optional<std::string>(""));
  EXPECT_EQ(read_collection_integration_destinations_request(
                with_context({{"collectionPublicId", kId}, {"recipeKey", "slack"}, {"cursor", nullptr}}))
                ->cursor,
            std::nullopt);

  auto disable = read_disable_collection_integration_request(
      with_context({{"collectionPublicId", kId}, {"bindingId", "b-1"}}));
  ASSERT_TRUE(disable);
  EXPECT_EQ(disable->bindingId, "b-1");
  // Both flags are absent here and stay nullopt rather than becoming false, so "not said" and "no"
  // remain distinct.
  EXPECT_EQ(disable->context, (CloudWorkspaceContext{"org-1", std::nullopt, std::nullopt}));
}

TEST(CollectionIntegrationRequests, DestinationTakesBothForms) {
  struct Case {
    json destination;
    // Empty means the destination must be refused with the text in error.
    std::optional<CollectionIntegrationDestinationInput> read;
    std::string error;
  };
  using D = CollectionIntegrationDestinationInput;
  // The array form goes by position: ["C1", null, "T1"] fills the first and third fields and
  // leaves the second empty. One element is enough, since the later two are optional, but none or
  // four is an error. The object form goes by name, needs id and ignores the unknown "colour".
  const Case cases[] = {
      {json::array({"C1"}), D{"C1", std::nullopt, std::nullopt}, ""},
      {json::array({"C1", nullptr, "T1"}), D{"C1", std::nullopt, "T1"}, ""},
      {{{"id", "C1"}, {"label", "#general"}, {"colour", "red"}}, D{"C1", "#general", std::nullopt}, ""},
      {json::array(), std::nullopt,
       "invalid length 0, expected struct CollectionIntegrationDestinationInput with 3 elements"},
      {json::array({"C1", "a", "b", "c"}), std::nullopt, "invalid length 4, expected fewer elements in array"},
      {{{"label", "#general"}}, std::nullopt, "missing field `id`"},
      {"C1", std::nullopt, "invalid type: string \"C1\", expected struct CollectionIntegrationDestinationInput"},
      {nullptr, std::nullopt, "invalid type: null, expected struct CollectionIntegrationDestinationInput"},
  };
  for (const auto& c : cases) {
    // The other members are valid in every row, so a refusal can only come from the destination.
    auto read = read_create_collection_integration_request(
        with_context({{"collectionPublicId", kId}, {"recipeKey", "slack"}, {"destination", c.destination}}));
    if (c.read) {
      ASSERT_TRUE(read) << c.destination << ": " << read.error().message;
      EXPECT_EQ(read->destination, *c.read) << c.destination;
    } else {
      ASSERT_FALSE(read) << c.destination;
      EXPECT_EQ(read.error().message, c.error) << c.destination;
    }
  }
}

TEST(CollectionIntegrationRequests, TheFirstFaultIsNamedInReadingOrder) {
  struct Case {
    json request;
    std::string error;
  };
  // The request as a whole must be an object, although its destination may be an array. The json
  // type keeps its keys sorted, so the order in which a row is written has no effect: recipeKey
  // stands first in the second row, yet the fault named is that of collectionPublicId.
  const Case cases[] = {
      {json::array({kId, "org-1"}), "invalid type: sequence, expected struct CreateCollectionIntegrationRequest"},
      // Present members first, in key order: "collectionPublicId" < "recipeKey".
      {with_context({{"recipeKey", 3}, {"collectionPublicId", false}}),
       "invalid type: boolean `false`, expected a string"},
      // A present member's fault beats an absent one that comes first.
      {with_context({{"recipeKey", nullptr}}), "invalid type: null, expected a string"},
      // An object destination is read whole when visited.
      {with_context({{"destination", json::object()}, {"recipeKey", "r"}}), "missing field `id`"},
      // Then the absent ones, in declared order.
      {with_context({{"destination", {"C1"}}}), "missing field `collectionPublicId`"},
      {with_context({{"collectionPublicId", kId}}), "missing field `recipeKey`"},
      {with_context({{"collectionPublicId", kId}, {"recipeKey", "r"}}), "missing field `destination`"},
  };
  for (const auto& c : cases) {
    auto read = read_create_collection_integration_request(c.request);
    ASSERT_FALSE(read) << c.request;
    EXPECT_EQ(read.error().message, c.error) << c.request;
  }

  // Without the workspace: named only when the own members read.
  EXPECT_EQ(read_collection_integrations_request(json{{"collectionPublicId", kId}}).error().message,
            "missing field `workspaceId`");
  // With both missing, the command's own member is named before the workspace.
  EXPECT_EQ(read_collection_integrations_request(json::object()).error().message,
            "missing field `collectionPublicId`");
  // Three context members are wrong at once. In key order useLocal comes before useStaging and
  // workspaceId, so the integer 1 is the fault reported.
  EXPECT_EQ(read_collection_integrations_request(
                json{{"collectionPublicId", kId}, {"useStaging", "yes"}, {"useLocal", 1}, {"workspaceId", 2}})
                .error()
                .message,
            "invalid type: integer `1`, expected a boolean");
  // The workspace is missing too, but the wrong type of a member that is present is reported
  // first.
  EXPECT_EQ(read_collection_integrations_request(json{{"collectionPublicId", kId}, {"useStaging", "yes"}})
                .error()
                .message,
            "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(read_disable_collection_integration_request(json{{"collectionPublicId", kId}, {"workspaceId", "w"}})
                .error()
                .message,
            "missing field `bindingId`");
  // An absent and a null flag read alike.
  EXPECT_EQ(read_collection_integrations_request(with_context({{"collectionPublicId", kId}, {"useStaging", nullptr}})),
            read_collection_integrations_request(with_context({{"collectionPublicId", kId}})));
}

TEST(WorkflowRequestRecord, ReadsItsOperationPayloadAndWorkflowId) {
  // The operation may be an object with the variant as its single key and null as its value, which
  // reads the same as the bare name used for "create" below. A null payload counts as none.
  auto read = read_workflow_request(
      with_context({{"operation", {{"disable", nullptr}}}, {"workflowId", "42"}, {"payload", nullptr}}));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->operation, WorkflowOperation::Disable);
  EXPECT_EQ(read->workflowId, std::optional<std::string>("42"));
  EXPECT_EQ(read->payload, std::nullopt);

  auto create = read_workflow_request(with_context({{"operation", "create"}, {"payload", {{"name", "W"}}}}));
  ASSERT_TRUE(create);
  // The payload is handed on as the JSON it came as, with no check of its members here.
  EXPECT_EQ(create->payload, (json{{"name", "W"}}));

  EXPECT_EQ(read_workflow_request(with_context({{"operation", "pause"}})).error().message,
            "unknown variant `pause`, expected one of `capabilities`, `list`, `create`, `disable`, `slackChannels`, "
            "`notionPages`");
  // The id must be a text even when it is all digits: "42" reads above, the number 42 does not.
  EXPECT_EQ(read_workflow_request(with_context({{"operation", "disable"}, {"workflowId", 42}})).error().message,
            "invalid type: integer `42`, expected a string");
  // Just the workspace is present, so the missing operation is what gets named.
  EXPECT_EQ(read_workflow_request(with_context({})).error().message, "missing field `operation`");
}

TEST(IntegrationConnectionRecord, TakesEitherSpellingAndThePair) {
  EXPECT_EQ(ql::json::from_value<IntegrationConnection>(json{{"provider_id", "notion"}, {"status", "active"}}),
            (IntegrationConnection{"notion", "active"}));
  // The pair goes by position, provider first and status second.
  EXPECT_EQ(ql::json::from_value<IntegrationConnection>(json::array({"notion", "inactive"})),
            (IntegrationConnection{"notion", "inactive"}));
  // A provider without a status does not make a connection; there is no default to fall back on.
  EXPECT_FALSE(ql::json::from_value<IntegrationConnection>(json{{"providerId", "notion"}}));
}

}  // namespace
}  // namespace ql::cloud
