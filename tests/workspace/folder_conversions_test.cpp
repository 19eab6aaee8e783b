// Collection rows into the front end's records, and the records' written
// form: every key always there, in order, absent values as null.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/folder_conversions.hpp"
#include "workspace/row_outcome.hpp"

namespace ql::workspace::test {
namespace {

// A listed Collection whose aggregate counts `count` recordings (none: no
// count) and whose preview holds the items given, as the list query sends it.
RawFolder listed_folder(std::optional<std::uint64_t> count, std::string_view items = "[]") {
  // No count gives a null aggregate, which is not the same as a count of 0. A count of 4 gives
  // {"aggregate":{"count":4}}.
  std::string aggregate = count ? R"({"aggregate":{"count":)" + std::to_string(*count) + "}}" : R"({"aggregate":null})";
  // The id is a number and the creator's id is text, so each conversion meets both forms. The null
  // is_subfolder has to read as false.
  return row<RawFolder>(R"({"id":12,"public_id":"fold-12","name":"Plans","permission":"shared","creator_id":"77",)"
                        R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-02T11:00:00Z",)"
                        R"("is_subfolder":null,"contained_in":null,"items_aggregate":)" +
                        aggregate + R"(,"items":)" + std::string(items) + "}");
}

// Each item has a matching interview_id and call id, so with these items only the count decides
// whether the memberships are complete.
constexpr std::string_view kThreeItems =
    R"([{"id":93,"interview_id":503,"call":{"id":503,"public_id":"rec-503"}},)"
    R"({"id":92,"interview_id":502,"call":{"id":502,"public_id":"rec-502"}},)"
    R"({"id":91,"interview_id":501,"call":{"id":501,"public_id":"rec-501"}}])";

TEST(FolderConversions, MembershipsAreCompleteOnlyWhenAllWereFetched) {
  struct Case {
    std::optional<std::uint64_t> count;
    std::string_view items;
    bool complete;
  };
  // Complete means that the count equals the number of items delivered: 3 of 3 is complete, 3 of 4
  // is not. An empty list is complete only when the count says 0.
  const std::vector<Case> cases = {
      {0, "[]", true},
      {3, kThreeItems, true},
      {4, kThreeItems, false},
      {250, kThreeItems, false},
      {std::nullopt, "[]", false},  // not counted: nothing is known
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count ? std::to_string(*c.count) : "no count");
    auto folder = raw_folder_to_folder(listed_folder(c.count, c.items));
    // Both counts come from the one aggregate, and a missing count stays empty instead of turning
    // into 0.
    EXPECT_EQ(folder.itemCount, c.count);
    EXPECT_EQ(folder.recordingCount, c.count);
    EXPECT_EQ(folder.recordingMembershipsComplete, c.complete);
  }
  auto four = raw_folder_to_folder(listed_folder(4, kThreeItems));
  // An incomplete list still hands over the three memberships it has, in the order they were sent.
  ASSERT_EQ(four.recordings.size(), 3u);
  EXPECT_EQ(four.recordings[0], (SpaceRecordingMembership{"93", "503", "rec-503"}));
  EXPECT_EQ(four.recordings[2].folderItemId, "91");
}

TEST(FolderConversions, MembershipTakesTheCallsIdAndDropsItemsWithoutOne) {
  // Item 9 has no interview_id and takes 40 from its call. Item 8 has no call and is dropped. Item
  // 7 has both, and its own interview_id "42" wins over the call's 99.
  auto folder = raw_folder_to_folder(listed_folder(
      3, R"([{"id":"9","call":{"id":40,"public_id":"rec-40"}},{"id":8,"interview_id":41},)"
         R"({"id":7,"interview_id":"42","call":{"id":99,"public_id":"rec-42"}}])"));
  ASSERT_EQ(folder.recordings.size(), 2u);
  EXPECT_EQ(folder.recordings[0], (SpaceRecordingMembership{"9", "40", "rec-40"}));
  EXPECT_EQ(folder.recordings[1], (SpaceRecordingMembership{"7", "42", "rec-42"}));
  // An interview_id of 6 is not enough on its own: without a call there is no membership.
  EXPECT_FALSE(folder_item_to_membership(RawFolderItem{5, 6, std::nullopt}));
}

TEST(FolderConversions, IdsParentAndSubfolderFlag) {
  auto numeric = listed_folder(0);
  auto text = listed_folder(0);
  // The raw id can hold a number or text, and both forms must give the same string, as later
  // lookups compare ids as text.
  numeric.id = 123;
  text.id = "123";
  EXPECT_EQ(raw_folder_to_folder(numeric).id, "123");
  EXPECT_EQ(raw_folder_to_folder(text).id, "123");
  EXPECT_EQ(raw_folder_to_folder(text).creatorId, "77");

  auto orphan = listed_folder(0);
  // The flag and the parent are converted separately. A row marked as nested whose container names
  // no parent keeps the flag and simply has no parent.
  orphan.is_subfolder = true;
  orphan.contained_in = RawFolderContainedIn{};
  auto converted = raw_folder_to_folder(orphan);
  EXPECT_TRUE(converted.isSubfolder);
  EXPECT_FALSE(converted.parent);
  EXPECT_FALSE(raw_folder_to_folder(listed_folder(0)).isSubfolder);

  auto nested = listed_folder(0);
  nested.contained_in = RawFolderContainedIn{RawFolderParent{5, "Top"}};
  EXPECT_EQ(raw_folder_to_folder(nested).parent, (CloudFolderParent{"5", "Top"}));
}

TEST(FolderConversions, MutationRowsHaveUnknownCounts) {
  // A mutation's row carries neither an aggregate nor items, so the counts must come out as
  // unknown, not as 0, and the memberships as incomplete although the list is empty.
  auto space = raw_space_to_space(row<RawSpace>(
      R"({"id":12,"public_id":null,"name":"Plans","permission":"private","creator_id":77,"created_at":"c",)"
      R"("updated_at":"u","is_subfolder":true,"contained_in":{"parent":{"id":"5","name":"Top"}}})"));
  EXPECT_FALSE(space.itemCount);
  EXPECT_FALSE(space.recordingCount);
  EXPECT_FALSE(space.recordingMembershipsComplete);
  EXPECT_TRUE(space.recordings.empty());
  EXPECT_FALSE(space.publicId);
  EXPECT_EQ(space.parent, (CloudFolderParent{"5", "Top"}));
  // Compares the whole text, so the order of the keys counts, and absent values must be written as
  // null instead of being left out.
  EXPECT_EQ(json::write(space),
            R"({"id":"12","publicId":null,"name":"Plans","permission":"private","creatorId":"77","createdAt":"c",)"
            R"("updatedAt":"u","isSubfolder":true,"itemCount":null,"recordingCount":null,)"
            R"("recordingMembershipsComplete":false,"parent":{"id":"5","name":"Top"},"recordings":[]})");
}

// The favourite list takes its Collections out of the table in the order of
// the favourite rows: a Collection that did not come back is left out, one
// that is a favourite twice is listed once, at its first place.
TEST(FolderConversions, FolderTableServesTheFavouriteOrder) {
  std::vector<RawFolder> rows;
  for (int id : {1, 2, 3}) {
    auto r = listed_folder(0);
    r.id = id;
    r.name = "v" + std::to_string(id);
    rows.push_back(std::move(r));
  }
  // The rows are now 1:v1, 2:v2 and "1":v3. The number 1 and the text "1" are the same key, so v3
  // replaces v1 and two entries remain.
  rows[2].id = "1";  // a later row with the same id replaces the earlier
  auto table = folder_table_by_id(std::move(rows));
  ASSERT_EQ(table.size(), 2u);

  std::vector<std::string> listed;
  // "2" gives v2, "7" is not in the table, "1" gives v3, and the second "2" finds nothing because
  // its entry has already been taken.
  for (const char* favourite : {"2", "7", "1", "2"}) {
    if (auto folder = take_folder_by_id(table, favourite)) listed.push_back(folder->id + ":" + folder->name);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"2:v2", "1:v3"}));
  // Taking a Collection removes it from the table. That removal is what keeps a repeated favourite
  // from being listed twice.
  EXPECT_TRUE(table.empty());
}

// One line per reply envelope: a filled Collection list, then each other
// envelope as a signed-out or failed reply, so its absent values show.
TEST(FolderConversions, EnvelopesWriteEveryKeyWithNulls) {
  // The first Collection counts 4 recordings but brings 3, so it is written as incomplete. The
  // second has no is_subfolder, contained_in or items key at all, which exercises the defaults.
  auto page = row<FolderGraphQlResponse>(
      R"({"folder":[)"
      R"({"id":12,"public_id":"fold-12","name":"Plans","permission":"shared","creator_id":77,)"
      R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-02T11:00:00Z","is_subfolder":true,)"
      R"("items_aggregate":{"aggregate":{"count":4}},"contained_in":{"parent":{"id":3,"name":"Team"}},"items":)" +
      std::string(kThreeItems) +
      R"(},{"id":"13","public_id":null,"name":"Empty","permission":"private","creator_id":"78",)"
      R"("created_at":"2024-06-01T00:00:00Z","updated_at":"2024-06-01T00:00:00Z",)"
      R"("items_aggregate":{"aggregate":{"count":0}}}],"folder_aggregate":{"aggregate":{"count":2}}})");
  // The total of 2 is typed in to agree with folder_aggregate above; nothing here copies it over.
  // The empty list of Collections is filled by the loop that follows.
  ListCloudFoldersResponse list{true, "org-1", "staging", {}, 1, 50, false, 2};
  for (auto& r : page.folder) list.folders.push_back(raw_folder_to_folder(std::move(r)));

  const cloud::WorkspaceRequestContext context{"token", "org-1", cloud::QuilloryEnvironment::Staging};
  // A successful reply with its membership filled in, to set beside the default
  // SpaceMembershipResult written just before it.
  SpaceMembershipResult added{true, "org-1", "staging", true, SpaceRecordingMembership{"93", "503", "rec-503"},
                              std::nullopt};
  // The order of these lines is part of the expected text. A new envelope needs its line at the
  // same place in the golden file.
  const std::string written = json::write(list) + "\n" +                                          //
                              json::write(ListCloudFavoriteFoldersResponse{false, " org-1 ", "local", {}}) + "\n" +
                              json::write(SetCloudFolderFavoriteResult{}) + "\n" +               //
                              json::write(CollectionPolicyResult{}) + "\n" +                     //
                              json::write(new_space_mutation_failure(context, "Not an owner")) + "\n" +
                              json::write(SpaceDeleteResult{}) + "\n" +                          //
                              json::write(SpaceAccessResult{}) + "\n" +                          //
                              json::write(SpaceAccessResult{.members = {SpaceAccessMember{}}}) + "\n" +
                              json::write(SpaceMembershipResult{}) + "\n" +                      //
                              json::write(added) + "\n";
  EXPECT_EQ(written, golden("envelopes.jsonl"));
}

}  // namespace
}  // namespace ql::workspace::test
