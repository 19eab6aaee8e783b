// The Quillory agent's chat stream against the fake cloud: the credits
// check first, the streamed lines cut at any byte, and each line's text.

#include "cloud/agent_chat.hpp"

#include <gtest/gtest.h>

#include "speech_fixture.hpp"

namespace ql::cloud::test {
namespace {

using ql::test::FakeReply;

TEST(ChatStreamLineTest, EachLineFormGivesItsTextOrNothing) {
  struct Case {
    std::string line;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"(data: {"type":"message-delta","delta":{"content":"Hi"}})", "Hi"},
      {R"(data: {"type":"message-delta","delta":"Hi"})", "Hi"},
      {R"(data: {"type":"message-delta","delta":{"text":"Hi"}})", std::nullopt},
      {R"(data: {"type":"message-delta","text":"Hi"})", "Hi"},
      {R"(data: {"type":"text-delta","delta":"Hi"})", "Hi"},
      {R"(data: {"type":"text-delta","delta":{"content":"Hi"}})", std::nullopt},
      {R"(data:{"delta":"Hi"})", "Hi"},
      {R"(data: {"text":"Hi"})", "Hi"},
      {R"(data: {"content":"Hi"})", "Hi"},
      {R"(data: {"type":7,"delta":1,"text":"Hi"})", "Hi"},
      {R"(data: ["Hi"])", std::nullopt},
      {"data: [DONE]", std::nullopt},
      {"data:    ", std::nullopt},
      {"data: {broken", std::nullopt},
      {R"(Data: {"delta":"Hi"})", std::nullopt},
      {R"(0:"Hi")", "Hi"},
      {R"(0: "caf\u00e9" )", "caf\u00e9"},
      {"0:42", std::nullopt},
      {"0", std::nullopt},
      {R"(event: {"delta":"Hi"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_chat_stream_line(c.line), c.text) << c.line;
}

class AgentChatTest : public ::testing::Test, public SpeechCloud {
 protected:
  CloudResult<std::string> chat(std::optional<std::string> event = std::string("llm-token")) {
    return run(stream_agent_chat(*cloud, "What was decided?", std::nullopt, std::string("rec-1"), false,
                                 std::move(event)));
  }
  std::vector<net::ServerRequest> sent() const { return requests_to("recorder/chat"); }
};

TEST_F(AgentChatTest, LinesCutAnywhereArriveWholeAndInOrder) {
  // "Café" has a two-byte character; the cuts fall inside it, inside a
  // line and between the carriage return and its line feed.
  const std::string body = "data: {\"type\":\"text-delta\",\"delta\":\"Caf\xc3\xa9 \"}\r\n\r\n"
                           "0:\"at noon\"\n"
                           "data: [DONE]\n"
                           "data: {\"delta\":\"lost\"}";
  const std::size_t accent = body.find('\xc3');
  fake.recorder().set_chat({body, {5, accent + 1, body.find('\r') + 1, body.find("0:") + 3}, 200});
  ql::test::LogCapture log;
  EXPECT_EQ(chat(), "Caf\xc3\xa9 at noon");
  EXPECT_EQ(recorded.payloads_of("llm-token"), (std::vector<nlohmann::json>{"Caf\xc3\xa9 ", "at noon"}));
  const auto request = sent().at(0);
  EXPECT_EQ(request.body, R"({"message":"What was decided?","transcript":null,"recordingId":"rec-1"})");
  EXPECT_EQ(request.headers.get("Accept"), std::optional<std::string_view>("text/event-stream"));
  EXPECT_TRUE(log.contains("[QLCHAT-DBG] credits ok at "));
  EXPECT_TRUE(log.contains("[QLCHAT-DBG] POST responded status=200 at "));
  EXPECT_TRUE(log.contains("ms, 13 chars"));

  // No event named: the answer only; an empty stream is an empty answer.
  recorded.clear();
  fake.recorder().set_chat({"", {}, 200});
  EXPECT_EQ(chat(std::nullopt), "");
  EXPECT_TRUE(recorded.events().empty());
}

TEST_F(AgentChatTest, ExhaustedChatCreditsAreSaidBeforeAnyChatIsSent) {
  fake.recorder().set_credits(
      "ws-1", R"({"transcription":{"isAllowed":true,"isUnlimited":false},"chat":{"isAllowed":true,"isUnlimited":false},)"
              R"("subscription":{"isActive":false,"plan":"free"}})");
  ql::test::LogCapture log;
  EXPECT_EQ(chat().error(), CloudError::insufficient_credits());
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(log.contains("[QLCHAT-DBG] credits ok at "));
  EXPECT_EQ(recorded.payload_texts_of(kCreditsExhaustedEvent),
            std::vector<std::string>{R"({"service":"chat","message":"Quillory AI chat credits exhausted."})"});

  // A failed credits check is its own error, with no event.
  recorded.clear();
  fake.on_rest("GET", "recorder/credits", FakeReply::json(402, ""));
  EXPECT_EQ(chat().error(), CloudError::insufficient_credits());
  EXPECT_EQ(recorded.count(kCreditsExhaustedEvent), 0u);
  EXPECT_TRUE(sent().empty());
}

TEST_F(AgentChatTest, RefusedChatsMapWithoutARetry) {
  fake.recorder().set_chat({R"({"message":"no"})", {}, 402});
  EXPECT_EQ(chat().error(), CloudError::insufficient_credits());
  EXPECT_EQ(recorded.count(kCreditsExhaustedEvent), 1u);
  fake.recorder().set_chat({"", {}, 401});
  EXPECT_EQ(chat().error(), CloudError::not_authenticated());
  EXPECT_EQ(tokens.refreshed.load(), 0);
  EXPECT_EQ(sent().size(), 2u);
  // A body cut short mid-stream drops the partial answer.
  fake.on_rest("POST", "recorder/chat", [](const net::ServerRequest&) {
    FakeReply reply;
    reply.chunks = {"data: {\"delta\":\"par\"}\n"};
    reply.stream_length = 1000;
    return reply;
  });
  EXPECT_EQ(chat().error().kind(), CloudError::Kind::NetworkError);
}

}  // namespace
}  // namespace ql::cloud::test
