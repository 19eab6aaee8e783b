// Deleting and renaming a Collection and the Collection policy against the
// fake cloud: who may delete, what the mutations' answers mean, the name
// rules, and the policy values that switch local Collections off.

#include "workspace/collection_changes.hpp"

#include "collection_commands_fixture.hpp"
#include "workspace/space_access.hpp"

namespace ql::workspace::command_test {
namespace {

// The signed-in user 1 owns the Collection, or only collaborates on it.
json access(bool owner, json folder_id = 42) {
  // Ownership is found by matching `me.id` with `user_id` in the permission record. The row's own
  // id, 9, differs from the user's, so code that compared the wrong field would find no owner.
  // Passing another `folder_id` makes the cloud answer for a different Collection than the one
  // asked for.
  return json{{"me", {{"id", 1}}},
              {"folder_by_pk",
               {{"id", folder_id},
                {"permission", "shared"},
                {"permission_record", {{"id", 5}, {"users", {{{"id", 9}, {"user_id", 1}, {"is_owner", owner}}}}}}}},
              {"user", {{{"id", 1}, {"is_active", true}, {"person", nullptr}}}}};
}

// Each helper runs a command to its end before returning, so a test can look at the received calls
// straight away.
class CollectionChangesTest : public CollectionCommandsTest {
 protected:
  Result<SpaceDeleteResult> remove(std::string id) {
    return run(delete_space(*cloud, cloud::DeleteQuillorySpaceRequest{workspace(), std::move(id)}));
  }
  Result<SpaceMutationResult> rename(std::string id, std::string name) {
    return run(rename_space(*cloud, cloud::RenameQuillorySpaceRequest{workspace(), std::move(id), std::move(name)}));
  }
  // Counts the delete mutations that reached the fake. Zero proves that a refusal happened before
  // anything was changed.
  std::size_t deletes() { return calls_of(kDeleteSpaceOperation).size(); }
};

TEST_F(CollectionChangesTest, OnlyAnOwnerDeletes) {
  answer(std::string(kSpaceAccessOperation), access(false));
  auto refused = remove("42");
  // Not being an owner is an ordinary reply with success false and a message, not an error; a
  // caller has to check both levels.
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_TRUE(refused->authenticated);
  EXPECT_FALSE(refused->success);
  EXPECT_EQ(refused->message, "Only a Collection owner can delete it");
  EXPECT_EQ(deletes(), 0u);

  // A view that failed gives its own message.
  answer(std::string(kSpaceAccessOperation), access(true, 43));
  // The access answer names 43 while 42 was asked for. Even with the owner flag set, the mismatch
  // must stop the delete, or rights on one Collection would be used to delete another.
  EXPECT_EQ(remove("42")->message, "Quillory returned a mismatched Collection");
  EXPECT_EQ(deletes(), 0u);

  answer(std::string(kSpaceAccessOperation), access(true));
  answer(std::string(kDeleteSpaceOperation), {{"delete_folder_by_pk", {{"id", 42}}}});
  // The padded ID is trimmed before use: the mutation gets the string "42", and the number 42 in
  // the answer is accepted as the same ID.
  auto deleted = remove(" 42 ");
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(deleted->success);
  EXPECT_EQ(deleted->spaceId, "42");
  EXPECT_EQ(deleted->message, std::nullopt);
  ASSERT_EQ(deletes(), 1u);
  EXPECT_EQ(calls_of(kDeleteSpaceOperation)[0].variables, json({{"id", "42"}}));
  EXPECT_EQ(calls_of(kDeleteSpaceOperation)[0].query, kDeleteSpaceQuery);
}

// Access is granted throughout, so each failure here comes from the mutation's own answer.
TEST_F(CollectionChangesTest, TheDeleteMutationsAnswerCounts) {
  answer(std::string(kSpaceAccessOperation), access(true));
  // A null row means that nothing was deleted. It is an error, so the caller can't take an
  // answered request for a completed delete.
  answer(std::string(kDeleteSpaceOperation), {{"delete_folder_by_pk", nullptr}});
  EXPECT_EQ(remove("42").error().message, "Quillory did not delete the Collection");
  // IDs are compared as text: "042" is not "42", although both are the same number.
  answer(std::string(kDeleteSpaceOperation), {{"delete_folder_by_pk", {{"id", "042"}}}});
  EXPECT_EQ(remove("42").error().message, "Quillory returned a mismatched deleted Collection");
  // The server's own words, "permission denied", are replaced by a general message and do not
  // reach the caller.
  fake.hasura().on(std::string(kDeleteSpaceOperation), FakeGraphQlAnswer::error("permission denied"));
  EXPECT_EQ(remove("42").error().message, "Quillory request failed. Please try again.");
}

TEST_F(CollectionChangesTest, DeleteChecksTheIdBeforeTheSignIn) {
  sign_out();
  // The ID is bad and the user is signed out, so getting the ID message proves which check runs
  // first. The inner space is not trimmed away.
  EXPECT_EQ(remove("4 2").error().message, "Collection ID must be a numeric Quillory ID");
  auto signed_out = remove("42");
  ASSERT_TRUE(signed_out);
  EXPECT_FALSE(signed_out->authenticated);
  EXPECT_EQ(signed_out->message, "Sign in to Quillory to delete a Collection");
  // Neither attempt may send a query, not even the access lookup that comes before a delete.
  EXPECT_EQ(graphql_calls(), 0u);
}

TEST_F(CollectionChangesTest, RenameSendsTheTrimmedNameAndRepliesTheRow) {
  answer(std::string(kRenameSpaceOperation), {{"update_folder_by_pk",
                                               {{"id", 7},
                                                {"public_id", "p7"},
                                                {"name", "New  name"},
                                                {"permission", "private"},
                                                {"creator_id", 3},
                                                {"created_at", "a"},
                                                {"updated_at", "b"},
                                                {"is_subfolder", true}}}});
  // The spaces and the line break at the ends go, but the double space inside the name stays, both
  // in the variables sent and in the row returned.
  auto reply = rename(" 7 ", "  New  name\n");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(reply->success);
  ASSERT_TRUE(reply->space);
  EXPECT_EQ(reply->space->name, "New  name");
  EXPECT_TRUE(reply->space->isSubfolder);
  // Not selected by the mutation: unknown, not zero.
  EXPECT_EQ(reply->space->recordingCount, std::nullopt);
  EXPECT_EQ(reply->space->itemCount, std::nullopt);
  // With no recordings in the answer, the membership list must be marked incomplete, or an empty
  // list could be read as an empty Collection.
  EXPECT_FALSE(reply->space->recordingMembershipsComplete);
  auto calls = calls_of(kRenameSpaceOperation);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].variables, json({{"id", "7"}, {"name", "New  name"}}));
  EXPECT_EQ(calls[0].query, kRenameSpaceQuery);

  // Unlike delete, a null row here is a reply: signed in, not successful, with neither a space nor
  // a message. A caller that wants to show a reason has to supply its own.
  answer(std::string(kRenameSpaceOperation), {{"update_folder_by_pk", nullptr}});
  auto missing = rename("7", "x");
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_TRUE(missing->authenticated);
  EXPECT_FALSE(missing->success);
  EXPECT_EQ(missing->space, std::nullopt);
  EXPECT_EQ(missing->message, std::nullopt);
}

TEST_F(CollectionChangesTest, RenameChecksTheIdThenTheNameThenTheSignIn) {
  sign_out();
  // This call breaks all three rules at once and the next breaks two, so the message returned
  // shows the order of the checks.
  EXPECT_EQ(rename("x", " ").error().message, "Collection ID must be a numeric Quillory ID");
  EXPECT_EQ(rename("7", " \t").error().message, "A Collection name is required");
  auto signed_out = rename("7", "n");
  ASSERT_TRUE(signed_out);
  EXPECT_FALSE(signed_out->authenticated);
  EXPECT_EQ(signed_out->message, "Sign in to Quillory to rename a Collection");
  EXPECT_EQ(graphql_calls(), 0u);
}

TEST_F(CollectionChangesTest, ThePolicyValueThatTurnsLocalCollectionsOff) {
  struct Case {
    json setting;
    bool enabled;
  };
  // Collections stay on unless the value is the boolean false or an array holding just false. No
  // row, null, 0, the text "false" and an empty array all leave them on, and so do the mixed
  // arrays [true, false] and ["false", false]. Reading the value by general truthiness would
  // wrongly switch them off for 0 or null.
  for (const Case& c : {
           Case{json::array(), true},
           Case{{{{"value", false}}}, false},
           Case{{{{"value", true}}}, true},
           Case{{{{"value", {false}}}}, false},
           Case{{{{"value", {true, false}}}}, true},
           Case{{{{"value", "false"}}}, true},
           Case{{{{"value", 0}}}, true},
           Case{{{{"value", nullptr}}}, true},
           Case{{{{"value", json::array()}}}, true},
           Case{{{{"value", {"false", false}}}}, true},
       }) {
    // Scripting the operation again replaces the answer of the case before.
    answer(std::string(kCollectionPolicyOperation), {{"organization_setting", c.setting}});
    auto reply = run(get_collection_policy(*cloud, workspace()));
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->localCollectionsEnabled, c.enabled) << c.setting.dump();
    EXPECT_TRUE(reply->authenticated);
  }
  // The calls of all the cases have piled up by now; the first stands for them. The query takes no
  // variables, so the workspace is not among them.
  auto call = calls_of(kCollectionPolicyOperation).at(0);
  EXPECT_EQ(call.variables, json::object());
  EXPECT_TRUE(call.query.starts_with("\n      query QuilloryRecorder_CollectionPolicy {\n"));
  EXPECT_TRUE(call.query.ends_with("\n      }\n    "));

  fake.hasura().on(std::string(kCollectionPolicyOperation), FakeGraphQlAnswer::error("x"));
  // A failed lookup is reported as an error and not turned into the default "on".
  EXPECT_EQ(run(get_collection_policy(*cloud, workspace())).error().message,
            "Quillory request failed. Please try again.");

  sign_out();
  auto signed_out = run(get_collection_policy(*cloud, workspace(" org-1")));
  ASSERT_TRUE(signed_out);
  EXPECT_FALSE(signed_out->authenticated);
  // The workspace ID comes back exactly as given, leading space included, and local Collections
  // remain on while signed out.
  EXPECT_EQ(signed_out->workspaceId, " org-1");
  EXPECT_TRUE(signed_out->localCollectionsEnabled);
}

}  // namespace
}  // namespace ql::workspace::command_test
