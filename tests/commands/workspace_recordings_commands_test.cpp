// The cloud workspace's recordings and people commands through the shell,
// signed out: each answers in its signed-out form (every key written, in
// order) without reaching the cloud, and a request the table cannot read
// is refused before the body runs.

#include <gtest/gtest.h>

#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

using WorkspaceRecordingsCommandsTest = SurfaceTest;

// The fixture is used without a sign-in. Replies are compared as whole text, so a missing key, a
// changed order or another default value fails the case.
TEST_F(WorkspaceRecordingsCommandsTest, EachCommandAnswersSignedOutInItsOwnForm) {
  // The spaces around ws must come back unchanged in every reply, while the folder id " 42 " is
  // returned as "42". With useLocal true the replies name the environment "local".
  const json context{{"workspaceId", " ws "}, {"useLocal", true}};
  // Ends in a comma, so each case adds only its own keys and the closing brace. The cases also pin
  // the paging rules: a pageSize of 250 comes down to 100, and a folder or people request without
  // a size gets 50. For people, offset 120 with 50 a page gives page 120 / 50 + 1 = 3.
  const std::string head = R"({"authenticated":false,"workspaceId":" ws ","environment":"local",)";
  struct Case {
    const char* command;
    json request;
    std::string reply;
  };
  const Case cases[] = {
      {"get_quillory_recording_detail", {{"context", context}, {"recordingId", "12"}}, head + R"("recording":null})"},
      {"get_quillory_recording_transcript",
       {{"context", context}, {"recordingId", "12"}},
       head + R"("recordingId":"12","recordingPublicId":null,"transcriptType":"utterance","entries":[]})"},
      {"list_quillory_recordings",
       {{"context", context}, {"pageSize", 250}},
       head + R"("recordings":[],"page":1,"pageSize":100,"hasMore":false,"totalCount":0})"},
      {"list_quillory_folder_recordings",
       {{"context", context}, {"folderId", " 42 "}},
       head + R"("folderId":"42","recordings":[],"recordingCards":[],"page":1,"pageSize":50,"hasMore":false,)"
              R"("totalCount":0})"},
      {"list_quillory_series", {{"context", context}}, head + R"("series":[]})"},
      {"list_quillory_people",
       {{"context", context}, {"offset", 120}},
       head + R"("people":[],"page":3,"pageSize":50,"limit":50,"offset":120,"hasMore":false,"totalCount":0})"},
      {"get_quillory_people_recording_counts",
       {{"context", context}, {"personIds", {"x"}}},
       head + R"("counts":[]})"},
      {"assign_quillory_participant",
       {{"context", context}, {"assignment", {{"kind", "addAttendee"}, {"recordingId", "r"}, {"personId", "p"}}}},
       head + R"("success":false,"affectedRows":0,"attendees":[],"screenNameId":null,)"
              R"("message":"Sign in to Quillory to assign participants"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, json{{"request", c.request}}), ok(c.reply)) << c.command;
}

// Each row has one fault: a null where a filter list belongs, a negative page, a speaker of 32768,
// which is one more than a signed 16-bit number holds, and a missing folderId.
TEST_F(WorkspaceRecordingsCommandsTest, UnreadableRequestsAreRefusedBeforeTheBody) {
  const json context{{"workspaceId", "ws"}};
  // The list type is written out because a loop cannot deduce an element type from nested braces.
  for (const auto& [command, request] : std::initializer_list<std::pair<const char*, json>>{
           {"list_quillory_recordings", {{"context", context}, {"filter", {{"tagIds", nullptr}}}}},
           {"list_quillory_recordings", {{"context", context}, {"page", -1}}},
           {"assign_quillory_participant",
            {{"context", context},
             {"assignment", {{"kind", "assignSpeaker"}, {"recordingId", "1"}, {"speaker", 32768}, {"personId", "2"}}}}},
           {"list_quillory_folder_recordings", {{"context", context}}},
       }) {
    // Only the presence of a refusal is checked, not its wording. The request is printed too,
    // since two rows share a command name.
    EXPECT_FALSE(refusal(command, json{{"request", request}}).empty()) << command << " " << request.dump();
  }
  // The folder id is checked before the sign-in.
  EXPECT_EQ(refusal("list_quillory_folder_recordings", json{{"request", {{"context", context}, {"folderId", "4a"}}}}),
            "folder ID must be a numeric Quillory ID");
}

}  // namespace
}  // namespace ql::commands::test
