// The Anthropic client: its request and stream records, and its calls
// against the fake provider API.

#include "providers/anthropic.hpp"

#include <cmath>

#include "provider_fixture.hpp"

namespace ql::providers::test {
namespace {

using nlohmann::ordered_json;
using F = FakeProviderApis;

TEST(AnthropicWire, TheRequestHasItsSixKeysInOrder) {
  AnthropicMessagesRequest request{"claude-sonnet-4-6", {{"user", "Hi \"you\""}}, "Be brief.", true, 4096, 0.7f};
  EXPECT_EQ(write_anthropic_request(request),
            R"({"model":"claude-sonnet-4-6","messages":[{"role":"user","content":"Hi \"you\""}],"system":"Be brief.",)"
            R"("stream":true,"max_tokens":4096,"temperature":0.7})");
  request.temperature = std::nanf("");
  request.stream = false;
  EXPECT_TRUE(write_anthropic_request(request).ends_with(R"("stream":false,"max_tokens":4096,"temperature":null})"));
}

TEST(AnthropicWire, StreamRecordsReadOrAreSkippedAsAWhole) {
  struct Case {
    std::string text;
    std::optional<StreamEvent> event;  // none: unreadable
  };
  const Case cases[] = {
      {R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":25,"output_tokens":1}}})",
       MessageStart{{AnthropicUsage{25, 1}}}},
      {R"({"type":"message_start","message":{"id":"m"}})", MessageStart{}},
      // A usage without "output_tokens" spoils the whole record.
      {R"({"type":"message_start","message":{"usage":{"input_tokens":25}}})", std::nullopt},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
       ContentBlockStart{0, {"text", ""}}},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})",
       ContentBlockDelta{0, {"text_delta", "Hi"}}},
      {R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{"}})",
       ContentBlockDelta{1, {"input_json_delta", std::nullopt}}},
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})", std::nullopt},
      {R"({"type":"content_block_stop","index":0})", ContentBlockStop{0}},
      {R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":15}})",
       MessageDelta{{"end_turn"}, AnthropicDeltaUsage{15}}},
      {R"({"type":"message_delta","delta":{},"usage":null})", MessageDelta{}},
      {R"({"type":"message_stop","anything":[1,2]})", MessageStop{}},
      {R"({"type":"ping"})", Ping{}},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       StreamError{{"overloaded_error", "Overloaded"}}},
      {R"({"type":"error","error":{"type":"overloaded_error"}})", std::nullopt},
      {R"({"type":"message_stop_now"})", std::nullopt},
      {R"({"index":0})", std::nullopt},
      {R"({"type":"content_block_stop","index":-1})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_anthropic_stream_event(c.text);
    if (c.event) {
      ASSERT_TRUE(read) << c.text << " " << read.error().message;
      EXPECT_EQ(*read, *c.event) << c.text;
    } else {
      EXPECT_FALSE(read) << c.text;
    }
  }
  // Only "data: " lines carry records.
  EXPECT_TRUE(anthropic_event_from_line(R"(data: {"type":"ping"})"));
  for (const char* other : {"event: ping", R"(data:{"type":"ping"})", "", ": keep-alive", "data: [DONE]"})
    EXPECT_FALSE(anthropic_event_from_line(other)) << other;
}

TEST(AnthropicWire, TheSystemTextTakesTheTranscriptAndTheMessagesTheHistory) {
  const std::string context = "\n\nMeeting transcript for context:\n\n";
  ChatConfig config = default_anthropic_chat_config();
  const std::vector<ChatMessage> history{{"assistant", "Hello"}, {"system", "kept as given"}};
  struct Case {
    std::optional<std::string> prompt;
    std::optional<std::string> transcript;
    std::string system;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::string(kChatSystemPrompt)},
      {"Be terse.", std::nullopt, "Be terse."},
      {"Be terse.", "", "Be terse." + context},
      {std::nullopt, std::string(100'000, 'x'), std::string(kChatSystemPrompt) + context + std::string(100'000, 'x')},
      {std::nullopt, std::string(100'001, 'x'), std::string(kChatSystemPrompt) + context + std::string(100'000, 'x')},
  };
  for (const auto& c : cases) {
    config.system_prompt = c.prompt;
    const auto request = build_anthropic_request("m", "Q", c.transcript, history, config, kChatSystemPrompt, false);
    EXPECT_EQ(request.system, c.system);
    EXPECT_EQ(request.messages,
              (std::vector<ChatMessage>{{"assistant", "Hello"}, {"system", "kept as given"}, {"user", "Q"}}));
  }
}

class AnthropicTest : public ProviderFixture {
 protected:
  AnthropicTest() { keys.set(CloudProvider::Anthropic, "sk-ant-1"); }

  cloud::CloudResult<std::string> once(std::optional<ChatConfig> config = {}) {
    return run(
        anthropic_chat_completion(providers, "What was decided?", "T", std::nullopt, "rec-1", std::move(config)));
  }
  Result<std::string> leg() {
    return run(router_stream_anthropic(providers, "<|begin_of_text|>Say hi", "llm-token", 300));
  }
};

TEST_F(AnthropicTest, OneShotSendsTheThreeHeadersAndReadsTheFirstBlocksText) {
  keys.set(CloudProvider::Anthropic, "sk-ant-1", "claude-opus-4-8");
  struct Case {
    FakeReply reply;
    std::string want;  // "!" and the start of the error's text
  };
  const Case cases[] = {
      {FakeReply::json(200, R"({"content":[{"type":"text","text":" Decided. "}],"usage":{}})"), " Decided. "},
      {FakeReply::json(200, R"({"content":[]})"), ""},
      {FakeReply::json(200, R"({"id":"m"})"), ""},
      {FakeReply::json(200, R"({"content":[{"type":"tool_use","id":"t"},{"type":"text","text":"later"}]})"), ""},
      {FakeReply::json(200, R"({"content":[{"type":"text","text":7}]})"), ""},
      {FakeReply::text(200, "not json"), "!Network error: "},
      {F::refusal(401), "!Invalid API key"},
      {F::refusal(429), "!Rate limited"},
      {FakeReply::text(500, "oops"), "!Provider error (500 Internal Server Error): oops"},
  };
  for (const auto& c : cases) {
    fake.enqueue(ProviderRoute::AnthropicMessages, c.reply);
    expect_outcome(once(), c.want, c.reply.body);
  }
  const auto request = fake.requests_to(ProviderRoute::AnthropicMessages).at(0);
  std::vector<std::string> names;
  for (const auto& h : request.headers)
    if (h.name == "x-api-key" || h.name == "anthropic-version" || h.name == "Content-Type") names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"x-api-key", "anthropic-version", "Content-Type"}));
  EXPECT_EQ(request.headers.get("x-api-key"), "sk-ant-1");
  EXPECT_EQ(request.headers.get("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(request.headers.contains("Authorization"));
  const auto body = ordered_json::parse(request.body);
  EXPECT_EQ(keys_of(body),
            (std::vector<std::string>{"model", "messages", "system", "stream", "max_tokens", "temperature"}));
  // The default model name stands for the configured one; others are sent.
  EXPECT_EQ(body["model"], "claude-opus-4-8");
  EXPECT_EQ(body["system"], std::string(kChatSystemPrompt) + "\n\nMeeting transcript for context:\n\nT");
  EXPECT_EQ(body["stream"], false);
  ChatConfig haiku = default_anthropic_chat_config();
  haiku.model = "claude-haiku-4-5";
  fake.enqueue(ProviderRoute::AnthropicMessages, FakeReply::json(200, R"({"content":[]})"));
  ASSERT_TRUE(once(haiku));
  EXPECT_EQ(last_body(ProviderRoute::AnthropicMessages)["model"], "claude-haiku-4-5");
}

TEST_F(AnthropicTest, RouterStreamEmitsTheTextPiecesCountsTokensAndCompletes) {
  ::ql::test::LogCapture log;
  // An answer with every kind of event, a line after "message_stop", an
  // unreadable usage and a delta without text; lines cut across pieces.
  const auto body = F::anthropic_sse(
      {F::anthropic_start(12), R"({"type":"content_block_start","index":0,"content_block":{"type":"text"}})",
       R"({"type":"ping"})", F::anthropic_text("Hel"), F::anthropic_text(""),
       R"({"type":"content_block_delta","index":0,"delta":{"type":"x"}})",
       R"({"type":"message_start","message":{"usage":{"input_tokens":99}}})", F::anthropic_text("lo"),
       R"({"type":"content_block_stop","index":0})", F::anthropic_usage(3), F::anthropic_usage(7), F::anthropic_stop(),
       F::anthropic_text("!")});
  fake.on(ProviderRoute::AnthropicMessages, F::stream(body, {.every = 11}));
  const auto got = leg();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "Hello!");
  EXPECT_EQ(emitted(), (std::vector<std::string>{"llm-token \"Hel\"", "llm-token \"\"", "llm-token \"lo\"",
                                                 "llm-token \"!\"", "llm-complete null"}));
  const auto sent = last_body(ProviderRoute::AnthropicMessages);
  EXPECT_EQ(sent.dump(), ordered_json({{"model", "claude-sonnet-4-6"},
                                       {"messages", {{{"role", "user"}, {"content", "Say hi"}}}},
                                       {"system", kConciseChatSystemPrompt},
                                       {"stream", true},
                                       {"max_tokens", 300},
                                       {"temperature", 0.7}})
                             .dump());
  EXPECT_TRUE(log.contains("[Anthropic] Starting streaming chat with model: claude-sonnet-4-6"));
  EXPECT_TRUE(log.contains("[Anthropic] Streaming chat completed, 12 input + 7 output tokens"));

  // Without usage the counts are 0.
  fake.on(ProviderRoute::AnthropicMessages, F::stream(F::anthropic_sse({F::anthropic_text("x")})));
  ASSERT_EQ(leg(), "x");
  EXPECT_TRUE(log.contains("[Anthropic] Streaming chat completed, 0 input + 0 output tokens"));
}

TEST_F(AnthropicTest, AnErrorEventEndsTheStreamWithAProviderError) {
  ::ql::test::LogCapture log;
  fake.on(
      ProviderRoute::AnthropicMessages,
      F::stream(F::anthropic_sse({F::anthropic_start(5), F::anthropic_text("Par"), F::anthropic_text("tial"),
                                  F::anthropic_error("overloaded_error", "Overloaded"), F::anthropic_text("never")}),
                {.every = 9}));
  const auto got = leg();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Provider error (overloaded_error): Overloaded");
  EXPECT_EQ(emitted(), (std::vector<std::string>{"llm-token \"Par\"", "llm-token \"tial\""}));
  EXPECT_TRUE(log.contains("[Anthropic] Stream error: overloaded_error - Overloaded"));
  EXPECT_FALSE(log.contains("Streaming chat completed"));
}

TEST_F(AnthropicTest, LegFailuresSayWhatWentWrong) {
  ::ql::test::LogCapture log;
  fake.enqueue(ProviderRoute::AnthropicMessages, F::refusal(401, R"({"type":"error"})"));
  EXPECT_EQ(leg().error().message, "Invalid API key");
  EXPECT_TRUE(log.contains(R"([Anthropic] API error 401 Unauthorized: {"type":"error"})"));
  fake.enqueue(ProviderRoute::AnthropicMessages, F::refusal(529, "overloaded"));
  EXPECT_EQ(leg().error().message, "Provider error (529 <unknown status code>): overloaded");
  fake.enqueue(ProviderRoute::AnthropicMessages,
               F::stream(F::anthropic_sse({F::anthropic_text("a"), F::anthropic_text("b"), F::anthropic_text("c")}),
                         {.every = 40}, 2));
  const auto broken = leg();
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("Network error: ")) << broken.error().message;
  EXPECT_EQ(seen.count("llm-complete"), 0u);

  keys.set(CloudProvider::Anthropic, std::nullopt);
  const auto sent = fake.requests().size();
  seen.clear();
  EXPECT_EQ(leg().error().message, "No Anthropic API key configured. Add your key in Settings \u2192 AI & Models.");
  EXPECT_EQ(once().error(), cloud::CloudError::no_api_key());
  EXPECT_EQ(run(anthropic_chat_once(providers, "m", std::nullopt, std::nullopt, std::nullopt, std::nullopt)).error(),
            cloud::CloudError::no_api_key());
  EXPECT_EQ(fake.requests().size(), sent);
  EXPECT_TRUE(seen.names().empty());
}

}  // namespace
}  // namespace ql::providers::test
