// The workspace chat's stream, without a network: framing a body cut at
// any byte, reading one event text in either vocabulary, the size bound,
// and the pure parts of the request (the event name and the data scope).

#include "workspace/chat_stream.hpp"

#include <gtest/gtest.h>

namespace ql::workspace::test {
namespace {

using nlohmann::json;

// Every event a body gives when it arrives cut into pieces of `step` bytes
// (0: cut after every byte boundary in turn, as two pieces), then ended.
Result<std::vector<CloudChatStreamEvent>> framed(std::string_view body, std::size_t cut) {
  // One buffer carries the bytes left over from one push to the next, so a body needs its own
  // buffer: reusing it would let the end of one body run into the start of the next.
  ChatStreamBuffer buffer;
  std::vector<CloudChatStreamEvent> events;
  // The cut must not exceed the body's length, or substr throws. At 0 the first piece is empty and
  // at body.size() the second is, so empty pushes are exercised as well.
  for (auto piece : {body.substr(0, cut), body.substr(cut)}) {
    auto got = QL_TRY(push_chat_stream_bytes(buffer, piece));
    events.insert(events.end(), got.begin(), got.end());
  }
  // Whatever the pushes held back comes out only here. Without this step an event whose end was
  // not yet certain when the bytes stopped would be lacking from the result.
  auto rest = QL_TRY(finish_chat_stream(buffer));
  events.insert(events.end(), rest.begin(), rest.end());
  return events;
}

// Swaps each LF for `end` and copies the other characters. The input must use bare LF: text
// already holding CR LF would come out as CR CR LF when `end` is CR LF.
std::string with_line_ends(std::string_view lf_text, std::string_view end) {
  std::string out;
  for (char c : lf_text) {
    if (c == '\n')
      out += end;
    else
      out += c;
  }
  return out;
}

// Builds an event that carries text only. The braces fill the fields in declared order: text, chat
// ID, finish reason, error, extra data. The cases below rely on the same order.
CloudChatStreamEvent text_event(std::string text) { return {std::move(text), {}, {}, {}, {}}; }

// Runs two bodies, three line endings and each cut from 0 to the text's length, and expects the
// same five events from all of them.
TEST(ChatStreamTest, AnEventStreamAndItsCompactFormGiveTheSameEventsHoweverTheyAreCut) {
  // Seven blocks follow the byte order mark but only five make events: the comment block and
  // [DONE] give none. Text arrives in three shapes here: a typed delta, a token and a bare JSON
  // string.
  const std::string sse =
      "\xEF\xBB\xBF\n: keep-alive\n\n"
      "event: message\ndata: {\"type\":\"text-delta\",\"delta\":\"Hello, \"}\n\n"
      "data: {\"token\":\"wide \"}\n\n"
      "data: \"world\"\n\n"
      "data: {\"type\":\"error\",\"error\":{\"message\":\"overloaded\"}}\n\n"
      "data: {\"type\":\"finish\",\"finishReason\":\"stop\"}\n\n"
      "data: [DONE]\n\n";
  // The same conversation as one prefixed line per event. The line starting with 2: must be
  // dropped without a failure, so six lines give five events.
  const std::string compact =
      "0:\"Hello, \"\n2:[{\"ignored\":true}]\n0:\"wide \"\n0:\"world\"\n3:{\"message\":\"overloaded\"}\n"
      "e:{\"finishReason\":\"stop\"}\n";
  std::vector<CloudChatStreamEvent> expected{text_event("Hello, "),
                                             text_event("wide "),
                                             text_event("world"),
                                             {"", {}, {}, std::string("overloaded"), {}},
                                             {"", {}, std::string("stop"), {}, {}}};
  for (const auto& body : {sse, compact}) {
    // CR LF is the delicate one: a cut can fall between the two characters, and counting them as
    // two line ends would show a blank line that ends an event too early.
    for (std::string_view end : {"\n", "\r\n", "\r"}) {
      const auto text = with_line_ends(body, end);
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        auto events = framed(text, cut);
        // ASSERT stops at the first bad cut, since dereferencing a failed result on the next line
        // would be invalid.
        ASSERT_TRUE(events) << events.error().message << " at " << cut;
        ASSERT_EQ(*events, expected) << "cut at " << cut << " of " << json(text).dump();
      }
    }
  }
}

TEST(ChatStreamTest, UndecidedOrUnendedBytesAreBoundedAndAPlainBodyGivesNoEvent) {
  ChatStreamBuffer undecided;
  // Exactly the limit is still accepted. An open brace does not yet tell an event stream from
  // other text, so these bytes stay pending, and one more byte makes the next push fail.
  auto first = push_chat_stream_bytes(undecided, std::string(kMaxChatStreamEvent, '{'));
  ASSERT_TRUE(first);
  EXPECT_EQ(push_chat_stream_bytes(undecided, "{").error().message, kOversizedChatEvent);

  ChatStreamBuffer long_event;
  // The seven characters before the run of letters put this single push over the limit. The
  // failure comes from the push itself, without waiting for the event to end.
  auto head = push_chat_stream_bytes(long_event, "data: \"" + std::string(kMaxChatStreamEvent, 'a'));
  EXPECT_EQ(head.error().message, kOversizedChatEvent);

  ChatStreamBuffer plain;
  EXPECT_TRUE(push_chat_stream_bytes(plain, R"({"text":"all at )")->empty());
  EXPECT_TRUE(push_chat_stream_bytes(plain, R"(once"})")->empty());
  // Read as compact lines at the end, a plain JSON reply holds no event.
  EXPECT_TRUE(finish_chat_stream(plain)->empty());
  // Finishing must also empty the buffer, not just report that no event was found.
  EXPECT_TRUE(plain.pending.empty());
  ChatStreamBuffer blank;
  EXPECT_TRUE(push_chat_stream_bytes(blank, " \r\n\t")->empty());
  EXPECT_TRUE(finish_chat_stream(blank)->empty());
}

TEST(ChatStreamTest, OneEventTextReadsAsTheVocabularySays) {
  // An empty `failure` means the parse must succeed. Success then has two forms: an event,
  // possibly with empty text, or nullopt for input that says nothing.
  struct Case {
    std::string text;
    std::optional<CloudChatStreamEvent> event;  // none: nothing
    std::string failure;                        // its start, when it fails
  };
  // Order and type of the fields decide. An object `delta` without text gives an empty text and
  // does not fall back to `textDelta`, while a numeric `token` is passed over for `text`, and a
  // numeric nested chat ID for the top-level one. Two data lines are joined before parsing, so
  // {"a": and 1} form one valid object. An error without a message gets the default text.
  const std::vector<Case> cases{
      {"data: {\"type\":\"text-delta\",\"textDelta\":\"td\"}", text_event("td"), ""},
      {"data: {\"type\":\"text-delta\",\"delta\":{\"x\":1},\"textDelta\":\"td\"}", text_event(""), ""},
      {"data: {\"type\":\"message-delta\",\"delta\":{\"text\":\"m\"}}", text_event("m"), ""},
      {"data: {\"type\":\"reasoning-delta\",\"text\":\"thinking\"}", text_event(""), ""},
      {"data: {\"token\":5,\"text\":\"t\"}", text_event("t"), ""},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}", text_event("c"), ""},
      {"data: {\"a\":\ndata: 1}", text_event(""), ""},
      {"data: {\"type\":\"error\"}", CloudChatStreamEvent{"", {}, {}, std::string("Quillory chat failed"), {}}, ""},
      {"data: {\"type\":\"data-chat-created\",\"chatGeneratedId\":\"top\",\"data\":{\"chatGeneratedId\":7}}",
       CloudChatStreamEvent{"", std::string("top"), {}, {}, {}}, ""},
      {"data: {\"type\":\"data-check-in\",\"step\":2}",
       CloudChatStreamEvent{"", {}, {}, {}, json{{"type", "data-check-in"}, {"step", 2}}}, ""},
      {"data: {\"type\":\"text-delta\",\"delta\":\"x\",\"chatGeneratedId\":\"ignored\"}", text_event("x"), ""},
      {"event: ping", std::nullopt, ""},
      {"data:", std::nullopt, ""},
      {"0 :\"spaced\"", std::nullopt, ""},
      {"3:{}", CloudChatStreamEvent{"", {}, {}, std::string("Quillory chat failed"), {}}, ""},
      {"d:{\"data\":{\"finishReason\":\"length\"}}", CloudChatStreamEvent{"", {}, std::string("length"), {}, {}}, ""},
      {"data: {not json", std::nullopt, "Invalid Quillory chat stream event: "},
      {"0:bare text", std::nullopt, "Invalid Quillory compact chat stream event: "},
      {"0:12", std::nullopt, "Invalid Quillory compact chat stream event: "},
      {"3:{", std::nullopt, "Invalid Quillory compact chat error event: "},
      {"e:nope", std::nullopt, "Invalid Quillory compact chat finish event: "},
      {"0:\"ok\"\n0:\"\xff\"", std::nullopt, "Quillory chat returned invalid UTF-8"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_chat_stream_event(c.text);
    if (!c.failure.empty()) {
      ASSERT_FALSE(parsed) << c.text;
      // Only the start is compared, because the JSON parser's own wording may follow the colon.
      EXPECT_TRUE(parsed.error().message.starts_with(c.failure)) << c.text << ": " << parsed.error().message;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    // Both sides are optionals here, so a case without an event passes only when the parser
    // returned nullopt.
    EXPECT_EQ(*parsed, c.event) << c.text;
  }

  CloudChatAnswer answer;
  // Texts are appended, "a" then "b" giving "ab". The other fields are taken only when the event
  // has them: the second event has no chat ID or error, and "c1" and "boom" survive it.
  apply_chat_stream_event(answer, {"a", std::string("c1"), {}, std::string("boom"), {}});
  apply_chat_stream_event(answer, {"b", {}, std::string("stop"), {}, json(1)});
  EXPECT_EQ(answer, (CloudChatAnswer{"ab", std::string("c1"), std::string("stop"), std::string("boom"), json(1)}));
}

TEST(ChatStreamTest, TheRequestsEventNameAndDataScopeAreCheckedAndBuilt) {
  EXPECT_EQ(*chat_request_token("  q_1-A "), "quillory-workspace-chat-token:q_1-A");
  // 128 characters is the longest accepted ID; the 129 in the list below is the first refused
  // length.
  EXPECT_TRUE(chat_request_token(std::string(128, 'a')));
  // Spaces are trimmed at the ends only, so "a b" fails, and an ID of nothing but spaces counts as
  // absent.
  for (const auto& bad : {std::string(129, 'a'), std::string("   "), std::string("a.b"), std::string("a b")})
    EXPECT_EQ(chat_request_token(bad).error().message, "A valid Quillory chat request ID is required") << bad;

  CloudChatScope scope;
  scope.recordingIds = {" 12 "};
  scope.folderIds = {"4"};
  scope.timeWindowDays = 7;
  scope.boundary = CloudChatBoundary::External;
  scope.description = "  Q3 calls ";
  // IDs are trimmed and stay strings, while the day count stays a number.
  EXPECT_EQ(*build_chat_request_context(scope), (json{{"explicit", {{"callIds", {"12"}}, {"folderIds", {"4"}}}},
                                                      {"filters", {{"timeWindowDays", 7}, {"boundary", "external"}}},
                                                      {"description", "Q3 calls"}}));
  // A source reference needs a single recording on its own. With a folder beside it there is none;
  // once the folder is cleared, the filters and description left in the scope do not prevent it.
  EXPECT_EQ(chat_source_reference(scope), std::nullopt);
  scope.folderIds.clear();
  EXPECT_EQ(chat_source_reference(scope), (json{{"type", "call"}, {"callId", "12"}}));

  struct Case {
    std::function<void(CloudChatScope&)> change;
    std::string failure;
  };
  // Each change is applied to a default scope. The one that changes nothing shows that an empty
  // scope is refused rather than taken as everything.
  const std::vector<Case> cases{
      {[](CloudChatScope& s) { s.recordingIds = {"12x"}; }, "chat recording ID must be a numeric Quillory ID"},
      {[](CloudChatScope& s) { s.folderIds = {""}; }, "chat folder ID must be a numeric Quillory ID"},
      {[](CloudChatScope& s) { s.personIds = {"5"}; },
       "Person and company views must resolve to explicit recording IDs before chat"},
      {[](CloudChatScope&) {}, "Choose at least one recording or Collection before asking Quillory"},
      {[](CloudChatScope& s) { s.queryFilter = json::array(); }, "Chat query filter requires a source"},
      {[](CloudChatScope& s) {
         s.queryFilter = json{{"from", "calls"}, {"where", json::array()}};
       },
       "Chat query filter requires an object predicate"},
  };
  for (const auto& c : cases) {
    CloudChatScope s;
    c.change(s);
    auto built = build_chat_request_context(s);
    ASSERT_FALSE(built) << c.failure;
    EXPECT_EQ(built.error().message, c.failure);
  }
  CloudChatScope filtered;
  // A query filter alone is enough to choose data, with no explicit IDs. Only `from` and `where`
  // are passed on, so `extra` must not appear in the result.
  filtered.queryFilter = json{{"from", "calls"}, {"where", {{"a", 1}}}, {"extra", true}};
  EXPECT_EQ(*build_chat_request_context(filtered),
            (json{{"filters", {{"queryFilter", {{"from", "calls"}, {"where", {{"a", 1}}}}}}}}));
}

}  // namespace
}  // namespace ql::workspace::test
