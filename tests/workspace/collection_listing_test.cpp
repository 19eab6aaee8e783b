// list_quillory_folders against the fake cloud: the paging it sends and
// replies, the more-pages flag from the total, and the signed-out reply.

#include "workspace/collection_listing.hpp"

#include <cstdint>

#include "collection_commands_fixture.hpp"

namespace ql::workspace::command_test {
namespace {

// Builds one reply row in the object form. `id` also shapes the public id and the name, so a row
// can be recognised after reading. `count` goes only into `items_aggregate`; `items` stays empty,
// so a test that needs recordings must fill the list itself.
json folder_row(int id, std::uint64_t count = 0) {
  return json{{"id", id},
              {"public_id", "pub-" + std::to_string(id)},
              {"name", "Collection " + std::to_string(id)},
              {"permission", "private"},
              {"creator_id", 5},
              {"created_at", "2026-01-01T00:00:00+00:00"},
              {"updated_at", "2026-01-02T00:00:00+00:00"},
              {"is_subfolder", false},
              {"items_aggregate", {{"aggregate", {{"count", count}}}}},
              {"contained_in", nullptr},
              {"items", json::array()}};
}

class CollectionListingTest : public CollectionCommandsTest {
 protected:
  // A workspace of `total` Collections, answered page by page from the
  // variables the command sent.
  void seed(std::uint64_t total) {
    // `total` is captured by value because the handler runs after `seed` has returned.
    // MorePagesFollowTheTotal calls `seed` once per case and depends on the latest registration
    // being the one that answers.
    fake.hasura().on(std::string(kFoldersOperation), [total](const FakeGraphQlCall& call) {
      // `at` throws on an absent key, so a command that stops sending `limit` or `offset` fails
      // here instead of getting a default page.
      const auto limit = call.variables.at("limit").get<std::uint64_t>();
      const auto offset = call.variables.at("offset").get<std::uint64_t>();
      json rows = json::array();
      // Ids start at 1. With total 45, offset 40 and limit 20 the loop stops at `total` and gives
      // ids 41 to 45; an offset at or past the total gives an empty page.
      for (auto i = offset; i < total && i < offset + limit; ++i) rows.push_back(folder_row(static_cast<int>(i + 1)));
      return FakeGraphQlAnswer::with_data(
          {{"folder", rows}, {"folder_aggregate", {{"aggregate", {{"count", total}}}}}});
    });
  }
  cloud::ListCloudFoldersRequest request(std::uint32_t page, std::uint32_t page_size) {
    cloud::ListCloudFoldersRequest r;
    // The blanks around the id are deliberate: a signed-in reply and the request header carry it
    // trimmed, while the signed-out reply echoes it unchanged.
    r.context = workspace("  org-1 ");
    r.page = page;
    r.page_size = page_size;
    return r;
  }
};

TEST_F(CollectionListingTest, PagingIsNormalisedSentAndReplied) {
  seed(1000);
  struct Case {
    std::uint32_t page, page_size;
    std::uint32_t sent_page_size;
    std::uint64_t offset;
  };
  // Page 0 becomes 1 and the page size is held within 1 to 100. The offset is (page - 1) * size:
  // page 3 of 20 gives 40. The last case would give 4294967294 * 100 = 429496729400, so 2147483647
  // is sent.
  for (const Case& c : {
           Case{1, 50, 50, 0},
           Case{0, 0, 1, 0},
           Case{1, 250, 100, 0},
           Case{3, 20, 20, 40},
           // The product passes GraphQL's Int: the offset is capped, not wrapped.
           Case{4294967295u, 100, 100, 2147483647},
       }) {
    auto reply = run(list_folders(*cloud, request(c.page, c.page_size)));
    ASSERT_TRUE(reply) << reply.error().message;
    // Calls pile up over the loop, so the latest one belongs to this case.
    auto sent = calls_of(kFoldersOperation).back();
    EXPECT_EQ(sent.variables.at("limit"), c.sent_page_size) << c.page;
    EXPECT_EQ(sent.variables.at("offset"), c.offset) << c.page;
    // Only the offset is capped; the reply still names the huge page number that was asked for.
    EXPECT_EQ(reply->page, std::max(c.page, 1u));
    EXPECT_EQ(reply->pageSize, c.sent_page_size);
  }
  const auto first = calls_of(kFoldersOperation).front();
  EXPECT_EQ(first.query, kFoldersQuery);
  // Comparing with `kFoldersQuery` alone would still pass if that constant changed, so both ends
  // of the text, whitespace included, are pinned as literals.
  EXPECT_TRUE(first.query.starts_with("\n        query QuilloryRecorder_Folders(\n"));
  EXPECT_TRUE(first.query.ends_with("folder_aggregate(where: $where) { aggregate { count } }\n        }\n    "));
  // With no filter set, the only condition left is the one that keeps subfolders out.
  EXPECT_EQ(first.variables.at("where"), json::parse(R"({"_and":[{"is_subfolder":{"_eq":false}}]})"));
  EXPECT_EQ(first.request.headers.get("x-quillory-organization-key"), "org-1");
}

TEST_F(CollectionListingTest, MorePagesFollowTheTotal) {
  struct Case {
    std::uint64_t total;
    std::uint32_t page;
    bool has_more;
    std::size_t rows;
  };
  // More pages exist while page * size is below the total: 2 * 20 = 40 is under 45, but equals 40
  // in the third case, so a full last page reports none. Page 9 starts at 160, past the end, and
  // is an empty success rather than an error.
  for (const Case& c : {Case{45, 2, true, 20}, Case{45, 3, false, 5}, Case{40, 2, false, 20}, Case{45, 9, false, 0}}) {
    seed(c.total);
    auto reply = run(list_folders(*cloud, request(c.page, 20)));
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->hasMore, c.has_more) << c.total << " page " << c.page;
    EXPECT_EQ(reply->folders.size(), c.rows) << c.total << " page " << c.page;
    EXPECT_EQ(reply->totalCount, c.total);
    EXPECT_TRUE(reply->authenticated);
    EXPECT_EQ(reply->workspaceId, "org-1");
    EXPECT_EQ(reply->environment, "production");
  }
}

TEST_F(CollectionListingTest, RowsKeepTheReplyOrderAndAMissingAggregateCountsZero) {
  // Id 9 precedes 3 so that a listing which sorted by id would fail.
  json rows = {folder_row(9, 5), folder_row(3, 1)};
  rows[0]["items"] = {{{"id", 30}, {"interview_id", 300}, {"call", {{"id", 300}, {"public_id", "r-300"}}}},
                      {{"id", 29}, {"interview_id", nullptr}, {"call", {{"id", 299}, {"public_id", "r-299"}}}},
                      {{"id", 28}, {"interview_id", 298}, {"call", nullptr}}};
  // The aggregate object is present but empty. The total then reads as 0, and `hasMore` is false
  // even though two rows arrived.
  answer(std::string(kFoldersOperation), {{"folder", rows}, {"folder_aggregate", json::object()}});
  auto reply = run(list_folders(*cloud, request(1, 50)));
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_EQ(reply->folders.size(), 2u);
  EXPECT_EQ(reply->folders[0].id, "9");
  EXPECT_EQ(reply->folders[1].id, "3");
  EXPECT_EQ(reply->folders[0].recordingCount, 5u);
  // The aggregate says 5 but the row lists three items, so the memberships cannot be reported as
  // complete.
  EXPECT_FALSE(reply->folders[0].recordingMembershipsComplete);
  // The item without a recording is left out; a null interview id takes the call's.
  ASSERT_EQ(reply->folders[0].recordings.size(), 2u);
  EXPECT_EQ(reply->folders[0].recordings[1].recordingId, "299");
  EXPECT_EQ(reply->totalCount, 0u);
  EXPECT_FALSE(reply->hasMore);
}

TEST_F(CollectionListingTest, SignedOutEchoesTheWorkspaceAsSentAndSendsNothing) {
  sign_out();
  // Page 0 and size 250 show that paging is normalised, to 1 and 100, even when no request
  // follows.
  auto r = request(0, 250);
  r.context.use_staging = true;
  r.filter.creator_id = "12a";  // not looked at for a signed-out user
  auto reply = run(list_folders(*cloud, r));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_FALSE(reply->authenticated);
  EXPECT_EQ(reply->workspaceId, "  org-1 ");
  EXPECT_EQ(reply->environment, "staging");
  EXPECT_EQ(reply->page, 1u);
  EXPECT_EQ(reply->pageSize, 100u);
  EXPECT_TRUE(reply->folders.empty());
  EXPECT_EQ(graphql_calls(), 0u);
}

TEST_F(CollectionListingTest, FailuresAreTheCommandsText) {
  // Signed in, the same "12a" that a signed-out user may send is refused, and before anything
  // reaches the cloud.
  auto bad_creator = request(1, 20);
  bad_creator.filter.creator_id = "12a";
  EXPECT_EQ(run(list_folders(*cloud, bad_creator)).error().message, "creator ID must be a numeric Quillory ID");
  EXPECT_EQ(graphql_calls(), 0u);

  auto blank = request(1, 20);
  // A blank workspace is combined with a signed-out user to fix the order of checks: the workspace
  // is required first, so this is an error and not the signed-out reply.
  blank.context.workspace_id = "  ";
  sign_out();
  EXPECT_EQ(run(list_folders(*cloud, blank)).error().message, "A Quillory workspace is required");
  // Signs in again; otherwise the last call would end in the signed-out reply and never meet the
  // server error.
  cloud.tokens->signed_out = false;

  // The server's own text, "boom", must not reach the user; a general message replaces it.
  fake.hasura().on(std::string(kFoldersOperation), FakeGraphQlAnswer::error("boom"));
  EXPECT_EQ(run(list_folders(*cloud, request(1, 20))).error().message, "Quillory request failed. Please try again.");
}

}  // namespace
}  // namespace ql::workspace::command_test
