// The series directory, the people picker, the people's recording counts
// and participant assignment against the fake cloud.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/net/fake_cloud.hpp"
#include "workspace/hasura_filters.hpp"
#include "workspace/participant_assignment.hpp"
#include "workspace/people_counts.hpp"
#include "workspace/people_picker.hpp"
#include "workspace/row_outcome.hpp"
#include "workspace/series_listing.hpp"
#include "workspace/workspace_cloud.hpp"

namespace ql::workspace::test {
namespace {

using nlohmann::json;
using ql::test::FakeGraphQlAnswer;
using ql::test::FakeGraphQlCall;

using PeopleSeriesCloudTest = WorkspaceCloudTest;

// `total` recurring rows, newest first: even rows of "weekly" (the newest
// has a blank title), odd rows of "daily" (the newest is " Daily sync ").
FakeGraphQlAnswer directory_page(const FakeGraphQlCall& call, int total) {
  // A request gets the rows from offset up to offset + limit, cut off at total. With total 1234,
  // offset 1000 and limit 500 that is rows 1000 to 1233; an offset at or past total gives an empty
  // array.
  const int offset = call.variables.at("offset").get<int>();
  const int limit = call.variables.at("limit").get<int>();
  json rows = json::array();
  for (int i = offset; i < std::min(total, offset + limit); ++i) {
    const bool weekly = i % 2 == 0;
    std::string title = i == 0 ? "   " : i == 1 ? " Daily sync " : "Old name";
    // The six-digit fraction falls by one per row, from .999999 for row 0 to .998766 for row 1233,
    // which keeps the rows newest first. The spaces in " weekly " check that the UID is trimmed
    // before it becomes the series' key.
    rows.push_back({{"id", i},
                    {"display_ts", fmt::format("2024-01-01T00:00:00.{:06}Z", 999999 - i)},
                    {"calendar_event", {{"ical_uid", weekly ? " weekly " : "daily"}, {"title", title}, {"is_recurring", true}}}});
  }
  return FakeGraphQlAnswer::with_data({{"interview", rows}});
}

// The listing asks for 500 rows at a time and stops at the first page that comes back short. 1234
// rows give pages of 500, 500 and 234, and half of the rows, 617, fall to each series.
TEST_F(PeopleSeriesCloudTest, TheSeriesDirectoryReadsEveryPageAndNamesEachSeriesByItsNewestRow) {
  fake.hasura().on("QuilloryRecorder_SeriesDirectory", [](const FakeGraphQlCall& call) { return directory_page(call, 1234); });
  auto reply = run(list_series(*cloud, {workspace()}));
  ASSERT_TRUE(reply) << reply.error().message;

  std::vector<int> offsets;
  for (const auto& call : fake.hasura().calls_of("QuilloryRecorder_SeriesDirectory")) {
    EXPECT_EQ(call.variables.at("limit"), 500);
    offsets.push_back(call.variables.at("offset").get<int>());
  }
  EXPECT_EQ(offsets, (std::vector<int>{0, 500, 1000}));
  ASSERT_EQ(reply->series.size(), 2u);
  // The "0" is the newest row's ID, sent as a number and expected as text. Its blank title gives
  // the series the fixed name; the listing does not go on to the "Old name" of row 2.
  EXPECT_EQ(reply->series[0], (cloud::CloudRecordingSeries{"weekly", "Recurring meeting", 617, "0",
                                                           std::string("2024-01-01T00:00:00.999999Z")}));
  EXPECT_EQ(reply->series[1].name, "Daily sync");
  EXPECT_EQ(reply->series[1].recordingCount, 617u);
}

// 500 rows fill the first page exactly, and a full page cannot tell whether more follow. The
// second request, at offset 500, comes back empty and ends the reading.
TEST_F(PeopleSeriesCloudTest, AFullLastPageTakesOneMoreRequestAndAFailedPageFailsTheWhole) {
  fake.hasura().on("QuilloryRecorder_SeriesDirectory", [](const FakeGraphQlCall& call) { return directory_page(call, 500); });
  auto reply = run(list_series(*cloud, {workspace()}));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(fake.hasura().calls_of("QuilloryRecorder_SeriesDirectory").size(), 2u);

  // This handler takes the place of the first one. It serves a good page at offset 0 and then a
  // row with a null ical_uid; the 500 rows already read must not come back as a partial list.
  fake.hasura().on("QuilloryRecorder_SeriesDirectory", [](const FakeGraphQlCall& call) {
    if (call.variables.at("offset") == 0) return directory_page(call, 1000);
    return FakeGraphQlAnswer::with_data({{"interview", {{{"id", 1}, {"calendar_event", {{"ical_uid", nullptr}}}}}}});
  });
  auto failed = run(list_series(*cloud, {workspace()}));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Failed to deserialize response: ")) << failed.error().message;
}

TEST_F(PeopleSeriesCloudTest, AServerThatNeverEndsThePagesIsRefusedAtTheRowCap) {
  // Every page full, whatever the offset: without a cap this never ends.
  fake.hasura().on("QuilloryRecorder_SeriesDirectory", [](const FakeGraphQlCall& call) {
    // The call is const, so its variables are copied before the offset is set back to 0.
    // directory_page then sends the same 500 rows for every request.
    json shifted = call.variables;
    shifted["offset"] = 0;
    return directory_page({call.operation_name, call.query, shifted, call.request}, 500);
  });
  // The cap passed here is 1200 rows. Two pages bring 1000 rows and reading goes on; the third
  // brings 1500, over the cap, so the listing fails without a fourth request.
  auto reply = run(list_series(*cloud, {workspace()}, 1200));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Quillory returned too many recurring recordings to list");
  EXPECT_EQ(fake.hasura().calls_of("QuilloryRecorder_SeriesDirectory").size(), 3u);
}

TEST_F(PeopleSeriesCloudTest, PeoplePagingPrefersLimitAndOffsetAndStaysWithinAGraphQlInt) {
  // The cases vary just these four fields, with the context and the search text left empty. The
  // expected triples are page, row limit and offset.
  const auto paging = [](std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size,
                         std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
    return people_paging({{}, std::nullopt, page, page_size, limit, offset});
  };
  EXPECT_EQ(paging({}, {}, {}, {}), (PeoplePaging{1, 50, 0}));
  // The limit is held between 1 and 100, so 0 is raised to 1 and 101 lowered to 100. With neither
  // limit nor page size it is 50.
  EXPECT_EQ(paging({}, {}, 0u, {}), (PeoplePaging{1, 1, 0}));
  EXPECT_EQ(paging({}, {}, 101u, {}), (PeoplePaging{1, 100, 0}));
  EXPECT_EQ(paging({}, 30u, 20u, {}), (PeoplePaging{1, 20, 0}));
  // Without an offset the page decides it: (3 - 1) * 25 = 50. Page 0 is read as page 1.
  EXPECT_EQ(paging(3u, 25u, {}, {}), (PeoplePaging{3, 25, 50}));
  EXPECT_EQ(paging(0u, {}, {}, {}), (PeoplePaging{1, 50, 0}));
  // A given offset wins over the page, and the reported page is worked out from it: 120 / 50 + 1 =
  // 3, not the 1 that was asked for.
  EXPECT_EQ(paging(1u, {}, 50u, 120u), (PeoplePaging{3, 50, 120}));
  // (4294967295 - 1) * 100 is past the largest GraphQL Int, so the offset stops at 2147483647 and
  // the page follows from that: 2147483647 / 100 + 1 = 21474837. The product must be taken in more
  // than 32 bits, or it would wrap before the clamp could see it.
  EXPECT_EQ(paging(4294967295u, 100u, {}, {}), (PeoplePaging{21474837, 100, 2147483647}));
  EXPECT_EQ(paging({}, {}, {}, 4294967295u), (PeoplePaging{42949673, 50, 2147483647}));
}

TEST_F(PeopleSeriesCloudTest, APeoplePageIsOneQueryOfTheFilterAndPaging) {
  fake.hasura().on("QuilloryRecorder_PeoplePicker", [](const FakeGraphQlCall&) {
    // The three people cover different fallbacks: full names with a numeric company_id, an email
    // with blank IDs beside nested objects, and a blank first name with no email at all. IDs
    // arrive both as numbers and as text.
    return FakeGraphQlAnswer::with_data(
        {{"person",
          {{{"id", 1}, {"first_name", " Ada "}, {"last_name", "Lovelace"}, {"company_id", 42}},
           {{"id", "2"}, {"email", "  grace@navy.mil "}, {"company_id", ""}, {"company", {{"id", 7}, {"name", "Navy"}}},
            {"interaction_id", ""}, {"user", {{"id", 9}}}, {"persona", {{"id", 3}, {"name", "Engineer"}}}},
           {{"id", 3}, {"first_name", "  "}, {"interaction_id", 9}}}},
         {"person_aggregate", {{"aggregate", {{"count", 120}}}}}});
  });
  auto reply = run(list_people(*cloud, {workspace(), std::string("ada"), 4294967295u, 100u, std::nullopt, std::nullopt}));
  ASSERT_TRUE(reply) << reply.error().message;
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_PeoplePicker");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].variables.at("offset"), 2147483647);
  EXPECT_EQ(calls[0].variables.at("limit"), 100);
  EXPECT_EQ(calls[0].variables.at("where"), build_people_filter(std::string("ada")));
  EXPECT_EQ(reply->offset, 2147483647u);
  EXPECT_EQ(reply->page, 21474837u);
  // The offset already lies far beyond the count of 120, so nothing can follow, even though the
  // fake sent rows for it.
  EXPECT_FALSE(reply->hasMore);

  ASSERT_EQ(reply->people.size(), 3u);
  const auto& ada = reply->people[0];
  // The display name is built from trimmed parts, while firstName keeps the spaces the server
  // sent.
  EXPECT_EQ(ada.name, "Ada Lovelace");
  EXPECT_EQ(ada.firstName, std::optional<std::string>(" Ada "));
  EXPECT_EQ(ada.companyId, std::optional<std::string>("42"));
  const auto& grace = reply->people[1];
  EXPECT_EQ(grace.name, "grace@navy.mil");
  // A blank company_id counts as missing, so the ID comes from the nested company. The blank
  // interaction_id has no such second source and becomes nullopt.
  EXPECT_EQ(grace.companyId, std::optional<std::string>("7"));
  EXPECT_EQ(grace.interactionId, std::nullopt);
  EXPECT_EQ(grace.userId, std::optional<std::string>("9"));
  EXPECT_EQ(grace.persona, (std::optional<CloudPickerPersona>{{"3", "Engineer", std::nullopt}}));
  EXPECT_EQ(reply->people[2].name, "Unnamed Person");
  EXPECT_EQ(reply->people[2].interactionId, std::optional<std::string>("9"));
}

TEST_F(PeopleSeriesCloudTest, CountsQueryOncePerDistinctIdByTheGeneratedText) {
  fake.hasura().on("QuilloryRecorder_PeopleRecordingCounts", FakeGraphQlAnswer::with_data(
      {{"person_0", {{"aggregate", {{"count", 3}}}}}, {"person_1", {{"aggregate", {{"count", 0}}}}}}));
  // " 12 " and "12" are the same ID once trimmed, so three inputs give two aliases, numbered in
  // order of first appearance: person_0 for 12 and person_1 for 7.
  auto reply = run(get_people_recording_counts(*cloud, {workspace(), {" 12 ", "12", "7"}}));
  ASSERT_TRUE(reply) << reply.error().message;
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_PeopleRecordingCounts");
  ASSERT_EQ(calls.size(), 1u);
  // The whole query text is compared, so a change in the generator's spacing or alias naming also
  // needs a new golden file.
  EXPECT_EQ(calls[0].query, golden("people_counts_query.graphql"));
  EXPECT_EQ(calls[0].variables, (json{{"person_0", "12"}, {"person_1", "7"}}));
  EXPECT_EQ(reply->counts, (std::vector<CloudPersonRecordingCount>{{"12", 3}, {"7", 0}}));
}

TEST_F(PeopleSeriesCloudTest, ManyIdsGoInSequentialBatchesOfFifty) {
  fake.hasura().on("QuilloryRecorder_PeopleRecordingCounts", [](const FakeGraphQlCall& call) {
    json data = json::object();
    // The count sent back for an alias is the ID it stands for, so a count matched to the wrong
    // person shows up in the reply.
    for (const auto& [alias, id] : call.variables.items()) data[alias] = {{"aggregate", {{"count", std::stoi(id.get<std::string>())}}}};
    return FakeGraphQlAnswer::with_data(data);
  });
  std::vector<std::string> ids;
  for (int i = 1; i <= 120; ++i) ids.push_back(std::to_string(i));
  auto reply = run(get_people_recording_counts(*cloud, {workspace(), ids}));
  ASSERT_TRUE(reply) << reply.error().message;
  std::vector<std::size_t> sizes;
  for (const auto& call : fake.hasura().calls_of("QuilloryRecorder_PeopleRecordingCounts")) {
    sizes.push_back(call.variables.size());
    // Alias numbers start again at person_0 in every batch. ID 120 is therefore person_19 of the
    // third batch, and its count of 120 below shows that the batches are joined in input order.
    EXPECT_TRUE(call.variables.contains("person_0"));
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  ASSERT_EQ(reply->counts.size(), 120u);
  EXPECT_EQ(reply->counts[119], (CloudPersonRecordingCount{"120", 120}));
}

TEST_F(PeopleSeriesCloudTest, CountFailures) {
  // person_1 has a null aggregate, which fails the whole reply; the good count of person_0 is not
  // returned alone. With three IDs the answer also has no person_2, and the text is the same.
  fake.hasura().on("QuilloryRecorder_PeopleRecordingCounts", FakeGraphQlAnswer::with_data(
      {{"person_0", {{"aggregate", {{"count", 3}}}}}, {"person_1", {{"aggregate", nullptr}}}}));
  EXPECT_EQ(run(get_people_recording_counts(*cloud, {workspace(), {"1", "2"}})).error().message,
            "Quillory did not return a complete people recording count response");
  EXPECT_EQ(run(get_people_recording_counts(*cloud, {workspace(), {"1", "2", "3"}})).error().message,
            "Quillory did not return a complete people recording count response");
  // From here the number of calls must not move: one bad ID refuses the request before anything is
  // sent, even beside the valid "5".
  const auto sent = fake.hasura().calls().size();
  for (const char* bad : {"12a", "1.0", "1 2", "-1", "", "  "})
    EXPECT_EQ(run(get_people_recording_counts(*cloud, {workspace(), {"5", bad}})).error().message,
              "person ID must be a numeric Quillory ID")
        << bad;
  EXPECT_EQ(fake.hasura().calls().size(), sent);
  EXPECT_EQ(build_people_recording_counts_operation({}).error().message, "At least one person ID is required");
  // The builder counts its entries as given. These 51 are all "1" and would be a single ID if
  // duplicates were merged here, so merging has to happen before batching.
  EXPECT_EQ(build_people_recording_counts_operation(std::vector<std::string>(51, "1")).error().message,
            "People recording count queries support at most 50 IDs per batch");
  // An empty list is an error for the builder but a plain success here, answered without a query.
  auto empty = run(get_people_recording_counts(*cloud, {workspace(), {}}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->authenticated);
  EXPECT_EQ(fake.hasura().calls().size(), sent);
}

json attendee(int id, int speaker) {
  return {{"id", id}, {"speaker", speaker}, {"person", {{"id", 42}, {"first_name", "Ada"}}}};
}

TEST_F(PeopleSeriesCloudTest, AssigningASpeakerReportsTheServersCountAndRows) {
  fake.hasura().on("QuilloryRecorder_AssignSpeaker", [](const FakeGraphQlCall& call) {
    // The fake matches just speaker -1, so a negative speaker number must reach the server
    // unchanged. Any other speaker updates no rows.
    const bool known = call.variables.at("speaker") == -1;
    return FakeGraphQlAnswer::with_data(
        {{"update_interview_attendee",
          {{"affected_rows", known ? 2 : 0},
           {"returning", known ? json{attendee(1, -1), attendee(2, -1)} : json::array()}}}});
  });
  auto reply = run(assign_participant(*cloud, {workspace(), cloud::AssignSpeaker{" 5 ", -1, " 42 "}}));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(reply->success);
  EXPECT_EQ(reply->affectedRows, 2u);
  ASSERT_EQ(reply->attendees.size(), 2u);
  EXPECT_EQ(reply->attendees[1].id, "2");
  EXPECT_EQ(reply->message, std::nullopt);
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_AssignSpeaker");
  ASSERT_EQ(calls.size(), 1u);
  // Both IDs are sent trimmed and as text, the speaker as a number. The assignment type and
  // strategy are not variables; they stand as literals in the query text.
  EXPECT_EQ(calls[0].variables, (json{{"recordingId", "5"}, {"speaker", -1}, {"personId", "42"}}));
  EXPECT_NE(calls[0].query.find("identity_assignment_type: certain, identity_assignment_strategy: manual"),
            std::string::npos);

  // Zero affected rows is not an error: the call succeeds, with success false and a message to
  // show.
  auto none = run(assign_participant(*cloud, {workspace(), cloud::AssignSpeaker{"5", 3, "42"}}));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->success);
  EXPECT_EQ(none->message, std::optional<std::string>("No matching participant was updated"));
}

TEST_F(PeopleSeriesCloudTest, TheOtherAssignmentsAndTheirChecks) {
  // A by-primary-key update returns the row itself and no count, so a row that comes back is
  // reported as one affected row. The null from the insert below means nothing was added, and
  // success is false.
  fake.hasura().on("QuilloryRecorder_AssignScreenName",
                   FakeGraphQlAnswer::with_data({{"update_interview_screen_name_by_pk", {{"id", 7}}}}));
  fake.hasura().on("QuilloryRecorder_AddAttendee",
                   FakeGraphQlAnswer::with_data({{"insert_interview_attendee_one", nullptr}}));
  auto screen = run(assign_participant(*cloud, {workspace(), cloud::AssignScreenName{"7", "42"}}));
  ASSERT_TRUE(screen) << screen.error().message;
  EXPECT_EQ(screen->screenNameId, std::optional<std::string>("7"));
  EXPECT_EQ(screen->affectedRows, 1u);
  auto added = run(assign_participant(*cloud, {workspace(), cloud::AddAttendee{"5", "42"}}));
  ASSERT_TRUE(added);
  EXPECT_FALSE(added->success);
  EXPECT_NE(fake.hasura().calls_of("QuilloryRecorder_AddAttendee")[0].query.find("source: manual"), std::string::npos);

  const auto sent = fake.hasura().calls().size();
  // The IDs are checked in a fixed order: with both "x" and "y" bad, the recording ID is the one
  // reported. A sign as in "+1" or a space inside as in "4 2" is refused, although spaces around
  // an ID are trimmed.
  EXPECT_EQ(run(assign_participant(*cloud, {workspace(), cloud::AddAttendee{"x", "y"}})).error().message,
            "recording ID must be a numeric Quillory ID");
  EXPECT_EQ(run(assign_participant(*cloud, {workspace(), cloud::AssignScreenName{"+1", "y"}})).error().message,
            "screen name ID must be a numeric Quillory ID");
  EXPECT_EQ(run(assign_participant(*cloud, {workspace(), cloud::AssignSpeaker{"1", 0, "4 2"}})).error().message,
            "person ID must be a numeric Quillory ID");
  EXPECT_EQ(fake.hasura().calls().size(), sent);

  sign_out();
  // The same bad IDs give no error now, because the sign-in check comes before the ID checks. The
  // workspace ID is echoed with its spaces, as it was requested.
  auto out = run(assign_participant(*cloud, {workspace(), cloud::AddAttendee{"x", "y"}}));
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->authenticated);
  EXPECT_EQ(out->workspaceId, " org-1 ");
  EXPECT_EQ(out->message, std::optional<std::string>("Sign in to Quillory to assign participants"));
  EXPECT_EQ(fake.hasura().calls().size(), sent);
}

}  // namespace
}  // namespace ql::workspace::test
