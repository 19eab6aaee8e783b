// The access view of a Collection: who has access under each permission,
// the order of the members, the replies that are not the Collection asked
// for, the display names, and the command over the fake cloud.

#include "workspace/space_access.hpp"

#include "collection_commands_fixture.hpp"
#include "json/codec.hpp"

namespace ql::workspace::command_test {
namespace {

// `id` is JSON rather than a string because the tests pass a member's id both as a number and as
// text. `person` may be null, for a member without a person row.
json member(json id, json person, bool active = true) {
  return json{{"id", std::move(id)}, {"is_active", active}, {"person", std::move(person)}};
}
// Names and email stay JSON so that a case can pass null as well as text. The avatar is null in
// each person built here.
json person(json id, json first, json last, json email = nullptr) {
  return json{
      {"id", std::move(id)}, {"first_name", first}, {"last_name", last}, {"email", email}, {"avatar_url", nullptr}};
}
// `id` is the permission row's own id, and `user_id` is what ties the row to a member. The two
// must not be mixed up: the tests expect the row's id back as `permissionUserId`.
json grant(json id, json user_id, bool owner) {
  return json{{"id", std::move(id)}, {"user_id", std::move(user_id)}, {"is_owner", owner}};
}

// Owner 1 (Zed), collaborator 2 (amy), and 3 (Bob) with no row.
json access_reply(std::string permission, json folder_id = 42, json me = {{"id", 1}}) {
  // The members are listed as 3, 2, 1, the reverse of the expected view, so a view that kept the
  // reply's order would fail. Their ids, like the rows' user ids, mix text and numbers on purpose.
  return json{{"me", me},
              {"folder_by_pk",
               {{"id", folder_id},
                {"permission", permission},
                {"permission_record", {{"id", 500}, {"users", {grant(10, 1, true), grant(11, "2", false)}}}}}},
              {"user",
               {member("3", person(30, "Bob", nullptr)), member(2, person(20, "amy", "Lee")),
                member(1, person(10, "Zed", nullptr))}}};
}

// Decodes the reply into its typed form first, then builds the view from that. `space_id` is the
// Collection asked for, which the view compares with the id in the reply; changing only one of the
// two makes a mismatch.
SpaceAccessResult build(json reply, std::string space_id = "42") {
  auto decoded = ql::json::from_value<SpaceAccessGraphQlResponse>(reply);
  EXPECT_TRUE(decoded) << decoded.error().message;
  return build_space_access("org-1", "production", std::move(space_id), std::move(*decoded));
}

// Keeps the view's order, so comparing the result checks both who is listed and in what sequence.
std::vector<std::string> ids_of(const SpaceAccessResult& view) {
  std::vector<std::string> ids;
  for (const auto& m : view.members) ids.push_back(m.userId);
  return ids;
}

TEST(SpaceAccessView, WhoHasAccessFollowsThePermission) {
  struct Case {
    const char* permission;
    std::vector<bool> access;  // members 1 (owner), 2 (collaborator), 3 (no row)
  };
  // The permission is matched with its case: "Shared" is not "shared" and leaves access to the
  // owner alone, just as "private" does.
  for (const Case& c : {Case{"public", {true, true, true}}, Case{"shared", {true, true, false}},
                        Case{"private", {true, false, false}}, Case{"Shared", {true, false, false}}}) {
    auto view = build(access_reply(c.permission));
    ASSERT_TRUE(view.success) << c.permission;
    // Must stop the test on failure, since the loop below indexes three members and relies on
    // their order to match `access`.
    ASSERT_EQ(ids_of(view), (std::vector<std::string>{"1", "2", "3"})) << c.permission;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(view.members[i].hasAccess, c.access[i]) << c.permission << i;
  }
  auto view = build(access_reply("shared"));
  EXPECT_TRUE(view.canManage);
  EXPECT_EQ(view.permissionId, "500");
  EXPECT_EQ(view.currentUserId, "1");
  EXPECT_TRUE(view.members[0].isOwner);
  // This is the permission row's id (10), not the user's id (1).
  EXPECT_EQ(view.members[0].permissionUserId, "10");
  // The row's user id "2" (text) is the member's id 2 (number).
  EXPECT_TRUE(view.members[1].isCollaborator);
  EXPECT_EQ(view.members[1].permissionUserId, "11");
  EXPECT_FALSE(view.members[2].isOwner || view.members[2].isCollaborator);
  EXPECT_EQ(view.members[2].permissionUserId, std::nullopt);
}

TEST(SpaceAccessView, OwnersFirstThenNamesWithoutCaseThenUserId) {
  json reply = access_reply("private");
  // Replaces both default rows, so users 9 and 8 are the only owners and neither collaborators nor
  // the default owner remain.
  reply["folder_by_pk"]["permission_record"]["users"] = {grant(1, "9", true), grant(2, "8", true)};
  // "Amy" (4) and "AMY" (7) tie once case is ignored, so the lower user id goes first. Plain byte
  // order would put "AMY" ahead of "Amy".
  reply["user"] = {member("5", person(1, "bob", nullptr)), member("4", person(2, "Amy", nullptr)),
                   member("9", person(3, "Zoe", nullptr)), member("8", person(4, "Yan", nullptr)),
                   member("7", person(5, "AMY", nullptr)), member("6", nullptr)};
  auto view = build(reply);
  // Owners Yan and Zoe; then amy twice by user id, bob, the unnamed one.
  EXPECT_EQ(ids_of(view), (std::vector<std::string>{"8", "9", "4", "7", "5", "6"}));
}

TEST(SpaceAccessView, RepliesThatAreNotTheCollectionAskedFor) {
  // Ids are compared as text, not by value: "042" is refused for "42", while the number 42 and the
  // text "42" are both accepted below.
  auto mismatched = build(access_reply("public", "042"));
  EXPECT_FALSE(mismatched.success);
  EXPECT_EQ(mismatched.message, "Quillory returned a mismatched Collection");
  // After a mismatch nothing of the other Collection is passed on, neither its members nor its
  // permission.
  EXPECT_TRUE(mismatched.members.empty());
  EXPECT_EQ(mismatched.permission, std::nullopt);
  EXPECT_TRUE(build(access_reply("public", 42)).success);
  EXPECT_TRUE(build(access_reply("public", "42")).success);

  json gone = access_reply("public");
  // A null Collection still leaves the viewer known: the view fails but stays authenticated and
  // keeps the current user's id.
  gone["folder_by_pk"] = nullptr;
  auto unavailable = build(gone);
  EXPECT_FALSE(unavailable.success);
  EXPECT_EQ(unavailable.message, "This Collection is unavailable or you no longer have access to it");
  EXPECT_EQ(unavailable.currentUserId, "1");
  EXPECT_TRUE(unavailable.authenticated);

  json no_record = access_reply("shared");
  // The Collection itself is readable here, so its permission is still reported. Without the
  // record there is no owner row to manage by.
  no_record["folder_by_pk"]["permission_record"] = nullptr;
  auto recordless = build(no_record);
  EXPECT_FALSE(recordless.success);
  EXPECT_EQ(recordless.message, "This Collection's access record is unavailable");
  EXPECT_EQ(recordless.permission, "shared");
  EXPECT_EQ(recordless.permissionId, std::nullopt);
  EXPECT_FALSE(recordless.canManage);

  // Without `me` nobody manages, even with an owner row.
  auto anonymous = build(access_reply("public", 42, nullptr));
  EXPECT_TRUE(anonymous.success);
  EXPECT_FALSE(anonymous.canManage);
  EXPECT_EQ(anonymous.currentUserId, std::nullopt);

  json empty = access_reply("public");
  // An empty member list is a valid answer, not a failure.
  empty["user"] = json::array();
  EXPECT_TRUE(build(empty).success);
  EXPECT_TRUE(build(empty).members.empty());
}

TEST(SpaceAccessView, DisplayNames) {
  struct Case {
    json person;
    const char* name;
  };
  // The name is tried first, then the email, then the fixed text. Each part is trimmed before it
  // counts, including the wide space U+3000, so a blank name or email is treated as missing.
  for (const Case& c : {
           Case{person(1, "  Ada ", nullptr), "Ada"},
           Case{person(1, " Ada", "\u3000Lovelace "), "Ada Lovelace"},
           Case{person(1, "  ", "", "  ada@example.com "), "ada@example.com"},
           Case{person(1, nullptr, nullptr, " "), "Unnamed team member"},
           Case{nullptr, "Unnamed team member"},
       }) {
    auto decoded = ql::json::from_value<RawWorkspaceMember>(member(1, c.person));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(space_member_display_name(*decoded), c.name) << c.person.dump();
  }
  // The names themselves are passed on as received.
  auto view = build(access_reply("public"));
  EXPECT_EQ(view.members[1].firstName, "amy");
  // The person's id (20) is separate from the user id (2), and a number in the reply comes out as
  // text.
  EXPECT_EQ(view.members[1].personId, "20");
}

TEST(SpaceAccessView, TheParentOfACollectionToMove) {
  // Fills in the other fields a row needs, so each case states only its id and location. The
  // result is the parent's id, no value for the top level, or an error.
  auto location = [](json row) {
    row.update({{"name", "n"}, {"permission", "private"}, {"creator_id", 1}, {"created_at", ""}, {"updated_at", ""}});
    auto decoded = ql::json::from_value<RawManageableSpace>(row);
    EXPECT_TRUE(decoded) << decoded.error().message;
    return require_accessible_parent(manageable_space_location(*decoded));
  };
  EXPECT_EQ(location({{"id", 1}, {"is_subfolder", false}}).value(), std::nullopt);
  // A row without `is_subfolder` counts as top level, the same as false.
  EXPECT_EQ(location({{"id", 1}}).value(), std::nullopt);
  EXPECT_EQ(
      location({{"id", 1}, {"is_subfolder", true}, {"contained_in", {{"parent", {{"id", 7}, {"name", "p"}}}}}}).value(),
      "7");
  // The row says it is nested but shows no parent, either because `contained_in` is absent or
  // because its parent is null. Both must be errors: an empty result would read as the top level.
  for (json hidden : {json({{"id", 1}, {"is_subfolder", true}}),
                      json({{"id", 1}, {"is_subfolder", true}, {"contained_in", {{"parent", nullptr}}}})})
    EXPECT_EQ(location(hidden).error().message,
              "The Collection has a parent you cannot access, so its location cannot be verified");
}

class SpaceAccessCommandTest : public CollectionCommandsTest {};

TEST_F(SpaceAccessCommandTest, TheCommandSendsTheAccessQueryForTheCheckedId) {
  answer(std::string(kSpaceAccessOperation), access_reply("shared"));
  // Both ids carry spaces to show that they are trimmed before use: the query gets "42", and the
  // view reports "42" and "org-1".
  auto view = run(list_space_access(*cloud, cloud::ListQuillorySpaceAccessRequest{workspace(" org-1 "), " 42 "}));
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_TRUE(view->success);
  EXPECT_EQ(view->spaceId, "42");
  EXPECT_EQ(view->workspaceId, "org-1");
  auto calls = calls_of(kSpaceAccessOperation);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].variables, json({{"id", "42"}}));
  EXPECT_EQ(calls[0].query, kSpaceAccessQuery);
  // Pins the query's text down to its line breaks and indentation, so even a change of layout in
  // the constant fails here.
  EXPECT_TRUE(
      calls[0].query.starts_with("\n    query QuilloryRecorder_SpaceAccess($id: bigint!) {\n      me { id }\n"));
  EXPECT_TRUE(calls[0].query.ends_with("\n      }\n    }\n"));

  // The cloud's own error text, "x", must not reach the user, who gets the general message
  // instead.
  fake.hasura().on(std::string(kSpaceAccessOperation), FakeGraphQlAnswer::error("x"));
  EXPECT_EQ(run(list_space_access(*cloud, {workspace(), "42"})).error().message,
            "Quillory request failed. Please try again.");
}

TEST_F(SpaceAccessCommandTest, SignedOutGetsTheSignInViewButABadIdStillFails) {
  sign_out();
  auto context = workspace(" org-1 ");
  context.use_local = true;
  auto view = run(list_space_access(*cloud, {context, "7"}));
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_FALSE(view->authenticated);
  // The signed-out view returns the workspace id as it was given, spaces included, unlike the
  // signed-in view above.
  EXPECT_EQ(view->workspaceId, " org-1 ");
  EXPECT_EQ(view->environment, "local");
  EXPECT_EQ(view->message, "Sign in to Quillory to manage Collection access");
  // The id is checked before the sign-in state, so "7x" gives the id error rather than the sign-in
  // view.
  EXPECT_EQ(run(list_space_access(*cloud, {context, "7x"})).error().message,
            "Collection ID must be a numeric Quillory ID");
  // Covers both calls above: neither the signed-out request nor the bad id gets as far as a
  // GraphQL request.
  EXPECT_EQ(graphql_calls(), 0u);
}

}  // namespace
}  // namespace ql::workspace::command_test
