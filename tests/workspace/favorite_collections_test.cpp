// The favourite Collections against the fake cloud: which rows a favouring
// or an unfavouring deletes, when nothing is written, the order of the
// list, and the id rules that fail a whole reply.

#include "workspace/favorite_collections.hpp"

#include "collection_commands_fixture.hpp"

namespace ql::workspace::command_test {
namespace {

// These tests set the fake cloud's answers, run one favourite command and compare the variables of
// the GraphQL calls it sent. Setting a favourite first reads the Collection and its favourite
// rows, then may delete or insert rows; listing reads the rows and then the Collections they name.
// An answer stays in force until it is replaced, while recorded calls add up over a whole test, so
// a count covers every step before it. The row builder takes its ids as JSON so that numbers, text
// and null can all be tried.
json favorite_row(json id, json item_id) { return json{{"id", std::move(id)}, {"item_id", std::move(item_id)}}; }

// The name and public id derive from the id and the rest is fixed, so rows differ by their id
// alone.
json folder_row(std::string id) {
  return json{{"id", id},
              {"public_id", "pub-" + id},
              {"name", "C" + id},
              {"permission", "private"},
              {"creator_id", 5},
              {"created_at", "2026-01-01T00:00:00+00:00"},
              {"updated_at", "x"},
              {"is_subfolder", false},
              {"items_aggregate", {{"aggregate", {{"count", 0}}}}},
              {"contained_in", nullptr}};
}

class FavoriteCollectionsTest : public CollectionCommandsTest {
 protected:
  FavoriteCollectionsTest() {
    // The default reply to a delete, in place before each test. Tests that need a null reply or an
    // error register their own over it.
    fake.hasura().on(std::string(kDeleteFavoriteFolderRowsOperation),
                     FakeGraphQlAnswer::with_data({{"delete_favorite_item", {{"affected_rows", 2}}}}));
  }
  // A null folder_by_pk stands for a Collection the user cannot see. The rows are the favourite
  // rows found for it.
  void state(json folder_by_pk, json rows) {
    answer(std::string(kFolderFavoriteStateOperation), {{"folder_by_pk", folder_by_pk}, {"favorite_item", rows}});
  }
  // Passes the id on untouched, so trimming and checking it are left to the command under test.
  Result<SetCloudFolderFavoriteResult> set(std::string folder_id, bool favorited) {
    return run(set_folder_favorite(*cloud, cloud::SetCloudFolderFavoriteRequest{workspace(), folder_id, favorited}));
  }
  Result<ListCloudFavoriteFoldersResponse> list() {
    return run(list_favorite_folders(*cloud, cloud::ListCloudFavoriteFoldersRequest{workspace()}));
  }
  std::vector<FakeGraphQlCall> deletes() { return calls_of(kDeleteFavoriteFolderRowsOperation); }
  std::vector<FakeGraphQlCall> inserts() { return calls_of(kInsertFavoriteFolderOperation); }
};

TEST_F(FavoriteCollectionsTest, FavouringACollectionWithThreeRowsDeletesTheTwoOlderInOneMutation) {
  // The ids mix numbers and text on purpose, and all of them must compare as the same Collection
  // 42. Row 9, the first, is kept; 7 and 3 are the surplus.
  state({{"id", 42}}, {favorite_row(9, 42), favorite_row(7, "42"), favorite_row("3", 42)});
  auto reply = set(" 42 ", true);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(reply->success);
  EXPECT_TRUE(reply->favorited);
  EXPECT_EQ(reply->folderId, "42");
  EXPECT_EQ(reply->message, std::nullopt);
  // The id is already trimmed for the first query, not just for the delete.
  EXPECT_EQ(calls_of(kFolderFavoriteStateOperation).at(0).variables, json({{"folderId", "42"}}));
  ASSERT_EQ(deletes().size(), 1u);
  // The filter names the row ids and also the Collection and the item type, so a row has to match
  // on all three to be deleted.
  EXPECT_EQ(deletes()[0].variables,
            json::parse(R"({"where":{"id":{"_in":["7","3"]},"item_id":{"_eq":"42"},"item_type":{"_eq":"folder"}}})"));
  EXPECT_EQ(deletes()[0].query, kDeleteFavoriteFolderRowsQuery);
  // Row 9 still marks the favourite, so nothing needs inserting.
  EXPECT_TRUE(inserts().empty());
}

TEST_F(FavoriteCollectionsTest, UnfavouringAlwaysSendsTheRemovalFilterAndSucceeds) {
  // Not a favourite, and the Collection itself is gone: the delete still goes.
  state(nullptr, json::array());
  fake.hasura().on(std::string(kDeleteFavoriteFolderRowsOperation),
                   FakeGraphQlAnswer::with_data({{"delete_favorite_item", nullptr}}));
  auto reply = set("42", false);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(reply->success);
  EXPECT_FALSE(reply->favorited);
  ASSERT_EQ(deletes().size(), 1u);
  // There is no "id" condition here, unlike the clean-up of surplus rows, so the removal covers
  // every row of Collection 42 and does not depend on what the state query found.
  EXPECT_EQ(deletes()[0].variables, json::parse(R"({"where":{"item_id":{"_eq":"42"},"item_type":{"_eq":"folder"}}})"));
}

TEST_F(FavoriteCollectionsTest, FavouringWritesOnlyWhatIsMissing) {
  // Already a favourite: no mutation.
  state({{"id", "42"}}, json::array({favorite_row(9, 42)}));
  auto already = set("42", true);
  ASSERT_TRUE(already) << already.error().message;
  EXPECT_TRUE(already->success);
  EXPECT_TRUE(deletes().empty());
  EXPECT_TRUE(inserts().empty());

  // Not visible, or an id that only looks the same: refused, nothing written.
  for (json visible : {json(nullptr), json({{"id", "042"}})}) {
    state(visible, json::array());
    auto refused = set("42", true);
    ASSERT_TRUE(refused) << refused.error().message;
    EXPECT_FALSE(refused->success);
    EXPECT_FALSE(refused->favorited);
    EXPECT_EQ(refused->message, "This Collection is unavailable or you no longer have access to it");
  }
  EXPECT_TRUE(inserts().empty());

  // No row yet: one insert, checked against the Collection asked for.
  state({{"id", 42}}, json::array());
  // The returned item_id is the number 42 while the request used "42". The two must count as equal
  // for the insert to succeed.
  answer(std::string(kInsertFavoriteFolderOperation), {{"insert_favorite_item_one", favorite_row(11, 42)}});
  auto inserted = set("42", true);
  ASSERT_TRUE(inserted) << inserted.error().message;
  EXPECT_TRUE(inserted->success);
  ASSERT_EQ(inserts().size(), 1u);
  EXPECT_EQ(inserts()[0].variables, json({{"folderId", "42"}}));
  // Pins the end of the query text, including its line breaks and indentation.
  EXPECT_TRUE(inserts()[0].query.ends_with("}\n            }\n        "));

  // A null row means that nothing was inserted. That comes back as a reply with success false and
  // a message.
  answer(std::string(kInsertFavoriteFolderOperation), {{"insert_favorite_item_one", nullptr}});
  auto none = set("42", true);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(none->success);
  EXPECT_EQ(none->message, "Quillory could not favorite this Collection");

  // A row for Collection 43 answers a request for 42. Unlike the null row, this fails the whole
  // call with an error.
  answer(std::string(kInsertFavoriteFolderOperation), {{"insert_favorite_item_one", favorite_row(12, 43)}});
  EXPECT_EQ(set("42", true).error().message, "Quillory returned a mismatched Collection favorite");
  EXPECT_TRUE(deletes().empty());
}

TEST_F(FavoriteCollectionsTest, IdRulesFailBeforeAnythingIsWritten) {
  for (const char* bad : {"", "4a2", "-42"}) {
    // Signed out, a valid id would get an ordinary reply with authenticated false. Getting the id
    // error instead shows that the id is checked before the sign-in.
    sign_out();
    EXPECT_EQ(set(bad, true).error().message, "folder ID must be a numeric Quillory ID") << bad;
  }
  // Signs in again, since the state queries below have to reach the cloud.
  cloud.tokens->signed_out = false;
  EXPECT_EQ(graphql_calls(), 0u);

  // A row without a usable id fails both directions, and the list.
  state({{"id", 42}}, json::array({favorite_row(nullptr, 42)}));
  // Unfavouring does not put row ids into its filter, yet a row without one still stops it before
  // the delete.
  EXPECT_EQ(set("42", false).error().message, "favorite row ID must be a numeric Quillory ID");
  EXPECT_EQ(set("42", true).error().message, "favorite row ID must be a numeric Quillory ID");
  EXPECT_TRUE(deletes().empty());
  // The row id 1 is fine here; it is the Collection id "x1" that fails, hence the different
  // message.
  answer(std::string(kFavoriteFolderItemsOperation), {{"favorite_item", json::array({favorite_row(1, "x1")})}});
  EXPECT_EQ(list().error().message, "favorite folder ID must be a numeric Quillory ID");
}

TEST_F(FavoriteCollectionsTest, TheListFollowsTheFavouriteRows) {
  answer(
      std::string(kFavoriteFolderItemsOperation),
      {{"favorite_item",
        {favorite_row(50, 7), favorite_row(40, 3), favorite_row(30, "7"), favorite_row(20, 9), favorite_row(10, 5)}}});
  // The Collections come back in another order; 9 is gone; 8 was not asked for.
  answer(std::string(kFavoriteFoldersOperation),
         {{"folder", {folder_row("5"), folder_row("3"), folder_row("8"), folder_row("7")}}});
  auto reply = list();
  ASSERT_TRUE(reply) << reply.error().message;
  std::vector<std::string> ids;
  for (const auto& folder : reply->folders) ids.push_back(folder.id);
  // Collection 7 takes the place of its first row, 50, and its second row, 30, adds nothing. 9 has
  // no Collection to show, and 8 is dropped because no favourite row names it.
  EXPECT_EQ(ids, (std::vector<std::string>{"7", "3", "5"}));
  EXPECT_TRUE(reply->authenticated);
  ASSERT_EQ(calls_of(kFavoriteFoldersOperation).size(), 1u);
  // The duplicate 7 is removed before the second query, while 9 is still asked for because its
  // absence is not yet known.
  EXPECT_EQ(calls_of(kFavoriteFoldersOperation)[0].variables, json::parse(R"({"ids":["7","3","9","5"]})"));
  EXPECT_EQ(calls_of(kFavoriteFolderItemsOperation)[0].variables, json::object());
  // Listing never deletes the duplicate row.
  EXPECT_TRUE(deletes().empty());
}

TEST_F(FavoriteCollectionsTest, NoFavouritesAndSignedOutSendLess) {
  answer(std::string(kFavoriteFolderItemsOperation), {{"favorite_item", json::array()}});
  auto empty = list();
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->folders.empty());
  // With no favourite rows the query for the Collections is skipped, so just the first one is
  // counted.
  EXPECT_EQ(graphql_calls(), 1u);

  sign_out();
  auto listed = list();
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->authenticated);
  auto set_reply = set("42", true);
  ASSERT_TRUE(set_reply);
  EXPECT_FALSE(set_reply->authenticated);
  EXPECT_FALSE(set_reply->success);
  EXPECT_EQ(set_reply->folderId, "42");
  EXPECT_EQ(set_reply->message, "Sign in to Quillory to update Collection favorites");
  // The count is still 1 from the empty list above, so neither signed-out command sent a query.
  EXPECT_EQ(graphql_calls(), 1u);
}

TEST_F(FavoriteCollectionsTest, DeletingRowsCountsWhatTheCloudDeleted) {
  cloud::WorkspaceRequestContext context{"", "org-1", cloud::QuilloryEnvironment::Production};
  // The function is called directly with a context made by hand, so the test has to supply the
  // access token itself.
  context.access_token = fake.identity().issue_tokens().access_token;
  // 99 takes the place of a failure, so that an error cannot pass for a count of 2 here or 0
  // below.
  EXPECT_EQ(run(delete_favorite_folder_rows(*cloud, context, favorite_removal_filter("1"))).value_or(99), 2u);
  fake.hasura().on(std::string(kDeleteFavoriteFolderRowsOperation),
                   FakeGraphQlAnswer::with_data({{"delete_favorite_item", nullptr}}));
  EXPECT_EQ(run(delete_favorite_folder_rows(*cloud, context, favorite_removal_filter("1"))).value_or(99), 0u);
  fake.hasura().on(std::string(kDeleteFavoriteFolderRowsOperation), FakeGraphQlAnswer::error("denied"));
  // The cloud's own text, "denied", does not reach the caller; a general message replaces it.
  EXPECT_EQ(run(delete_favorite_folder_rows(*cloud, context, favorite_removal_filter("1"))).error().message,
            "Quillory request failed. Please try again.");
}

}  // namespace
}  // namespace ql::workspace::command_test
