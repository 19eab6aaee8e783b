// The workspace's recordings, series and people end to end: the real
// program, signed in to the fake cloud program, pages through the seeded
// recordings, opens one's detail and transcript, lists a Collection's
// recordings, the series and the people with their counts, and assigns a
// speaker that the next detail read shows.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "bridge_caller.hpp"
#include "bridged_home.hpp"
#include "core/temp_file.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kDesignReview = "5d2c6b1e-3f4a-4b8c-9d0e-1a2b3c4d0301";

std::vector<std::string> card_ids_of(const json& cards, std::string_view key = "id") {
  std::vector<std::string> ids;
  for (const auto& card : cards) ids.push_back(card.at(std::string(key)).get<std::string>());
  return ids;
}

struct CloudRoadRecordingsTest : ql::test::BridgedHomeTest {
  const json context{{"workspaceId", "analytical-engines"}, {"useLocal", true}};
};

TEST_F(CloudRoadRecordingsTest, TheSeededRecordingsSeriesAndPeopleReachTheProgramAndAnAssignmentSticks) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  ASSERT_NO_FATAL_FAILURE(start_signed_in(cloud));

  // Page by page, newest first, from the REST search hydrated by GraphQL.
  std::vector<std::string> listed;
  for (int page = 1; page <= 3; ++page) {
    auto reply = value("list_quillory_recordings",
                       {{"context", context}, {"page", page}, {"pageSize", 2}, {"filter", json::object()}});
    ASSERT_EQ(reply["authenticated"], true) << reply.dump();
    EXPECT_EQ(reply["totalCount"], 5);
    EXPECT_EQ(reply["hasMore"], page < 3) << page;
    for (auto& id : card_ids_of(reply["recordings"])) listed.push_back(id);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"302", "301", "303", "305", "304"}));
  auto found = value("list_quillory_recordings",
                     {{"context", context}, {"page", 1}, {"pageSize", 50}, {"filter", {{"search", "debugger"}}}});
  EXPECT_EQ(card_ids_of(found["recordings"]), (std::vector<std::string>{"303"})) << found.dump();

  // One recording's detail (with its media) and its transcript, by the
  // public id in upper case.
  std::string upper(kDesignReview);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto detail = value("get_quillory_recording_detail", {{"context", context}, {"recordingId", upper}});
  ASSERT_TRUE(detail["recording"].is_object()) << detail.dump();
  EXPECT_EQ(detail["recording"]["id"], "301");
  EXPECT_EQ(detail["recording"]["title"], "Design review");
  EXPECT_EQ(detail["recording"]["assetUrl"], "https://media.example/301.m4a");
  EXPECT_EQ(detail["recording"]["status"]["asset"], "ready");
  auto transcript = value("get_quillory_recording_transcript",
                          {{"context", context}, {"recordingId", "301"}, {"transcriptType", "utterance"}});
  EXPECT_EQ(transcript["recordingPublicId"], kDesignReview);
  ASSERT_EQ(transcript["entries"].size(), 3u) << transcript.dump();
  EXPECT_EQ(transcript["entries"][1]["text"], "The sidebar should fold away.");
  EXPECT_EQ(transcript["entries"][1]["speaker"], 1);

  // A Collection's recordings: the items of "Roadmap", and "Product" paged.
  auto roadmap = value("list_quillory_folder_recordings",
                       {{"context", context}, {"folderId", "12"}, {"page", 1}, {"pageSize", 50}});
  EXPECT_EQ(card_ids_of(roadmap["recordingCards"]), (std::vector<std::string>{"302"})) << roadmap.dump();
  auto product = value("list_quillory_folder_recordings",
                       {{"context", context}, {"folderId", "11"}, {"page", 1}, {"pageSize", 3}});
  EXPECT_EQ(card_ids_of(product["recordingCards"]), (std::vector<std::string>{"304", "303", "302"}));
  EXPECT_EQ(product["totalCount"], 4);
  EXPECT_EQ(product["hasMore"], true);

  // The series directory groups the two weekly syncs under the newest one's
  // title, and the series page lists them.
  auto series = value("list_quillory_series", {{"context", context}});
  ASSERT_EQ(series["series"].size(), 1u) << series.dump();
  EXPECT_EQ(series["series"][0]["id"], "weekly-sync@analytical-engines");
  EXPECT_EQ(series["series"][0]["name"], "Weekly sync");
  EXPECT_EQ(series["series"][0]["recordingCount"], 2);
  EXPECT_EQ(series["series"][0]["latestRecordingId"], "302");
  auto occurrences =
      value("list_quillory_recordings", {{"context", context},
                                         {"page", 1},
                                         {"pageSize", 50},
                                         {"filter", {{"calendarEventIcalUid", "weekly-sync@analytical-engines"}}}});
  EXPECT_EQ(card_ids_of(occurrences["recordings"]), (std::vector<std::string>{"302", "305"})) << occurrences.dump();

  // The people picker, a search, and the counts of their recordings.
  auto people = value("list_quillory_people", {{"context", context}});
  EXPECT_EQ(card_ids_of(people["people"]), (std::vector<std::string>{"501", "504", "502", "503"})) << people.dump();
  EXPECT_EQ(people["totalCount"], 4);
  auto grace = value("list_quillory_people", {{"context", context}, {"search", "grace hopper"}});
  EXPECT_EQ(card_ids_of(grace["people"]), (std::vector<std::string>{"503"})) << grace.dump();
  auto counts =
      value("get_quillory_people_recording_counts", {{"context", context}, {"personIds", {" 501 ", "503", "502"}}});
  EXPECT_EQ(counts["counts"], (json{{{"personId", "501"}, {"recordingCount", 4}},
                                    {{"personId", "503"}, {"recordingCount", 0}},
                                    {{"personId", "502"}, {"recordingCount", 3}}}))
      << counts.dump();

  // Speaker 1 of the customer call is Grace: the next detail read shows it,
  // and so do her counts.
  auto assigned =
      value("assign_quillory_participant",
            {{"context", context},
             {"assignment", {{"kind", "assignSpeaker"}, {"recordingId", "303"}, {"speaker", 1}, {"personId", "503"}}}});
  EXPECT_EQ(assigned["success"], true) << assigned.dump();
  EXPECT_EQ(assigned["affectedRows"], 1);
  auto after = value("get_quillory_recording_detail", {{"context", context}, {"recordingId", "303"}});
  const auto& attendees = after["recording"]["attendees"];
  ASSERT_EQ(attendees.size(), 2u) << after.dump();
  EXPECT_EQ(attendees[1]["speaker"], 1);
  EXPECT_EQ(attendees[1]["person"]["id"], "503") << after.dump();
  EXPECT_EQ(attendees[1]["assignmentStrategy"], "manual");
  counts = value("get_quillory_people_recording_counts", {{"context", context}, {"personIds", {"503"}}});
  EXPECT_EQ(counts["counts"], (json{{{"personId", "503"}, {"recordingCount", 1}}}));

  // The fake saw the search's form query and the workspace key on it.
  bool searched = false;
  for (const auto& request : cloud.requests()) {
    if (request["path"] != "/v3/rest/call/search") continue;
    searched = true;
    std::map<std::string, std::string> headers;
    for (const auto& header : request["headers"]) headers[header[0].get<std::string>()] = header[1].get<std::string>();
    EXPECT_EQ(headers["x-quillory-organization-key"], "analytical-engines");
    EXPECT_TRUE(request["query"].get<std::string>().starts_with("page=")) << request.dump();
  }
  EXPECT_TRUE(searched);

  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
  EXPECT_EQ(cloud.stop(), 0) << ql::test::printed_output(cloud.process());
}

}  // namespace
}  // namespace ql::program::test
