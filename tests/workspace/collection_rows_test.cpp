// Reading the Collection rows and the replies that carry them: presence and
// kinds of each member, both forms, and the error texts the commands show.

#include <gtest/gtest.h>

#include <string>

#include "cloud/workspace_enums.hpp"
#include "workspace/collection_rows.hpp"
#include "workspace/row_outcome.hpp"

namespace ql::workspace::test {
namespace {

// The required members of a listed Collection, as an object's members.
constexpr std::string_view kFolderRequired =
    R"("id":1,"name":"Plans","permission":"shared","creator_id":9,)"
    R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-02T10:00:00Z",)"
    R"("items_aggregate":{"aggregate":{"count":2}})";

// `members` is a comma-separated run of members without braces or a leading comma. It is appended
// after the required ones, so a key given again, such as `"name":null`, replaces the required
// value when the text is parsed. Several tests use this to spoil a single member.
std::string folder_with(std::string_view members) {
  std::string out = "{" + std::string(kFolderRequired);
  if (!members.empty()) out += "," + std::string(members);
  return out + "}";
}

// A RawFolder in the array form with `n` elements: the required positions
// filled, the others null (position 10, the items, an empty list).
std::string folder_array(std::size_t n) {
  // The list holds twelve elements, so `n` must not exceed 12. The last one exists only to make an
  // array that is one too long.
  static const char* const kElements[] = {
      "1", "null", R"("Plans")", R"("shared")", "9", R"("2024-05-01T10:00:00Z")", R"("2024-05-02T10:00:00Z")",
      "null", R"({"aggregate":null})", "null", "[]", "null"};
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ",";
    out += kElements[i];
  }
  return out + "]";
}

TEST(CollectionRows, FolderArrayFormTakesTenOrElevenElements) {
  // Only the final position, the items, may be left off: ten elements pass and nine do not. Too
  // few and too many give different texts, and the first names the full length of 11 even though
  // 10 would do.
  expect_rows<RawFolder>({
      {folder_array(10), "ok"},
      {folder_array(11), "ok"},
      {folder_array(9), "invalid length 9, expected struct RawFolder with 11 elements"},
      {folder_array(12), "invalid length 12, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct RawFolder with 11 elements"},
      {"null", "invalid type: null, expected struct RawFolder"},
  });
  // Ten elements stop before the items, which then default to an empty list. The aggregate wrapper
  // is present with null inside, so the row reads while its count stays unset.
  auto short_row = row<RawFolder>(folder_array(10));
  EXPECT_TRUE(short_row.items.empty());
  EXPECT_FALSE(short_row.items_aggregate.aggregate);
  EXPECT_EQ(short_row.name, "Plans");
}

TEST(CollectionRows, FolderMembersKeepTheirPresenceRules) {
  // Absent and null are separate questions. `items` may be absent but not null, while
  // `is_subfolder` and `public_id` may be either. `items_aggregate` itself must be an object,
  // though the aggregate inside it may be null. Keys are case-sensitive: `Name` counts as unknown,
  // so `name` is missing. Other required members are absent there too, and the one reported comes
  // first in the array form's order, not alphabetically.
  expect_rows<RawFolder>({
      {folder_with(""), "ok"},
      {folder_with(R"("items":null)"), "invalid type: null, expected a sequence"},
      {folder_with(R"("contained_in":{"parent":{"id":2,"name":null}})"), "invalid type: null, expected a string"},
      {folder_with(R"("is_subfolder":null)"), "ok"},
      {folder_with(R"("is_subfolder":1)"), "invalid type: integer `1`, expected a boolean"},
      {folder_with(R"("public_id":null)"), "ok"},
      {folder_with(R"("items":[{"id":5,"call":{"id":7,"public_id":null}}])"),
       "invalid type: null, expected a string"},
      {folder_with(R"("items":[{"id":5,"call":{"id":7}}])"), "missing field `public_id`"},
      {folder_with(R"("items":[{"interview_id":7}])"), "missing field `id`"},
      {folder_with(R"("items_aggregate":null)"), "invalid type: null, expected struct RawAggregate"},
      {R"({"id":1,"Name":"Plans"})", "missing field `name`"},
  });
  // Keys a row does not list are skipped at every level, values unseen.
  auto nested = row<RawFolder>(folder_with(
      R"("color":{"x":[1]},"contained_in":{"parent":{"id":"2","name":"Top","depth":3},"at":1},)"
      R"("items":[{"id":5,"interview_id":null,"call":{"id":7,"public_id":"rec-7","extra":null}}])"));
  // Stops the test before the lines below dereference an empty optional; the outer level is tested
  // first for the same reason.
  ASSERT_TRUE(nested.contained_in && nested.contained_in->parent);
  EXPECT_EQ(nested.contained_in->parent->id, "2");
  ASSERT_EQ(nested.items.size(), 1u);
  // An explicit null reads as no value, which lets the listing fall back to the call's id.
  EXPECT_FALSE(nested.items[0].interview_id);
  EXPECT_EQ(nested.items[0].call->public_id, "rec-7");
}

TEST(CollectionRows, PlacingWithoutParentAndIdsHeldAsReceived) {
  // A null `contained_in` means no placing at all, whereas an object without a parent is a placing
  // whose parent is empty. Both spellings of the latter, absent and null, must read alike.
  EXPECT_FALSE(row<RawFolder>(folder_with(R"("contained_in":null)")).contained_in);
  for (const char* placing : {R"("contained_in":{})", R"("contained_in":{"parent":null})"}) {
    auto r = row<RawFolder>(folder_with(placing));
    ASSERT_TRUE(r.contained_in) << placing;
    EXPECT_FALSE(r.contained_in->parent) << placing;
  }
  // The id is kept as the JSON value received, so "17" and 17 stay different and null is accepted.
  // Only a missing key is an error.
  EXPECT_EQ(row<RawVisibleFolder>(R"({"id":"17"})").id, nlohmann::json("17"));
  EXPECT_EQ(row<RawVisibleFolder>(R"({"id":17})").id, nlohmann::json(17));
  EXPECT_TRUE(row<RawVisibleFolder>(R"({"id":null})").id.is_null());
  expect_rows<RawVisibleFolder>({{"{}", "missing field `id`"}});
  // A GraphQL reply is parsed before its rows are read: a repeated key
  // reaches the row once, with its later value (the REST replies refuse it).
  EXPECT_EQ(row<RawVisibleFolder>(R"({"id":1,"id":2})").id, nlohmann::json(2));
}

TEST(CollectionRows, SpaceRowHasExactlyNineElements) {
  // Eight elements with the closing bracket left off, so each case can add its own ending. Unlike
  // `RawFolder`, the last position may not be omitted: the ninth element must be written even when
  // it is null.
  std::string eight = R"([1,null,"n","private",9,"c","u",null)";
  expect_rows<RawSpace>({
      {eight + "]", "invalid length 8, expected struct RawSpace with 9 elements"},
      {eight + ",null]", "ok"},
      {eight + ",null,null]", "invalid length 10, expected fewer elements in array"},
  });
  // A null result is a valid reply, so callers must test `update_folder_by_pk` before using it.
  // The object here also leaves out `public_id` and `contained_in`, which must not fail the read.
  expect_rows<RenameSpaceGraphQlResponse>({
      {R"({"update_folder_by_pk":null})", "ok"},
      {R"({"update_folder_by_pk":{"id":1,"name":"n","permission":"p","creator_id":2,"created_at":"c",)"
       R"("updated_at":"u"}})",
       "ok"},
  });
  auto renamed = row<RenameSpaceGraphQlResponse>(
      R"({"update_folder_by_pk":{"id":1,"name":"n","permission":"p","creator_id":2,"created_at":"c","updated_at":"u"}})");
  EXPECT_FALSE(renamed.update_folder_by_pk->contained_in);
}

TEST(CollectionRows, CountsRefuseNegativeAndFractionalNumbers) {
  // A negative integer is the right kind with a bad value, while a fraction or null is the wrong
  // kind, so the texts differ. Zero is an ordinary count.
  expect_rows<RawMutationAffectedRows>({
      {R"({"affected_rows":0})", "ok"},
      {R"({"affected_rows":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"affected_rows":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"affected_rows":null})", "invalid type: null, expected u64"},
  });
  // The outer member may be null, but once it is an object its count follows the same rule as
  // above.
  expect_rows<DeleteFavoriteFoldersGraphQlResponse>({
      {R"({"delete_favorite_item":null})", "ok"},
      {R"({"delete_favorite_item":{"affected_rows":-1}})", "invalid value: integer `-1`, expected u64"},
  });
}

TEST(CollectionRows, RepliesWithEmptyAndAbsentResults) {
  // An empty list and a null aggregate are both readable, so an empty workspace is not an error.
  auto page = row<FolderGraphQlResponse>(R"({"folder":[],"folder_aggregate":{"aggregate":null}})");
  EXPECT_TRUE(page.folder.empty());
  EXPECT_FALSE(page.folder_aggregate.aggregate);
  auto state = row<FavoriteFolderStateGraphQlResponse>(R"({"folder_by_pk":null,"favorite_item":[]})");
  EXPECT_FALSE(state.folder_by_pk);
  EXPECT_TRUE(state.favorite_item.empty());
  // The only member of this reply has a default, so both an empty object and an empty array give
  // an empty list. A null list is still refused further down.
  EXPECT_TRUE(row<RawCollectionPolicyResponse>("{}").organization_setting.empty());
  EXPECT_TRUE(row<RawCollectionPolicyResponse>("[]").organization_setting.empty());
  // A setting's value has no fixed shape; it is kept as whatever JSON arrived.
  EXPECT_EQ(row<RawCollectionPolicyResponse>(R"({"organization_setting":[{"value":{"on":true}}]})")
                .organization_setting.at(0)
                .value,
            nlohmann::json({{"on", true}}));

  // Here the list is required, unlike the policy reply. A fault inside a row ends the whole reply,
  // and its text carries no path to the row.
  expect_rows<FavoriteFoldersGraphQlResponse>({
      {R"({"folder":[]})", "ok"},
      {"{}", "missing field `folder`"},
      {R"({"folder":[)" + folder_with(R"("name":null)") + "]}", "invalid type: null, expected a string"},
  });
  expect_rows<FolderGraphQlResponse>({{R"({"folder":[]})", "missing field `folder_aggregate`"}});
  expect_rows<FavoriteFolderStateGraphQlResponse>({{R"({"folder_by_pk":null})", "missing field `favorite_item`"}});
  expect_rows<RawCollectionPolicyResponse>({
      {R"({"organization_setting":null})", "invalid type: null, expected a sequence"},
      {R"({"organization_setting":[{}]})", "missing field `value`"},
  });
  // The reply itself must be an object; null is allowed only for the result inside it.
  expect_rows<DeleteSpaceGraphQlResponse>({
      {"null", "invalid type: null, expected struct DeleteSpaceGraphQlResponse"},
      {R"({"delete_folder_by_pk":null})", "ok"},
  });
  // The same split one level down: `insert_folder` may be null, but an object must bring
  // `returning`.
  expect_rows<CreateSpaceGraphQlResponse>({
      {R"({"insert_folder":{}})", "missing field `returning`"},
      {R"({"insert_folder":null})", "ok"},
  });
  expect_rows<ParentChainGraphQlResponse>({
      {R"({"folder_by_pk":{"id":3,"is_subfolder":true,"contained_in":{"parent":{"id":2,"name":"Top"}}}})", "ok"},
      {R"({"folder_by_pk":{"is_subfolder":true}})", "missing field `id`"},
  });
  // The array form also works for a struct nested in an object, and its two ids may mix number and
  // text. One element is too few.
  expect_rows<InsertFavoriteFolderGraphQlResponse>({
      {R"({"insert_favorite_item_one":[4,"5"]})", "ok"},
      {R"({"insert_favorite_item_one":[4]})", "invalid length 1, expected struct RawFavoriteFolderItem with 2 elements"},
  });
}

// Of several faults the one under the smallest key is reported, whatever
// the member order, as the value tree meets its keys sorted.
TEST(CollectionRows, FirstFaultInKeyOrderEndsTheReply) {
  // `created_at` sorts before `updated_at`, so its null is reported although the 5 is written
  // first. `name` and others are missing as well, but a fault in a present member ends the read
  // before absent ones are looked for.
  EXPECT_EQ(row_outcome<RawFolder>(R"({"updated_at":5,"created_at":null,"id":1})"),
            "invalid type: null, expected a string");
  // `folder_item` is a prefix of `folder_item_aggregate` and so sorts first: the call without a
  // public id is reported, not the count of -2.
  EXPECT_EQ(row_outcome<FolderRecordingsGraphQlResponse>(
                R"({"folder_item_aggregate":{"aggregate":{"count":-2}},"folder_item":[{"id":1,"call":{"id":2}}]})"),
            "missing field `public_id`");
}

TEST(CollectionRows, PermissionNamesAreExact) {
  EXPECT_EQ(row<cloud::CloudSpacePermission>(R"("shared")"), cloud::CloudSpacePermission::Shared);
  expect_rows<cloud::CloudSpacePermission>({
      {R"("Shared")", "unknown variant `Shared`, expected one of `private`, `shared`, `public`"},
  });
  // Each value goes out through the writer and back through the text reader, so the two spellings
  // cannot drift apart.
  for (auto permission : {cloud::CloudSpacePermission::Private, cloud::CloudSpacePermission::Shared,
                          cloud::CloudSpacePermission::Public}) {
    const auto text = cloud::space_permission_text(permission);
    EXPECT_EQ(json::write(permission), "\"" + std::string(text) + "\"");
    EXPECT_EQ(cloud::space_permission_from_text(text), permission);
  }
  // The trailing blank is not trimmed, and the text quotes it back unchanged.
  EXPECT_EQ(cloud::space_permission_from_text("public ").error().message,
            "unknown variant `public `, expected one of `private`, `shared`, `public`");
  // A Collection row keeps whatever permission text the workspace sends.
  EXPECT_EQ(row<RawFolder>(folder_with(R"("permission":"Team only")")).permission, "Team only");
}

}  // namespace
}  // namespace ql::workspace::test
