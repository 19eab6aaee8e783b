// Records read straight from the text of cloud replies and stream events:
// repeated members are refused, only white space may follow, and the
// first failure in document order is reported with its position.

#include <gtest/gtest.h>

#include "cloud/bot_transcript_stream_event.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/dazize_desktop_playback.hpp"
#include "cloud/recording_media.hpp"
#include "cloud/rest_replies.hpp"
#include "cloud/sharing_state.hpp"
#include "cloud/workspace_search_reply.hpp"
#include "request_outcome.hpp"

namespace ql::cloud::test {
namespace {

// The reader's message without its position.
template <class T>
std::string reply_message(std::string_view text) {
  auto m = reply_outcome<T>(text);
  auto at = m.rfind(" at line ");
  return at == std::string::npos ? m : m.substr(0, at);
}

struct ReplyRecordCase {
  std::string text;
  std::string outcome;  // "ok" or the message without its position
};
template <class T>
void expect_replies(const std::vector<ReplyRecordCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(reply_message<T>(c.text), c.outcome) << c.text;
}

template <class T>
T reply(std::string_view text) {
  auto r = json::read<T>(text);
  if (!r) throw std::runtime_error(r.error().message);
  return *r;
}

TEST(BotTranscriptStreamEventRecord, TextModeRules) {
  const std::string base = R"("utteranceKey":"u","revision":0,"text":"t","isFinal":false)";
  auto plain = reply<BotTranscriptStreamEvent>("{" + base + "}");
  EXPECT_FALSE(plain.recording_id);
  EXPECT_FALSE(plain.start_seconds);
  auto positional = reply<BotTranscriptStreamEvent>(R"(["r","c","u",1,"t",null,null,1.5,2,true])");
  EXPECT_EQ(positional.end_seconds, 2.0);
  EXPECT_EQ(positional.start_seconds, 1.5);
  EXPECT_EQ(reply<BotTranscriptStreamEvent>("{" + base + R"(,"startSeconds":1e3} )" "\n").start_seconds, 1000.0);
  expect_replies<BotTranscriptStreamEvent>({
      {R"({"utteranceKey":"u","text":"t","isFinal":false})", "missing field `revision`"},
      {R"({"utteranceKey":"u","revision":null,"text":"t","isFinal":false})", "invalid type: null, expected u64"},
      {R"({"utteranceKey":"u","revision":1e3,"text":"t","isFinal":false})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"utteranceKey":"u","revision":-1,"text":"t","isFinal":false})", "invalid value: integer `-1`, expected u64"},
      {"{" + base + R"(,"text":"t"})", "duplicate field `text`"},
      {"{" + base + R"(,"extra":{"a":[1,{"b":null}]}})", "ok"},
      {"{" + base + "} {}", "trailing characters"},
      {"{" + base + "} x", "trailing characters"},
      {R"(["r","c","u",1,"t",null,null,1.5,2])",
       "invalid length 9, expected struct BotTranscriptStreamEvent with 10 elements"},
      {R"(["r","c"])", "invalid length 2, expected struct BotTranscriptStreamEvent with 10 elements"},
      {R"(["r","c","u",1,"t"])", "invalid length 9, expected struct BotTranscriptStreamEvent with 10 elements"},
      {"\"x\"", "invalid type: string \"x\", expected struct BotTranscriptStreamEvent"},
      {"  ", "EOF while parsing a value"},
  });
}

TEST(RecordingMediaRecord, MembersAndForms) {
  EXPECT_EQ(reply<RecordingMedia>(R"({"status":"ready"})"), (RecordingMedia{"ready"}));
  EXPECT_EQ(reply<RecordingMedia>(R"({"status":"ready","durationSeconds":95,"poster_url":"p","x":{"y":1}})"),
            (RecordingMedia{"ready", std::nullopt, std::nullopt, 95.0, std::nullopt}));
  EXPECT_EQ(reply<RecordingMedia>(R"(["s",null,null,null,null])"), (RecordingMedia{"s"}));
  expect_replies<RecordingMedia>({
      {R"({"status":"s","durationSeconds":"95"})", "invalid type: string \"95\", expected f64"},
      {R"({"status":"s","url":"a","url":"b"})", "duplicate field `url`"},
      {R"({"url":"a"})", "missing field `status`"},
      {R"({"status":null})", "invalid type: null, expected a string"},
      {R"({"status":"s","isAudio":1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["s",null,null,null])", "invalid length 4, expected struct RecordingMedia with 5 elements"},
      {R"(["s",null,null,null,null,null])", "trailing characters"},
  });
  EXPECT_TRUE(reply<NotionPagesResponse>("{}").pages.empty());
  EXPECT_TRUE(reply<NotionPagesResponse>("[]").pages.empty());
  EXPECT_EQ(reply<NotionPagesResponse>(R"({"pages":[1,"a",{"b":null}]})").pages.size(), 3u);
  expect_replies<NotionPagesResponse>({{R"({"pages":null})", "invalid type: null, expected a sequence"}});
}

TEST(SharingStateRecord, RowsAndPublicLink) {
  const std::string resource = R"("resource":{"resourceType":"folder","publicId":"p"})";
  auto state = reply<SharingState>("{" + resource + R"(,"rows":[{"principalType":"user","principalPublicId":"u","source":"direct","sourceLabels":["a"],"canRemove":true}]})");
  ASSERT_EQ(state.rows.size(), 1u);
  EXPECT_TRUE(state.rows[0].can_remove);
  EXPECT_FALSE(state.public_link);
  expect_replies<SharingState>({
      {"{" + resource + R"(,"rows":[],"publicLink":null})", "ok"},
      {"{" + resource + R"(,"rows":[],"publicLink":{}})", "missing field `enabled`"},
      {"{" + resource + "}", "missing field `rows`"},
      {"{" + resource + R"(,"rows":[{"principalType":"user"}]})", "missing field `principalPublicId`"},
  });
}

TEST(WorkspaceSearchReply, ResultsFreshnessAndStrictTypes) {
  const std::string fresh = R"("indexFreshness":{"status":"ok"})";
  auto hit = [&](const std::string& members) { return R"({"results":[{)" + members + "}]," + fresh + "}"; };
  auto r = reply<RawWorkspaceSearchResponse>(hit(R"("type":"person","id":"i","title":"t","related":{})"));
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.results[0].type, CloudWorkspaceSearchEntityType::Person);
  EXPECT_EQ(r.results[0].related, CloudWorkspaceSearchRelated{});
  EXPECT_TRUE(r.results[0].matched_fields.empty());
  EXPECT_FALSE(r.next_cursor);
  expect_replies<RawWorkspaceSearchResponse>({
      {hit(R"("type":"people","id":"i","title":"t")"),
       "unknown variant `people`, expected one of `recording`, `person`, `company`, `folder`"},
      {hit(R"("type":"person","id":42,"title":"t")"), "invalid type: integer `42`, expected a string"},
      {hit(R"("type":"person","id":"i","title":"t","matchedFields":null)"), "invalid type: null, expected a sequence"},
      {hit(R"("type":"person","id":"i","title":"t","related":null)"), "ok"},
      {R"({"results":[],"indexFreshness":{"status":"s","lagMs":null}})", "ok"},
      {R"({"results":[],"indexFreshness":{"status":"s","lagMs":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"results":[],"indexFreshness":{"status":"s","lagMs":1.5}})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"results":[],"results":[],)" + fresh + "}", "duplicate field `results`"},
  });
}

TEST(RestReplies, BotFolderItemsSearchAndPerson) {
  EXPECT_EQ(reply<RawBotJoinResponse>(R"({"recordingId":"r","x":1})").recording_id, "r");
  expect_replies<RawBotJoinResponse>({{R"({"recordingId":5})", "invalid type: integer `5`, expected a string"},
                                      {"{}", "missing field `recordingId`"}});
  auto created = reply<RawRestFolderItemCreated>(R"({"legacy_id":null,"legacy_parent_id":7,"folder_id":null,"legacy_folder_id":{"a":1},"resource_type":"recording"})");
  EXPECT_TRUE(created.legacy_id.is_null());
  EXPECT_EQ(created.legacy_parent_id, 7);
  EXPECT_FALSE(created.folder_id);
  expect_replies<RawRestFolderItemCreated>({
      {R"({"legacy_id":null,"resource_type":"r"})", "missing field `legacy_parent_id`"},
      {R"({"legacy_id":null,"legacy_parent_id":null})", "missing field `resource_type`"},
  });
  EXPECT_EQ(reply<RawRestFolderItemDeleted>(R"({"id":"i"})").id, "i");
  EXPECT_FALSE(reply<CallSearchResponse>(R"({"ids":[],"page":1,"limit":2,"hasMore":false})").total_count);
  expect_replies<CallSearchResponse>({
      {R"({"ids":[],"page":-1,"limit":2,"hasMore":false})", "invalid value: integer `-1`, expected u32"},
      {R"({"ids":[],"page":1,"limit":4294967296,"hasMore":false})", "invalid value: integer `4294967296`, expected u32"},
  });
  EXPECT_EQ(reply<QuilloryPersonResponse>(R"({"id":-3})").id, -3);
  expect_replies<QuilloryPersonResponse>({{R"({"id":"3"})", "invalid type: string \"3\", expected i64"}});
}

// The folder-item replies are read from the body as sent, so a key given
// twice is refused rather than the later value taken, and every fault
// names where in the body it is.
TEST(RestReplies, FolderItemRepliesNameTheirPosition) {
  const std::string created = R"({"legacy_id":41,"legacy_parent_id":"42","resource_type":"folder")";
  struct Case {
    std::string text;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {created + "}", "ok"},
      {R"({"legacy_id":41,"legacy_parent_id":42})", "missing field `resource_type` at line 1 column 38"},
      {created + R"(,"folder_id":7})", "invalid type: integer `7`, expected a string at line 1 column 78"},
      {created + R"(,"legacy_folder_id":null})", "ok"},
      {created + "} {}", "trailing characters at line 1 column 67"},
      {"{\n  \"legacy_id\": 41,\n  \"legacy_id\": 43,\n  \"legacy_parent_id\": 42}",
       "duplicate field `legacy_id` at line 3 column 13"},
      {created + R"(,"resource_type":"recording"})", "duplicate field `resource_type` at line 1 column 80"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_outcome<RawRestFolderItemCreated>(c.text), c.outcome) << c.text;

  auto folder = reply<RawRestFolderItemCreated>(created + R"(,"folder_id":"f-1","legacy_folder_id":null})");
  EXPECT_EQ(folder.folder_id, "f-1");
  EXPECT_FALSE(folder.legacy_folder_id);
  EXPECT_FALSE(folder.recording_id);
  EXPECT_EQ(cloud_id_text(folder.legacy_parent_id), cloud_id_text(reply<RawRestFolderItemCreated>(
                                                        R"({"legacy_id":1,"legacy_parent_id":42,"resource_type":"r"})")
                                                        .legacy_parent_id));

  EXPECT_EQ(reply<RawRestFolderItemDeleted>(R"({"id":"5","deleted":true})").id, "5");
  EXPECT_EQ(reply_outcome<RawRestFolderItemDeleted>(R"({"id":5})"),
            "invalid type: integer `5`, expected a string at line 1 column 7");
  EXPECT_EQ(reply_outcome<RawRestFolderItemDeleted>("{}"), "missing field `id` at line 1 column 2");
  EXPECT_EQ(reply_outcome<RawRestFolderItemDeleted>(R"(["i-1"])"), "ok");
}

TEST(DazizeDesktopPlayback, DefaultsAndSecondSpellings) {
  EXPECT_EQ(reply<DazizeDesktopPlaybackResponse>("{}"), DazizeDesktopPlaybackResponse{});
  auto snake = reply<DazizeDesktopPlaybackResponse>(
      R"({"asset_url":"u","asset_is_audio":true,"parts":[{"part_number":2,"assetUrl":"p"}]})");
  EXPECT_EQ(snake.asset_url, "u");
  EXPECT_TRUE(snake.asset_is_audio);
  ASSERT_EQ(snake.parts.size(), 1u);
  EXPECT_EQ(snake.parts[0].part_number, 2);
  EXPECT_EQ(reply<DazizeDesktopPlaybackResponse>(R"([null,"u"])").asset_url, "u");
  expect_replies<DazizeDesktopPlaybackResponse>({
      {R"({"assetUrl":"a","asset_url":"b"})", "duplicate field `assetUrl`"},
      {R"({"parts":[{"partNumber":1.5}]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"status":null})", "invalid type: null, expected a string"},
  });
  // Handed on under the first spelling of each key.
  EXPECT_EQ(json::write(snake.parts[0]),
            R"({"interviewId":null,"assetUrl":"p","assetIsAudio":false,"assetPosterUrl":null,"status":"","partNumber":2})");
}

}  // namespace
}  // namespace ql::cloud::test
