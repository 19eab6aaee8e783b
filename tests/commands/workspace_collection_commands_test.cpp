// The workspace Collection commands through the shell, as the front end
// calls them, against the fake cloud: each of them reaches the cloud
// through the program's cloud services record and replies its record with
// the keys in the front end's order.

#include <gtest/gtest.h>

#include "cloud/http_clients.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/signed_in.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using ql::test::FakeGraphQlAnswer;

// ordered_json keeps the keys as the text has them; plain json would sort them and hide a change
// of order.
std::vector<std::string> collection_reply_keys(const std::string& body) {
  std::vector<std::string> keys;
  const auto reply = ordered_json::parse(body);
  for (const auto& [key, value] : reply.items()) keys.push_back(key);
  return keys;
}

class WorkspaceCollectionCommandsTest : public SurfaceTest {
 protected:
  // Members are built before this body runs, so fake can already issue the token that signs the
  // app in.
  WorkspaceCollectionCommandsTest() {
    ql::test::sign_in(app, fake.identity().issue_tokens().access_token, std::nullopt);
  }
  void script(std::string operation, json data) {
    fake.hasura().on(std::move(operation), FakeGraphQlAnswer::with_data(std::move(data)));
  }

  // Declared before clients, whose initialiser calls fake.trust(). Destruction runs in reverse, so
  // the clients' scope ends while the fake still exists.
  ql::test::FakeCloud fake;
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(fake.trust())};
  const json context = {{"workspaceId", "org-1"}};
};

// Scripts the cloud's answers first, then makes one call per command and compares the list of
// reply keys. An operation name here has to match the one the command sends, or the scripted data
// is not the answer it gets.
TEST_F(WorkspaceCollectionCommandsTest, EachCommandRepliesItsRecord) {
  script("QuilloryRecorder_Folders",
         {{"folder", json::array()}, {"folder_aggregate", {{"aggregate", {{"count", 0}}}}}});
  script("QuilloryRecorder_FavoriteFolderItems", {{"favorite_item", json::array()}});
  // The favourite row for folder 4 is there already, which is the state the request below asks
  // for, and no favourite mutation is scripted.
  script("QuilloryRecorder_FolderFavoriteState",
         {{"folder_by_pk", {{"id", 4}}}, {"favorite_item", {{{"id", 1}, {"item_id", 4}}}}});
  // A null row stands for a rename that matched no space; the command still has to succeed and
  // write its full set of keys.
  script("QuilloryRecorder_RenameSpace", {{"update_folder_by_pk", nullptr}});
  // With folder_by_pk null the access view holds no folder. The access list must still write all
  // its keys, and the delete has to stop at this point.
  script("QuilloryRecorder_SpaceAccess", {{"me", {{"id", 1}}}, {"folder_by_pk", nullptr}, {"user", json::array()}});
  script("QuilloryRecorder_CollectionPolicy", {{"organization_setting", {{{"value", {false}}}}}});

  struct Case {
    const char* command;
    json payload;
    std::vector<std::string> keys;
  };
  const std::vector<std::string> head = {"authenticated", "workspaceId", "environment"};
  // Works on a copy of head, so each case gets the three shared keys followed by its own, in the
  // full order of the reply.
  auto with = [&](std::vector<std::string> rest) {
    auto keys = head;
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
  };
  for (const Case& c : {
           Case{"list_quillory_folders",
                {{"request", {{"context", context}}}},
                with({"folders", "page", "pageSize", "hasMore", "totalCount"})},
           Case{"list_quillory_favorite_folders", {{"request", {{"context", context}}}}, with({"folders"})},
           Case{"set_quillory_folder_favorite",
                {{"request", {{"context", context}, {"folderId", "4"}, {"favorited", true}}}},
                with({"success", "folderId", "favorited", "message"})},
           Case{"rename_quillory_space",
                {{"request", {{"context", context}, {"spaceId", "4"}, {"name", "N"}}}},
                with({"success", "space", "message"})},
           Case{"delete_quillory_space",
                {{"request", {{"context", context}, {"spaceId", "4"}}}},
                with({"success", "spaceId", "message"})},
           Case{"get_quillory_collection_policy", {{"context", context}}, with({"localCollectionsEnabled"})},
           Case{"list_quillory_space_access",
                {{"request", {{"context", context}, {"spaceId", "4"}}}},
                with({"success", "spaceId", "permissionId", "permission", "currentUserId", "canManage", "members",
                      "message"})},
       }) {
    auto reply = call(c.command, c.payload);
    // This success belongs to the call as a whole. The "success" key inside a record is a separate
    // value, which the test does not compare. A failed assertion ends the test before an empty
    // reply could be read.
    ASSERT_TRUE(reply && reply->success) << c.command << ": " << (reply ? reply->body : "no reply");
    EXPECT_EQ(collection_reply_keys(reply->body), c.keys) << c.command;
    EXPECT_EQ(json::parse(reply->body).at("authenticated"), true) << c.command;
  }
  // One value followed from script to reply: the false in organization_setting comes back as the
  // policy flag.
  EXPECT_EQ(answer("get_quillory_collection_policy", {{"context", context}}).at("localCollectionsEnabled"), false);
  // The delete was refused on the access view: no mutation went out.
  EXPECT_TRUE(fake.hasura().calls_of("QuilloryRecorder_DeleteSpace").empty());
}

TEST_F(WorkspaceCollectionCommandsTest, InputFaultsAreTheCommandsFailure) {
  EXPECT_EQ(refusal("delete_quillory_space", {{"request", {{"context", context}, {"spaceId", "x"}}}}),
            "Collection ID must be a numeric Quillory ID");
  // A workspaceId of a single space counts as no workspace.
  EXPECT_EQ(refusal("list_quillory_folders", {{"request", {{"context", {{"workspaceId", " "}}}}}}),
            "A Quillory workspace is required");
  // The fixture is signed in, so the empty call list shows that both ids are checked before any
  // operation is sent.
  EXPECT_TRUE(fake.hasura().calls().empty());
}

}  // namespace
}  // namespace ql::commands::test
