// The workspace's recordings against the fake cloud: a page from the REST
// search and its hydration, a series page, a recording's detail and media,
// its transcript, and a Collection's recordings.

#include <gtest/gtest.h>

#include "support/net/fake_cloud.hpp"
#include "workspace/folder_recordings.hpp"
#include "workspace/hasura_filters.hpp"
#include "workspace/recording_detail.hpp"
#include "workspace/recording_search.hpp"
#include "workspace/recording_transcript.hpp"
#include "workspace/workspace_cloud.hpp"

namespace ql::workspace::test {
namespace {

using nlohmann::json;
using ql::test::FakeGraphQlAnswer;
using ql::test::FakeGraphQlCall;
using ql::test::FakeReply;

// Keeps the cards' order, which the tests compare along with the IDs.
std::vector<std::string> card_ids(const std::vector<cloud::CloudRecordingCard>& cards) {
  std::vector<std::string> ids;
  for (const auto& card : cards) ids.push_back(card.id);
  return ids;
}

class RecordingsCloudTest : public WorkspaceCloudTest {
 protected:
  cloud::ListCloudRecordingsRequest listing(std::uint32_t page = 1, std::uint32_t page_size = 50) {
    return {workspace(), page, page_size, {}};
  }
  void search_answers(std::string body, std::uint16_t status = 200) {
    fake.on_rest("GET", "call/search", FakeReply::json(status, std::move(body)));
  }
  // Counts the ID lookups sent so far; zero shows that a search ended before its GraphQL step.
  std::size_t hydrations() { return fake.hasura().calls_of("QuilloryRecorder_RecordingsByIds").size(); }
};

TEST_F(RecordingsCloudTest, HitsAreHydratedByOneQueryAndKeepTheSearchOrder) {
  // The hits and the rows disagree on purpose: 7 is repeated, 9 has no row, and the rows come back
  // as 3, 7. The reply must follow the hits, giving 7 once, then 3, and leaving 9 out.
  search_answers(R"({"ids":["7","3","9","7"],"page":2,"limit":20,"hasMore":true})");
  fake.hasura().on("QuilloryRecorder_RecordingsByIds", FakeGraphQlAnswer::with_data({{"interview", {row(3), row(7)}}}));
  // A page size of 250 is sent as limit=100. The blank tag is dropped, while "  34 " goes out with
  // its spaces, as "++34+".
  auto request = listing(2, 250);
  request.filter.tagIds = {"12", " ", "  34 "};
  auto reply = run(search_recordings(*cloud, request));
  ASSERT_TRUE(reply) << reply.error().message;

  EXPECT_EQ(card_ids(reply->recordings), (std::vector<std::string>{"7", "3"}));
  EXPECT_TRUE(reply->authenticated);
  EXPECT_EQ(reply->workspaceId, "org-1");
  EXPECT_EQ(reply->environment, "production");
  // The cloud's paging, not the request's.
  EXPECT_EQ(reply->page, 2u);
  EXPECT_EQ(reply->pageSize, 20u);
  EXPECT_TRUE(reply->hasMore);
  // The total was asked for, but this body has none, so it stays unset and is not reported as 0.
  EXPECT_EQ(reply->totalCount, std::nullopt);

  const auto searches = fake.requests_to("/v3/rest/call/search");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].query,
            "page=2&limit=100&include_total_count=true&permission_tab=all&order_by=display_ts&order_direction=desc"
            "&tag_ids=12&tag_ids=++34+");
  EXPECT_EQ(searches[0].headers.get("x-quillory-organization-key"), std::optional<std::string_view>("org-1"));
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_RecordingsByIds");
  ASSERT_EQ(calls.size(), 1u);
  // The IDs go to GraphQL as the search gave them, the repeated 7 included; merging and ordering
  // happen on the rows that come back.
  EXPECT_EQ(calls[0].variables, (json{{"ids", {"7", "3", "9", "7"}}}));
  EXPECT_NE(calls[0].query.find("interview(where: { id: { _in: $ids } })"), std::string::npos);
  // The shared card fields are put in place of this marker before sending; a marker left in the
  // text would not be a valid selection.
  EXPECT_EQ(calls[0].query.find("__RECORDING_CARD_FIELDS__"), std::string::npos);
}

// The bad ID fails the whole page, although 7 is valid and could have been looked up.
TEST_F(RecordingsCloudTest, AHitThatIsNotNumericFailsBeforeAnyGraphQl) {
  search_answers(R"({"ids":["7","12a"],"page":1,"limit":50,"hasMore":false})");
  auto reply = run(search_recordings(*cloud, listing()));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "recording ID must be a numeric Quillory ID");
  EXPECT_EQ(hydrations(), 0u);
}

TEST_F(RecordingsCloudTest, AnEmptyPageSendsNoGraphQlAndKeepsTheCount) {
  // With no hits there is nothing to look up, so the reply is made from the search body alone, its
  // page 3 and total 41 included.
  search_answers(R"({"ids":[],"page":3,"limit":20,"hasMore":false,"totalCount":41})");
  auto reply = run(search_recordings(*cloud, listing()));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(reply->recordings.empty());
  EXPECT_EQ(reply->page, 3u);
  EXPECT_EQ(reply->totalCount, std::optional<std::uint64_t>(41));
  EXPECT_EQ(hydrations(), 0u);
}

TEST_F(RecordingsCloudTest, SearchFailuresGiveTheirTexts) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;  // the whole text, or its start when it ends with "..."
  };
  // A 401 has a fixed text whatever its body says, a 403 passes the server's message on, and a 500
  // with no body falls back to the status line. The first 200 lacks hasMore, which is an error and
  // not a default of false.
  const Case cases[] = {
      {401, R"({"message":"expired"})", "Quillory sign-in has expired"},
      {403, R"({"message":"not yours"})", "Permission denied: not yours"},
      {500, "", "Recording search failed (500 Internal Server Error)"},
      {200, R"({"ids":[],"page":1,"limit":50})", "Invalid recording search response: ..."},
      {200, "not json", "Invalid recording search response: ..."},
  };
  std::size_t at = 0;
  // One handler serves all the cases: it holds "at" by reference, so moving the loop on changes
  // the next answer.
  fake.on_rest("GET", "call/search",
               [&](const net::ServerRequest&) { return FakeReply::json(cases[at].status, cases[at].body); });
  for (; at < std::size(cases); ++at) {
    const auto& c = cases[at];
    auto reply = run(search_recordings(*cloud, listing()));
    ASSERT_FALSE(reply) << c.body;
    // Parser details follow the fixed start of these texts, so the three dots are cut off and the
    // start alone is compared.
    if (c.text.ends_with("...")) EXPECT_TRUE(reply.error().message.starts_with(c.text.substr(0, c.text.size() - 3)));
    else EXPECT_EQ(reply.error().message, c.text);
  }
  EXPECT_EQ(hydrations(), 0u);
}

TEST_F(RecordingsCloudTest, SignedOutIsAnEmptyPageWithoutAnyRequest) {
  sign_out();
  // Page 0 and size 0 are both raised to 1 even though nothing is sent. The signed-out reply still
  // names the environment asked for and reports a total of 0, not an unset one.
  auto request = listing(0, 0);
  request.context.use_staging = true;
  auto reply = run(search_recordings(*cloud, request));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_FALSE(reply->authenticated);
  EXPECT_EQ(reply->workspaceId, " org-1 ");
  EXPECT_EQ(reply->environment, "staging");
  EXPECT_EQ(reply->page, 1u);
  EXPECT_EQ(reply->pageSize, 1u);
  EXPECT_EQ(reply->totalCount, std::optional<std::uint64_t>(0));
  EXPECT_TRUE(fake.requests().empty());

  // The workspace check comes before the sign-in check, so a blank workspace is an error even when
  // signed out.
  request.context.workspace_id = "   ";
  EXPECT_EQ(run(search_recordings(*cloud, request)).error().message, "A Quillory workspace is required");
}

TEST_F(RecordingsCloudTest, ASeriesPageComesFromOneCountedQuery) {
  fake.hasura().on("QuilloryRecorder_SeriesRecordings", [&](const FakeGraphQlCall&) {
    return FakeGraphQlAnswer::with_data(
        {{"interview", {row(5), row(4), row(3), row(2), row(1)}}, {"interview_aggregate", {{"aggregate", {{"count", 45}}}}}});
  });
  auto request = listing(3, 20);
  // An iCal UID moves the listing from the REST search to a single GraphQL query. The UID is
  // trimmed, the search text is handed to the filter builder as it is, and the tag has no part in
  // the expected filter.
  request.filter.calendarEventIcalUid = " abc ";
  request.filter.search = " plan ";
  request.filter.tagIds = {"1"};
  auto reply = run(search_recordings(*cloud, request));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(card_ids(reply->recordings), (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  EXPECT_FALSE(reply->hasMore);  // 40 + 5 rows of 45
  EXPECT_EQ(reply->totalCount, std::optional<std::uint64_t>(45));
  EXPECT_EQ(reply->page, 3u);
  EXPECT_EQ(reply->pageSize, 20u);
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_SeriesRecordings");
  ASSERT_EQ(calls.size(), 1u);
  // Page 3 of 20 starts at offset (3 - 1) * 20 = 40.
  EXPECT_EQ(calls[0].variables,
            (json{{"where", build_series_recordings_filter("abc", std::nullopt, std::string(" plan "))},
                  {"limit", 20},
                  {"offset", 40}}));
  EXPECT_TRUE(fake.requests_to("/v3/rest/call/search").empty());

  // A calendar event ID that is present but blank is refused; it is not treated as missing.
  request.filter.calendarEventId = "  ";
  EXPECT_EQ(run(search_recordings(*cloud, request)).error().message, "Calendar event ID must not be empty");
}

TEST_F(RecordingsCloudTest, PageOffsetsStopAtTheLargestGraphQlInt) {
  // Page 0 starts where page 1 does, which keeps page - 1 from wrapping below zero.
  EXPECT_EQ(page_offset(0, 50), 0u);
  EXPECT_EQ(page_offset(3, 20), 40u);
  // The product, 429496729400, does not fit 32 bits and is clamped. Page 21474837 is the last page
  // of 100 that stays below the clamp: 21474836 * 100 = 2147483600.
  EXPECT_EQ(page_offset(4294967295u, 100), 2147483647u);
  EXPECT_EQ(page_offset(21474837u, 100), 2147483600u);
}

TEST_F(RecordingsCloudTest, RestCallsThatGetNoAnswerEndAtTheirTimeLimit) {
  using namespace std::chrono_literals;
  // The search: 30 seconds on the runtime's clock, head or body.
  fake.fault("GET", "/v3/rest/call/search", ql::test::FakeFault::hang_after_head());
  search_answers(R"({"ids":[],"page":1,"limit":50,"hasMore":false})");
  // The call is spawned and not run to its end, because the test has to move the clock while it
  // waits. Waiting until the fake has seen the request makes sure the call is under way before
  // time advances.
  auto search = spawn(runtime->executor(), search_recordings(*cloud, listing()));
  ASSERT_TRUE(pump_until([&] { return fake.requests_to("/v3/rest/call/search").size() == 1; }));
  // After 29 seconds the search must still be waiting; one more second reaches the limit. Checking
  // both sides catches a limit that is too short as well as one that is missing.
  advance(29s, 1s);
  EXPECT_FALSE(search.is_finished());
  advance(1s);
  ASSERT_TRUE(pump_until([&] { return search.is_finished(); }));
  EXPECT_EQ(runtime->block_on(search.join()).error().message,
            "Could not search Quillory recordings: no answer within 30s");

  // The media: 20 seconds, and the detail still answers with the row's card.
  auto detail_row = row(12);
  fake.hasura().on("QuilloryRecorder_RecordingById", FakeGraphQlAnswer::with_data({{"interview", {detail_row}}}));
  // The media path is built from the row's public ID, so the detail must have its row before this
  // request can appear.
  const std::string media_path = "/v3/rest/recordings/" + detail_row["public_id"].get<std::string>();
  fake.fault("GET", media_path, ql::test::FakeFault::hang());
  auto detail = spawn(runtime->executor(), get_recording_detail(*cloud, {workspace(), "12"}));
  ASSERT_TRUE(pump_until([&] { return fake.requests_to(media_path).size() == 1; }));
  advance(20s, 1s);
  ASSERT_TRUE(pump_until([&] { return detail.is_finished(); }));
  auto reply = runtime->block_on(detail.join());
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_TRUE(reply->recording);
  EXPECT_EQ(reply->recording->id, "12");
}

// Two spellings of one UUID. The row carries the upper-case one, while the media is served under
// the lower-case path.
constexpr std::string_view kUpperUuid = "6A1F0C3E-5B7D-4E2A-9C1B-2F3D4E5A6B7C";
constexpr std::string_view kLowerUuid = "6a1f0c3e-5b7d-4e2a-9c1b-2f3d4e5a6b7c";

class RecordingDetailTest : public RecordingsCloudTest {
 protected:
  // Both lookups answer with the same row, so a test learns which was used from the recorded calls
  // and not from the card. The row's asset values differ from those in the media replies, which
  // shows where each card value came from.
  RecordingDetailTest() {
    auto detail = row(12, std::string(kUpperUuid), "Planning");
    detail["asset_url"] = "https://cdn/row.mp4";
    detail["asset_duration_seconds"] = 10;
    detail["asset_state"] = "processing";
    for (const char* operation : {"QuilloryRecorder_RecordingById", "QuilloryRecorder_RecordingByPublicId"})
      fake.hasura().on(operation, FakeGraphQlAnswer::with_data({{"interview", {detail}}}));
  }
  void media_answers(std::string body, std::uint16_t status = 200) {
    fake.on_rest("GET", "recordings/" + std::string(kLowerUuid), FakeReply::json(status, std::move(body)));
  }
  Result<RecordingDetailReply> detail(std::string id) {
    return run(get_recording_detail(*cloud, {workspace(), std::move(id)}));
  }
};

TEST_F(RecordingDetailTest, AnUpperCaseUuidIsLookedUpByPublicIdAndItsMediaByTheCanonicalPath) {
  // The media reply spells the same UUID without hyphens and must still count as this recording.
  // It gives a status and a poster but no URL or duration.
  media_answers(R"({"id":"6A1F0C3E5B7D4E2A9C1B2F3D4E5A6B7C","asset":{"status":"ready","posterUrl":"https://p"}})");
  auto reply = detail(" " + std::string(kUpperUuid) + " ");
  ASSERT_TRUE(reply) << reply.error().message;
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_RecordingByPublicId");
  ASSERT_EQ(calls.size(), 1u);
  // The ID is trimmed but keeps its upper case in the GraphQL variable; lower-casing belongs to
  // the media path.
  EXPECT_EQ(calls[0].variables, (json{{"recordingId", kUpperUuid}}));
  EXPECT_NE(calls[0].query.find("query QuilloryRecorder_RecordingByPublicId($recordingId: uuid!) {\n          "
                                "interview(where: { public_id: { _eq: $recordingId } }, limit: 1) {"),
            std::string::npos);
  EXPECT_EQ(fake.requests_to("/v3/rest/recordings/" + std::string(kLowerUuid)).size(), 1u);

  ASSERT_TRUE(reply->recording);
  const auto& card = *reply->recording;
  EXPECT_EQ(card.status.asset, std::optional<std::string>("ready"));
  EXPECT_EQ(card.assetPosterUrl, std::optional<std::string>("https://p"));
  // Values the media reply leaves out keep the row's.
  EXPECT_EQ(card.assetUrl, std::optional<std::string>("https://cdn/row.mp4"));
  EXPECT_EQ(card.durationSeconds, std::optional<double>(10));
}

TEST_F(RecordingDetailTest, DigitsAreLookedUpByIdAndOtherIdsAreRefused) {
  // The media belongs to another UUID. The detail drops it and keeps the row's URL and
  // "processing", while fetch_recording_media, called directly below, reports the same body as an
  // error.
  media_answers(R"({"id":"00000000-0000-4000-8000-000000000001","asset":{"status":"ready","url":"x"}})");
  auto reply = detail(" 12345 ");
  ASSERT_TRUE(reply) << reply.error().message;
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_RecordingById");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].variables, (json{{"recordingId", "12345"}}));
  // Media for another recording is ignored by the detail command.
  EXPECT_EQ(reply->recording->assetUrl, std::optional<std::string>("https://cdn/row.mp4"));
  EXPECT_EQ(reply->recording->status.asset, std::optional<std::string>("processing"));
  EXPECT_EQ(run(fetch_recording_media(*cloud, ready(), std::string(kLowerUuid))).error().message,
            "Quillory returned media for a different recording");

  // Text that is neither all digits nor a UUID is refused, and a blank ID has an error text of its
  // own.
  EXPECT_EQ(detail("12ab").error().message, "Recording ID must be a numeric ID or public UUID");
  EXPECT_EQ(detail("  ").error().message, "A recording ID is required");
}

TEST_F(RecordingDetailTest, MediaFailuresAreTheirOwnTexts) {
  const auto context = ready();
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;
  };
  // A 200 is not enough: the ID must be a UUID, the asset must have a status, and the UUID must be
  // the one asked for. The first two share one text, the mismatch has its own.
  const Case cases[] = {
      {403, R"({"message":"private"})", "Permission denied: private"},
      {200, R"({"id":"not-a-uuid","asset":{"status":"ready"}})", "Invalid Quillory recording media response"},
      {200, R"({"id":"6a1f0c3e-5b7d-4e2a-9c1b-2f3d4e5a6b7c","asset":{}})", "Invalid Quillory recording media response"},
      {200, R"({"id":"00000000-0000-4000-8000-000000000001","asset":{"status":"ready"}})",
       "Quillory returned media for a different recording"},
  };
  std::size_t at = 0;
  fake.on_rest("GET", "recordings/" + std::string(kLowerUuid),
               [&](const net::ServerRequest&) { return FakeReply::json(cases[at].status, cases[at].body); });
  for (; at < std::size(cases); ++at) {
    // The upper-case ID still reaches the handler on the lower-case path, so the spelling is
    // settled inside the fetch.
    auto media = run(fetch_recording_media(*cloud, context, std::string(kUpperUuid)));
    ASSERT_FALSE(media) << cases[at].body;
    EXPECT_EQ(media.error().message, cases[at].text);
  }
  // Here a leading space is refused, whereas the detail trims its ID first; callers of this
  // function must pass a trimmed UUID.
  EXPECT_EQ(run(fetch_recording_media(*cloud, context, " " + std::string(kLowerUuid))).error().message,
            "A public recording UUID is required for playback");
}

TEST_F(RecordingDetailTest, ATranscriptIsFetchedByTheCardsPublicId) {
  // Unlike the media path, the transcript path keeps the public ID as the row spells it, in upper
  // case. The numeric ID 12 is turned into that public ID through the row.
  fake.on_rest("GET", "recordings/" + std::string(kUpperUuid) + "/transcript",
               FakeReply::json(200, R"({"recordingId":"pub-1","type":"utterance","utterances":[
                   {"recordingId":"pub-1","text":"Hello","startSec":0.5,"endSec":1.25,"speaker":2}]})"));
  auto reply = run(get_recording_transcript(*cloud, {workspace(), "12", cloud::CloudTranscriptType::Monologue}));
  ASSERT_TRUE(reply) << reply.error().message;
  const auto sent = fake.requests_to("/v3/rest/recordings/" + std::string(kUpperUuid) + "/transcript");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "type=monologue");
  // The reply keeps the type that was requested, although the body says "utterance". The public
  // ID, in contrast, comes from the body: "pub-1", not the row's UUID.
  EXPECT_EQ(reply->transcriptType, cloud::CloudTranscriptType::Monologue);
  EXPECT_EQ(reply->recordingId, std::optional<std::string>("12"));
  EXPECT_EQ(reply->recordingPublicId, std::optional<std::string>("pub-1"));
  ASSERT_EQ(reply->entries.size(), 1u);
  EXPECT_EQ(reply->entries[0], (CloudTranscriptEntry{"pub-1", 0.5, 1.25, 2, "Hello"}));
}

TEST_F(RecordingDetailTest, SignedOutTranscriptsEchoTheRequestedId) {
  sign_out();
  struct Case {
    std::string id;
    std::optional<std::string> recording_id;
    std::optional<std::string> public_id;
  };
  // Signed out, nothing can be looked up, so the shape of the ID decides where it is echoed. A
  // UUID is trimmed and lower-cased into the public ID; digits, and also the empty text, go to the
  // recording ID. " 123" is not trimmed and fits neither, like "abc".
  for (const auto& c : {Case{" " + std::string(kUpperUuid) + " ", std::nullopt, std::string(kLowerUuid)},
                        Case{"123", std::string("123"), std::nullopt}, Case{"", std::string(""), std::nullopt},
                        Case{" 123", std::nullopt, std::nullopt}, Case{"abc", std::nullopt, std::nullopt}}) {
    auto reply = run(get_recording_transcript(*cloud, {workspace(), c.id, cloud::CloudTranscriptType::Utterance}));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->authenticated);
    EXPECT_EQ(reply->recordingId, c.recording_id) << c.id;
    EXPECT_EQ(reply->recordingPublicId, c.public_id) << c.id;
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(RecordingsCloudTest, ACollectionPageListsOnlyItemsWithTheirRecording) {
  fake.hasura().on("QuilloryRecorder_FolderRecordings", [&](const FakeGraphQlCall&) {
    return FakeGraphQlAnswer::with_data(
        {{"folder_item",
          {{{"id", 30}, {"interview_id", 7}, {"call", row(7)}},
           {{"id", "29"}, {"interview_id", nullptr}, {"call", nullptr}},
           {{"id", 28}, {"interview_id", nullptr}, {"call", row(8)}}}},
         {"folder_item_aggregate", {{"aggregate", {{"count", 120}}}}}});
  });
  // The folder ID is trimmed to "42" and the blank optional text counts as missing, so the
  // expected filter names the folder and nothing else.
  cloud::ListCloudFolderRecordingsRequest request{workspace(), " 42 ", 2, 50, std::string("  "), std::nullopt};
  auto reply = run(list_folder_recordings(*cloud, request));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->folderId, "42");
  ASSERT_EQ(reply->recordings.size(), 2u);
  EXPECT_EQ(reply->recordings[0].folderItemId, "30");
  EXPECT_EQ(reply->recordings[1].recordingId, "8");
  EXPECT_EQ(card_ids(reply->recordingCards), (std::vector<std::string>{"7", "8"}));
  // Whether more follows is worked out from the paging, 2 * 50 = 100, not from the two recordings
  // listed. Counting those would go wrong as soon as an item is left out.
  EXPECT_TRUE(reply->hasMore);  // 100 < 120
  EXPECT_EQ(reply->totalCount, 120u);
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_FolderRecordings");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].variables["offset"], 50);
  EXPECT_EQ(calls[0].variables["where"], build_folder_recordings_filter("42", std::nullopt, std::nullopt));

  request.recording_id = "x";
  EXPECT_EQ(run(list_folder_recordings(*cloud, request)).error().message,
            "recording ID must be a numeric Quillory ID");
  // The folder ID is checked even when signed out, unlike the IDs of a participant assignment. It
  // also comes before the recording ID, which is still the bad "x" here.
  sign_out();
  request.folder_id = "4a";
  EXPECT_EQ(run(list_folder_recordings(*cloud, request)).error().message, "folder ID must be a numeric Quillory ID");
}

}  // namespace
}  // namespace ql::workspace::test
