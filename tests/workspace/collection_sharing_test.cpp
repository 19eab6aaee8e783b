// A Collection's permission, collaborators and recordings against the fake
// cloud: the sharing plan, which write road the workspace's capabilities
// choose, the grant requests, and the second looks that settle a write
// whose answer was lost or refused.

#include <gtest/gtest.h>

#include "workspace/collection_sharing.hpp"
#include "workspace/manageable_spaces.hpp"
#include "workspace/space_access.hpp"
#include "workspace/space_collaborators.hpp"
#include "workspace/space_recordings.hpp"
#include "workspace_cloud.hpp"

namespace ql::workspace::test {
namespace {

using nlohmann::json;
using ql::test::FakeGraphQlAnswer;
using ql::test::FakeReply;

// A real UUID is needed here: the commands check the hosted id's form before they put it into a
// REST path.
constexpr std::string_view kSpaceUuid = "6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7";
constexpr std::string_view kMemberUuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The principal id is derived from the source, for example "pp-direct". Building it before
// `source` is moved is sound because a braced list is evaluated left to right; swapping those two
// elements would break it.
cloud::AccessRow row(std::string type, std::string source, bool removable, std::vector<std::string> labels = {}) {
  return {std::move(type), "pp-" + source, std::move(source), std::move(labels), removable};
}

TEST(CollectionPermissionPlanTest, PersonalRemovesDirectGrantsAndIsRefusedWhileOutsideAccessRemains) {
  using P = cloud::CloudSpacePermission;
  // Its public id, "pub-1", must equal the id passed to `collection_permission_plan` below, or the
  // plan is refused as belonging to another resource.
  const cloud::Resource folder{"folder", "pub-1"};
  const auto refusal = "This Collection has inherited or external sharing. Manage it in Quillory before making it Personal.";
  struct Case {
    const char* what;
    cloud::SharingState state;
    P permission;
    json batch;             // null when refused
    std::string refused = {};
  };
  // Three direct grants, of which `u-2` cannot be removed. Going Private lists `u-1` and `g-1` for
  // removal in this order; `u-2` is passed over and does not block the change.
  const cloud::SharingState removable{folder,
                                      {{"user", "u-1", "direct", {}, true},
                                       {"group", "g-1", "direct", {}, true},
                                       {"user", "u-2", "direct", {}, false}}};
  // Any one sign of outside access blocks Private: a public link, an inherited source, an
  // inherited label on an otherwise direct row, or an external recipient. Private and Shared both
  // ask for "restricted" access and differ only in the removals: Shared and Public send an empty
  // list and leave existing grants alone. The resource check applies to Shared too, as the last
  // case shows.
  const std::vector<Case> cases{
      {"public link", {folder, {}, cloud::PublicLink{true}}, P::Private, nullptr, refusal},
      {"inherited row", {folder, {row("user", "inherited", true)}}, P::Private, nullptr, refusal},
      {"inherited label", {folder, {row("user", "direct", true, {"inherited"})}}, P::Private, nullptr, refusal},
      {"outside recipient", {folder, {row("external_recipient", "direct", true)}}, P::Private, nullptr, refusal},
      {"removable grants",
       removable,
       P::Private,
       {{"access", "restricted"},
        {"removeInternalGrants",
         {{{"principalType", "user"}, {"principalPublicId", "u-1"}}, {{"principalType", "group"}, {"principalPublicId", "g-1"}}}}}},
      {"shared", removable, P::Shared, {{"access", "restricted"}, {"removeInternalGrants", json::array()}}},
      {"public", removable, P::Public, {{"access", "organization"}, {"removeInternalGrants", json::array()}}},
      {"another resource",
       {{"folder", "pub-2"}, {}},
       P::Shared,
       nullptr,
       "Quillory returned a mismatched Collection sharing policy"},
  };
  for (const auto& c : cases) {
    auto plan = collection_permission_plan(c.state, "pub-1", c.permission);
    // A null batch is the mark for an expected refusal. An empty removal list sits inside an
    // object, so it is not mistaken for one.
    if (c.batch.is_null()) {
      ASSERT_FALSE(plan) << c.what;
      EXPECT_EQ(plan.error().message, c.refused) << c.what;
    } else {
      ASSERT_TRUE(plan) << c.what << ": " << plan.error().message;
      EXPECT_EQ(*plan, c.batch) << c.what;
    }
  }
}

// Each test registers the answers its command should need, and those it leaves out show how far
// the command got. `answer_access` says who owns and shares the Collection, `answer_manageable`
// supplies the hosted id, and the capabilities answer picks REST or GraphQL for the write.
class CollectionSharingTest : public WorkspaceCloudTest {
 protected:
  // Collection 42: user 1 (the signed-in one) owns it, user 2 collaborates,
  // user 3 is a workspace member without access.
  void answer_access() {
    // Person ids are 10, 20 and 30 while user ids are 1, 2 and 3, so mixing up the two kinds
    // shows. The other members are null to keep the rows minimal.
    const auto person = [](int id, const char* first) {
      return json{{"id", id}, {"first_name", first}, {"last_name", nullptr}, {"email", nullptr}, {"avatar_url", nullptr}};
    };
    fake.hasura().on(
        std::string(kSpaceAccessOperation),
        FakeGraphQlAnswer::with_data(
            {{"me", {{"id", 1}}},
             {"folder_by_pk",
              {{"id", 42},
               {"permission", "shared"},
               {"permission_record",
                {{"id", 500},
                 {"users",
                  {{{"id", 10}, {"user_id", 1}, {"is_owner", true}}, {{"id", 11}, {"user_id", 2}, {"is_owner", false}}}}}}}},
             {"user",
              {{{"id", 1}, {"is_active", true}, {"person", person(10, "Ada")}},
               {{"id", 2}, {"is_active", true}, {"person", person(20, "Bo")}},
               {{"id", 3}, {"is_active", true}, {"person", person(30, "Cy")}}}}}));
  }
  // The hosted id is a parameter so that a test can send a malformed one; the numeric id stays 42,
  // matching `answer_access`.
  void answer_manageable(std::string public_id) {
    fake.hasura().on(std::string(kManageableSpacesOperation),
                     FakeGraphQlAnswer::with_data({{"me", {{"id", 1}}},
                                                   {"folder",
                                                    {{{"id", 42},
                                                      {"public_id", public_id},
                                                      {"name", "Plans"},
                                                      {"permission", "shared"},
                                                      {"creator_id", 1},
                                                      {"created_at", "c"},
                                                      {"updated_at", "u"},
                                                      {"is_subfolder", false}}}}}));
  }
  // Relative to the REST root, as `on_rest` takes it. Recorded requests carry the full path, so
  // comparisons must add "/v3/rest/".
  std::string sharing_path() const { return "sharing/resources/folder/" + std::string(kSpaceUuid); }
  std::vector<net::ServerRequest> rest_requests() const {
    // Keeps only REST traffic; the GraphQL lookups that come first would otherwise spoil the
    // checks that nothing was sent.
    std::vector<net::ServerRequest> out;
    for (auto& request : fake.requests())
      if (request.path.starts_with("/v3/rest/")) out.push_back(std::move(request));
    return out;
  }
};

TEST_F(CollectionSharingTest, WithoutASharingResourceThePermissionGoesThroughTheGraphQlColumn) {
  answer_access();
  answer_manageable(std::string(kSpaceUuid));
  // A 404 here is not a failure of the command. It means the workspace has no sharing resource for
  // this Collection, which sends the write down the GraphQL road.
  fake.on_rest("GET", sharing_path() + "/capabilities", FakeReply::json(404, R"({"message":"Not found"})"));
  fake.hasura().on(std::string(kUpdateSpacePermissionOperation),
                   FakeGraphQlAnswer::with_data({{"update_folder_by_pk",
                                                  {{"id", 42},
                                                   {"public_id", kSpaceUuid},
                                                   {"name", "Plans"},
                                                   {"permission", "public"},
                                                   {"creator_id", 1},
                                                   {"created_at", "c"},
                                                   {"updated_at", "u"},
                                                   {"is_subfolder", false}}}}));
  // The leading blank in " 42" is dropped: the mutation's variables below hold "42", still as text
  // and not as a number.
  auto changed = run(update_space_permission(*cloud, {workspace(), " 42", cloud::CloudSpacePermission::Public}));
  ASSERT_TRUE(changed) << changed.error().message;
  ASSERT_TRUE(changed->success);
  EXPECT_EQ(changed->space->permission, "public");
  const auto calls = fake.hasura().calls_of(kUpdateSpacePermissionOperation);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].variables, (json{{"id", "42"}, {"permission", "public"}}));
}

TEST_F(CollectionSharingTest, AHostedIdThatIsNotAUuidIsRefusedBeforeAnyRestRequest) {
  answer_access();
  // The hosted id becomes a segment of the REST path, and a value with slashes would change which
  // address is reached. It is therefore checked before the capabilities request, the first to use
  // it.
  answer_manageable("../../admin");
  auto changed = run(update_space_permission(*cloud, {workspace(), "42", cloud::CloudSpacePermission::Shared}));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "Invalid hosted Collection ID");
  EXPECT_TRUE(rest_requests().empty());
}

TEST_F(CollectionSharingTest, CollaboratorsOverRestArePutAndDeletedAtTheOneGrantAddress) {
  answer_access();
  answer_manageable(std::string(kSpaceUuid));
  // The write mode "canonical" together with `canManage` selects the REST road, so no GraphQL
  // mutation is registered in this test.
  fake.on_rest("GET", sharing_path() + "/capabilities", FakeReply::json(200, R"({"writeMode":"canonical","canManage":true})"));
  // The member lookup echoes whichever user id it was asked for, because the test adds user 3 and
  // removes user 2. Both get the same public id, so one grant address serves both writes.
  fake.hasura().on(std::string(kSharingMemberOperation),
                   [](const ql::test::FakeGraphQlCall& call) {
                     return FakeGraphQlAnswer::with_data(
                         {{"user", {{{"id", std::stoll(call.variables.at("id").get<std::string>())}, {"public_id", kMemberUuid}}}}});
                   });
  const auto grant = sharing_path() + "/internal-grants/user/" + std::string(kMemberUuid);
  fake.on_rest("PUT", grant, FakeReply::json(200, "{}"));
  // The answer is a 204 with no body, so success must not depend on parsing JSON.
  fake.on_rest("DELETE", grant, FakeReply::json(204, ""));

  // User 3 is a member without access and user 2 a collaborator who is not the owner, so neither
  // call is settled by the access query alone.
  auto added = run(add_space_collaborator(*cloud, {workspace(), "42", " 3 "}));
  ASSERT_TRUE(added) << added.error().message;
  auto removed = run(remove_space_collaborator(*cloud, {workspace(), "42", "2"}));
  ASSERT_TRUE(removed) << removed.error().message;

  std::vector<net::ServerRequest> writes;
  // The capabilities reads are dropped so that the indexes below refer to the two writes, in the
  // order they were made.
  for (auto& request : rest_requests())
    if (request.method != "GET") writes.push_back(std::move(request));
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].method, "PUT");
  EXPECT_EQ(json::parse(writes[0].body), (json{{"accessLevel", "read"}}));
  EXPECT_EQ(writes[1].method, "DELETE");
  // The address alone identifies the grant to delete; only the PUT carries a body, with the access
  // level.
  EXPECT_TRUE(writes[1].body.empty());
  EXPECT_EQ(writes[0].path, writes[1].path);
  EXPECT_EQ(writes[0].path, "/v3/rest/" + grant);
}

TEST_F(CollectionSharingTest, TheOwnerCannotBeRemovedAndNothingIsSent) {
  // The access query is enough to refuse: it marks user 1 as owner. The command must stop there,
  // without asking for manageable Collections or reaching REST.
  answer_access();
  auto removed = run(remove_space_collaborator(*cloud, {workspace(), "42", "1"}));
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, "The Collection owner cannot be removed");
  EXPECT_TRUE(fake.hasura().calls_of(kManageableSpacesOperation).empty());
  EXPECT_TRUE(rest_requests().empty());
}

class SpaceRecordingsTest : public WorkspaceCloudTest {
 protected:
  // The lookup of recording 7 is the same for these tests, so it is answered once here, while the
  // access answers vary. `row(7)` cannot be the helper above, which needs at least three
  // arguments.
  SpaceRecordingsTest() {
    fake.hasura().on("QuilloryRecorder_RecordingById", FakeGraphQlAnswer::with_data({{"interview", {row(7)}}}));
  }
  // The access query's answers in turn (the last one stays).
  void answer_access(std::vector<json> items_per_look) {
    // `items_per_look` is copied into the handler because the argument is gone once this method
    // returns; `this` is captured for the shared counter.
    fake.hasura().on(std::string(kSpaceRecordingAccessOperation), [this, items_per_look](const ql::test::FakeGraphQlCall&) {
      // Counts the look and picks its answer. With two entries, looks 0, 1 and 2 take entries 0, 1
      // and 1. The list must not be empty, as `size() - 1` would then wrap to a huge index.
      const auto look = std::min<std::size_t>(looks++, items_per_look.size() - 1);
      return FakeGraphQlAnswer::with_data({{"folder_by_pk", {{"id", 42}, {"public_id", "space-pub"}}},
                                           {"interview", {{{"id", 7}, {"public_id", row(7)["public_id"]}}}},
                                           {"folder_item", items_per_look[look]}});
    });
  }
  // One membership: folder item 99 holds recording 7. The public id comes from `row(7)`, so it
  // agrees with what the recording lookup returns.
  static json item() { return json::array({{{"id", 99}, {"interview_id", 7}, {"call", {{"id", 7}, {"public_id", row(7)["public_id"]}}}}}); }
  // GoogleTest builds a new fixture for each test, so the count starts at 0 every time.
  std::size_t looks = 0;
};

TEST_F(SpaceRecordingsTest, ARecordingAlreadyInTheCollectionSendsNoWrite) {
  // The item is there on the first look, so the command answers with the existing membership, 99,
  // and adding twice is harmless.
  answer_access({item()});
  auto added = run(add_recording_to_space(*cloud, {workspace(), "42", "7"}));
  ASSERT_TRUE(added) << added.error().message;
  ASSERT_TRUE(added->success);
  EXPECT_EQ(added->membership->folderItemId, "99");
  EXPECT_TRUE(fake.requests_to("/v3/rest/folders/space-pub/items").empty());
}

TEST_F(SpaceRecordingsTest, AWriteAnswered500WhileTheItemExistsSucceedsThroughTheSecondLook) {
  // The first look finds nothing, so the write is sent; the second finds the item. That turns the
  // 500 into a success, because the state asked for has been reached.
  answer_access({json::array(), item()});
  fake.on_rest("POST", "folders/space-pub/items", FakeReply::json(500, R"({"message":"Internal error"})"));
  auto added = run(add_recording_to_space(*cloud, {workspace(), "42", "7"}));
  ASSERT_TRUE(added) << added.error().message;
  ASSERT_TRUE(added->success);
  EXPECT_EQ(added->membership->recordingId, "7");
  // One look before the write and one after it; a further look would mean the command kept
  // polling.
  EXPECT_EQ(looks, 2u);
  const auto posts = fake.requests_to("/v3/rest/folders/space-pub/items");
  // The failed POST is not repeated; the second look decides instead.
  ASSERT_EQ(posts.size(), 1u);
  // The body names the recording by its public id, not by the "7" the caller passed.
  EXPECT_EQ(json::parse(posts[0].body), (json{{"recording_id", row(7)["public_id"]}}));
}

TEST_F(SpaceRecordingsTest, WithoutTheItemOnTheSecondLookTheWritesFailureStands) {
  // A single empty entry answers every look, so the second one cannot confirm the item either and
  // the error of the POST is returned.
  answer_access({json::array()});
  fake.on_rest("POST", "folders/space-pub/items", FakeReply::json(500, R"({"message":"Internal error"})"));
  auto added = run(add_recording_to_space(*cloud, {workspace(), "42", "7"}));
  ASSERT_FALSE(added);
  // Only the part naming the step is checked, so the rest of the message may change without
  // breaking this test.
  EXPECT_NE(added.error().message.find("Add recording to Collection"), std::string::npos) << added.error().message;
}

}  // namespace
}  // namespace ql::workspace::test
