// Reading the access and membership rows: permission records and their
// users, the workspace's members, the membership probe and the mutations.

#include <gtest/gtest.h>

#include <string>

#include "workspace/access_rows.hpp"
#include "workspace/row_outcome.hpp"

namespace ql::workspace::test {
namespace {

// Feeds small JSON replies to the row types and checks either the exact error text or the fields
// read. `expect_rows` pairs a reply with "ok" or the message it must fail with, and `row` parses a
// reply that must succeed so that its fields can be looked at. Replies come as objects or as
// arrays in field order, and the two forms differ in what may be left out. This helper splices
// `users` into the reply as raw JSON, so the caller passes a complete value such as a list or
// null.
std::string access_with_users(std::string_view users) {
  return R"({"me":{"id":4},"folder_by_pk":{"id":1,"permission":"shared","permission_record":{"id":30,"users":)" +
         std::string(users) + "}}}";
}

// A missing key and a null one are told apart: without `is_owner` the field is reported missing,
// while a null there is a wrong type. In array form the first two places must be filled, even if
// with null, and the third, `user`, may be left off: "[null]" fails and "[null,null]" passes.
TEST(AccessRows, PermissionRecordUsersAndOwnerFlag) {
  expect_rows<SpaceAccessGraphQlResponse>({
      {access_with_users(R"([{"id":1,"user_id":4,"is_owner":true}])"), "ok"},
      {access_with_users("null"), "invalid type: null, expected a sequence"},
      {access_with_users(R"([{"id":1,"user_id":4}])"), "missing field `is_owner`"},
      {access_with_users(R"([{"id":1,"user_id":4,"is_owner":null}])"), "invalid type: null, expected a boolean"},
      {R"({"folder_by_pk":{"id":1,"permission":null}})", "invalid type: null, expected a string"},
      {R"({"user":[{"id":4,"is_active":null}]})", "invalid type: null, expected a boolean"},
      {R"({"user":[{"id":4,"is_active":true,"person":{"id":8,"first_name":5}}]})",
       "invalid type: integer `5`, expected a string"},
      {"[]", "invalid length 0, expected struct SpaceAccessGraphQlResponse with 3 elements"},
      {"[null]", "invalid length 1, expected struct SpaceAccessGraphQlResponse with 3 elements"},
      {"[null,null]", "ok"},
  });

  // As an object the same type needs no key at all: the optional parts are absent and the user
  // list is empty.
  auto empty = row<SpaceAccessGraphQlResponse>("{}");
  EXPECT_FALSE(empty.me);
  EXPECT_FALSE(empty.folder_by_pk);
  EXPECT_TRUE(empty.user.empty());

  // A permission record without `users` has an empty list, although an explicit null for it is an
  // error above.
  auto without_users =
      row<SpaceAccessGraphQlResponse>(R"({"folder_by_pk":{"id":1,"permission":"p","permission_record":{"id":3}}})");
  EXPECT_TRUE(without_users.folder_by_pk->permission_record->users.empty());
  EXPECT_FALSE(row<SpaceAccessGraphQlResponse>(R"({"folder_by_pk":{"id":1,"permission":"p","permission_record":null}})")
                   .folder_by_pk->permission_record);
  // Array form with the id alone; the users after it default to an empty list.
  EXPECT_EQ(row<RawSpacePermission>("[7]"), (RawSpacePermission{7, {}}));

  // Members keep the reply's order; a null person or name is absent.
  auto members = row<SpaceAccessGraphQlResponse>(
      R"({"user":[{"id":9,"is_active":false,"person":null},)"
      R"({"id":"3","is_active":true,"person":{"id":8,"first_name":null,"last_name":"Lee","email":"l@x"}}]})");
  // Fatal on a wrong size, since the lines below index both members.
  ASSERT_EQ(members.user.size(), 2u);
  EXPECT_EQ(members.user[0].id, 9);
  EXPECT_FALSE(members.user[0].person);
  EXPECT_FALSE(members.user[1].person->first_name);
  EXPECT_EQ(members.user[1].person->last_name, "Lee");
  EXPECT_FALSE(members.user[1].person->avatar_url);
}

TEST(AccessRows, ManageableSpacesMayStopAfterTheUser) {
  // One element is enough in array form, because `folder` falls back to an empty list; an empty
  // array still fails for want of `me`. The last reply shows that a fault deep inside a folder's
  // permission record fails the whole reply.
  expect_rows<ManageableSpacesGraphQlResponse>({
      {R"([{"id":4}])", "ok"},
      {"[null]", "ok"},
      {"[]", "invalid length 0, expected struct ManageableSpacesGraphQlResponse with 2 elements"},
      {R"({"folder":[{"id":1,"name":"n","permission":"p","creator_id":2,"created_at":"c","updated_at":"u",)"
       R"("permission_record":{"id":3,"users":[{"id":1,"user_id":4}]}}]})",
       "missing field `is_owner`"},
  });
  EXPECT_TRUE(row<ManageableSpacesGraphQlResponse>(R"([{"id":4}])").folder.empty());
  EXPECT_FALSE(row<ManageableSpacesGraphQlResponse>("[null]").me);

  // A subfolder's parent may have a null `public_id` and still be kept with its name, and a folder
  // without a `permission_record` is accepted.
  auto placed = row<ManageableSpacesGraphQlResponse>(
      R"({"me":{"id":4},"folder":[{"id":1,"public_id":"f1","name":"n","permission":"p","creator_id":2,)"
      R"("created_at":"c","updated_at":"u","is_subfolder":true,)"
      R"("contained_in":{"public_id":"item-1","parent":{"id":5,"public_id":null,"name":"Top"}}}]})");
  const auto& space = placed.folder.at(0);
  EXPECT_EQ(space.contained_in->public_id, "item-1");
  EXPECT_FALSE(space.contained_in->parent->public_id);
  EXPECT_EQ(space.contained_in->parent->name, "Top");
  EXPECT_FALSE(space.permission_record);
}

TEST(AccessRows, MembershipProbeAndRemoval) {
  // Here "[null]" is enough, unlike the access reply above, as both lists after the folder may be
  // left off. A list that is given must still be a list: null for `interview` fails.
  expect_rows<SpaceRecordingAccessGraphQlResponse>({
      {"{}", "ok"},
      {R"({"folder_by_pk":null})", "ok"},
      {"[null]", "ok"},
      {"[]", "invalid length 0, expected struct SpaceRecordingAccessGraphQlResponse with 3 elements"},
      {R"({"folder_by_pk":{"id":1,"public_id":null}})", "invalid type: null, expected a string"},
      {R"({"interview":[{"id":null}]})", "missing field `public_id`"},
      {R"({"interview":null})", "invalid type: null, expected a sequence"},
  });
  auto probe = row<SpaceRecordingAccessGraphQlResponse>(
      R"({"folder_by_pk":{"id":"1","public_id":"f"},"interview":[{"id":null,"public_id":"r"}],)"
      R"("folder_item":[{"id":6,"interview_id":2}]})");
  EXPECT_EQ(probe.folder_by_pk->id, "1");
  // A null interview id is kept as a JSON null and is no error, whereas a missing `public_id`
  // fails above.
  EXPECT_TRUE(probe.interview.at(0).id.is_null());
  EXPECT_EQ(probe.folder_item.at(0).interview_id, 2);
  EXPECT_FALSE(probe.folder_item.at(0).call);

  // A null mutation result reads as absent, but an object must carry `returning`.
  expect_rows<RemoveSpaceRecordingGraphQlResponse>({
      {R"({"delete_folder_item":null})", "ok"},
      {R"({"delete_folder_item":{}})", "missing field `returning`"},
      {R"({"delete_folder_item":{"returning":[{"id":6,"interview_id":2,"call":{"id":2,"public_id":"r"}}]}})", "ok"},
  });
}

TEST(AccessRows, CollaboratorMutationsAndUserLookup) {
  // The array gives id, user id and owner flag in that order; none of the three has a default, so
  // [1,4] is refused.
  expect_rows<InsertSpaceCollaboratorGraphQlResponse>({
      {R"({"insert_permission_user_one":null})", "ok"},
      {R"({"insert_permission_user_one":[1,4,false]})", "ok"},
      {R"({"insert_permission_user_one":[1,4]})",
       "invalid length 2, expected struct RawSpacePermissionUser with 3 elements"},
  });
  // No result and a result of zero rows stay distinct: null leaves the optional empty, while 0 is
  // a present count.
  EXPECT_FALSE(row<DeleteSpaceCollaboratorGraphQlResponse>(R"({"delete_permission_user":null})").delete_permission_user);
  EXPECT_EQ(row<DeleteSpaceCollaboratorGraphQlResponse>(R"({"delete_permission_user":{"affected_rows":0}})")
                .delete_permission_user->affected_rows,
            0u);
  // `user` is required here, though the access reply lets it default to empty. In the last reply
  // the outer array is the response, the middle one its user list and the inner one a user with
  // one of its two fields.
  expect_rows<Users>({
      {"{}", "missing field `user`"},
      {R"({"user":[{"id":4,"public_id":"u-4"}]})", "ok"},
      {R"([[[4]]])", "invalid length 1, expected struct UserPublicId with 2 elements"},
  });
}

}  // namespace
}  // namespace ql::workspace::test
