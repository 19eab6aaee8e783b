// The chat commands over the user's own OpenAI and Anthropic keys, through
// the shell as the front end calls them, against the fake provider API:
// the events a streamed chat sends, the request each command makes, and
// the replies of failures.

#include <gtest/gtest.h>

#include "cloud/http_clients.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_providers.hpp"
#include "support/sim_api_keys.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;
using ::ql::test::FakeProviderApis;
using ::ql::test::FakeReply;
using ::ql::test::ProviderRoute;
using F = FakeProviderApis;

class CloudChatCommandsTest : public SurfaceTest {
 protected:
  CloudChatCommandsTest() {
    keys.set(providers::CloudProvider::OpenAi, "sk-open", "gpt-4.1");
    keys.set(providers::CloudProvider::Anthropic, "sk-ant-1", "claude-opus-4-8");
  }

  // Every event so far, in order, as "<name> <payload as sent>".
  std::vector<std::string> emitted() const { return ::ql::test::emitted_events(seen); }
  nlohmann::ordered_json last_body(ProviderRoute route) const {
    return nlohmann::ordered_json::parse(fake.requests_to(route).back().body);
  }

  ::ql::test::SimApiKeys keys{state, runtime->clock_ptr()};
  FakeProviderApis fake;
  cloud::ScopedCloudHttpClients clients{
      std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{fake.ca().cert_pem()}})};
  EventRecorder seen{events};
};

TEST_F(CloudChatCommandsTest, OpenAiChatStreamsItsPiecesThenClosesAndRepliesNull) {
  ::ql::test::LogCapture log;
  fake.on(ProviderRoute::OpenAiChat,
          F::stream(F::sse({F::openai_piece("Two"), F::openai_piece(" items"), F::openai_finish(21), "[DONE]"}),
                    {.every = 13}));
  EXPECT_EQ(call("openai_chat", json{{"message", "What was decided?"},
                                     {"transcript", "A: ship it"},
                                     {"history", json::array({json{{"role", "user"}, {"content", "Hi"}}})},
                                     {"recordingId", "rec-7"}}),
            ok("null"));
  EXPECT_EQ(emitted(), (std::vector<std::string>{
                           R"(openai-chunk {"content":"Two","is_final":false,"tokens":null})",
                           R"(openai-chunk {"content":" items","is_final":false,"tokens":null})",
                           R"(openai-chunk {"content":"","is_final":true,"tokens":21})",
                           R"(openai-complete {"content":"Two items","recording_id":"rec-7","tokens":21})"}));
  const auto body = last_body(ProviderRoute::OpenAiChat);
  EXPECT_EQ(body["model"], "gpt-4.1");  // the configured model
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["temperature"].dump(), "0.7");
  EXPECT_EQ(body["messages"].dump(),
            nlohmann::ordered_json::array(
                {{{"role", "system"},
                  {"content",
                   "You are an AI assistant helping with meeting notes and transcription analysis. Be concise, "
                   "helpful, and focus on actionable insights."}},
                 {{"role", "system"}, {"content", "Meeting transcript for context:\n\nA: ship it"}},
                 {{"role", "user"}, {"content", "Hi"}},
                 {{"role", "user"}, {"content", "What was decided?"}}})
                .dump());
  EXPECT_EQ(log.lines_with("[OpenAI] Starting chat with model: gpt-4.1").size(), 1u);
  EXPECT_EQ(log.lines_with("[OpenAI] Chat completed, 21 tokens used").size(), 1u);
}

TEST_F(CloudChatCommandsTest, WithConfigCommandsBuildTheirConfigurationFromTheArguments) {
  fake.on(ProviderRoute::OpenAiChat, F::stream(F::sse({F::openai_piece("ok")})));
  fake.on(ProviderRoute::AnthropicMessages, F::stream(F::anthropic_sse({F::anthropic_text("ok")})));
  struct Case {
    std::string command;
    json arguments;
    std::string model;  // as sent
    bool temperature;
  };
  const Case cases[] = {
      // No model: OpenAI asks for "gpt-5.4" itself, which takes no temperature.
      {"openai_chat_with_config", json{{"message", "m"}}, "gpt-5.4", false},
      {"openai_chat_with_config", json{{"message", "m"}, {"model", "gpt-5.4-mini"}}, "gpt-4.1", true},
      {"openai_chat_with_config", json{{"message", "m"}, {"model", "o3"}}, "o3", false},
      {"anthropic_chat_with_config", json{{"message", "m"}}, "claude-opus-4-8", true},
      {"anthropic_chat_with_config", json{{"message", "m"}, {"model", "claude-sonnet-4-6"}}, "claude-opus-4-8", true},
      {"anthropic_chat_with_config", json{{"message", "m"}, {"model", "claude-haiku-4-5"}}, "claude-haiku-4-5", true},
      {"anthropic_chat", json{{"message", "m"}}, "claude-opus-4-8", true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(call(c.command, c.arguments), ok("null")) << c.command << c.arguments;
    const auto route = c.command.starts_with("openai") ? ProviderRoute::OpenAiChat : ProviderRoute::AnthropicMessages;
    const auto body = last_body(route);
    EXPECT_EQ(body["model"], c.model) << c.command << c.arguments;
    EXPECT_EQ(body.contains("temperature"), c.temperature) << c.command << c.arguments;
    EXPECT_EQ(body.contains("max_tokens") ? body["max_tokens"] : body["max_completion_tokens"], 4096);
  }
  ASSERT_EQ(call("anthropic_chat_with_config", json{{"message", "m"},
                                                    {"maxTokens", 256},
                                                    {"temperature", 0.2},
                                                    {"systemPrompt", "Be terse."},
                                                    {"transcript", ""}}),
            ok("null"));
  EXPECT_EQ(last_body(ProviderRoute::AnthropicMessages).dump(),
            R"({"model":"claude-opus-4-8","messages":[{"role":"user","content":"m"}],)"
            R"("system":"Be terse.\n\nMeeting transcript for context:\n\n","stream":true,"max_tokens":256,)"
            R"("temperature":0.2})");
}

TEST_F(CloudChatCommandsTest, AnAnthropicErrorEventIsForwardedAndBecomesTheReply) {
  ::ql::test::LogCapture log;
  fake.on(ProviderRoute::AnthropicMessages,
          F::stream(F::anthropic_sse({F::anthropic_start(9), F::anthropic_text("Half"),
                                      F::anthropic_error("overloaded_error", "Overloaded")}),
                    {.every = 17}));
  EXPECT_EQ(call("anthropic_chat", json{{"message", "m"}, {"recordingId", "rec-1"}}),
            failure("Provider error (overloaded_error): Overloaded"));
  EXPECT_EQ(emitted(),
            (std::vector<std::string>{
                R"(anthropic-chunk {"content":"Half","is_final":false,"input_tokens":null,"output_tokens":null})",
                R"(anthropic-error "Overloaded")"}));
  EXPECT_EQ(log.lines_with("[Anthropic] Stream error: overloaded_error - Overloaded").size(), 1u);

  // A whole answer closes with the counts and the recording.
  seen.clear();
  fake.on(ProviderRoute::AnthropicMessages,
          F::stream(F::anthropic_sse(
              {F::anthropic_start(9), F::anthropic_text("Done"), F::anthropic_usage(4), F::anthropic_stop()})));
  EXPECT_EQ(call("anthropic_chat", json{{"message", "m"}, {"recordingId", "rec-1"}}), ok("null"));
  EXPECT_EQ(emitted(),
            (std::vector<std::string>{
                R"(anthropic-chunk {"content":"Done","is_final":false,"input_tokens":null,"output_tokens":null})",
                R"(anthropic-chunk {"content":"","is_final":true,"input_tokens":9,"output_tokens":4})",
                R"(anthropic-complete {"content":"Done","input_tokens":9,"output_tokens":4,"recording_id":"rec-1"})"}));
}

TEST_F(CloudChatCommandsTest, FailuresReplyWithTheirTextAndEmitNothing) {
  struct Case {
    std::string command;
    ProviderRoute route;
    FakeReply reply;
    std::string text;
  };
  const Case cases[] = {
      {"openai_chat", ProviderRoute::OpenAiChat, F::refusal(401), "Invalid API key"},
      {"anthropic_chat", ProviderRoute::AnthropicMessages, F::refusal(429), "Rate limited"},
      {"openai_chat_with_config", ProviderRoute::OpenAiChat, FakeReply::text(503, "busy"),
       "Provider error (503 Service Unavailable): busy"},
      {"anthropic_chat_blocking", ProviderRoute::AnthropicMessages, FakeReply::text(200, "<html>"),
       "Network error: error decoding response body: the body is not JSON"},
  };
  for (const auto& c : cases) {
    fake.enqueue(c.route, c.reply);
    EXPECT_EQ(call(c.command, json{{"message", "m"}}), failure(c.text)) << c.command;
  }
  // A stream cut short: its pieces stay, no closing events.
  fake.enqueue(ProviderRoute::OpenAiChat,
               F::stream(F::sse({F::openai_piece("a"), F::openai_piece("b")}), {.every = 50}, 1));
  const auto cut = call("openai_chat", json{{"message", "m"}});
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->success);
  EXPECT_NE(cut->body.find("Network error: "), std::string::npos) << cut->body;
  EXPECT_EQ(seen.count("openai-complete"), 0u);

  keys.set(providers::CloudProvider::OpenAi, std::nullopt);
  keys.set(providers::CloudProvider::Anthropic, std::nullopt);
  seen.clear();
  const auto sent = fake.requests().size();
  for (const char* command : {"openai_chat", "openai_chat_with_config", "openai_chat_blocking", "anthropic_chat",
                              "anthropic_chat_with_config", "anthropic_chat_blocking"})
    EXPECT_EQ(call(command, json{{"message", "m"}}), failure("No API key configured")) << command;
  EXPECT_EQ(fake.requests().size(), sent);
  EXPECT_TRUE(seen.names().empty());
}

TEST_F(CloudChatCommandsTest, BlockingCommandsReplyWithTheAnswerAndEmitNothing) {
  ::ql::test::LogCapture log;
  fake.on(ProviderRoute::OpenAiChat,
          FakeReply::json(200, R"({"choices":[{"message":{"content":"Blocking answer"}}]})"));
  fake.on(ProviderRoute::AnthropicMessages,
          FakeReply::json(200, R"({"content":[{"type":"text","text":"Claude answer"}]})"));
  const auto transcript = std::string(100'001, 't');
  EXPECT_EQ(call("openai_chat_blocking", json{{"message", "m"}, {"transcript", transcript}}),
            ok("\"Blocking answer\""));
  EXPECT_EQ(call("anthropic_chat_blocking", json{{"message", "m"}, {"history", nullptr}}), ok("\"Claude answer\""));
  EXPECT_TRUE(seen.names().empty());
  const auto openai = last_body(ProviderRoute::OpenAiChat);
  EXPECT_EQ(openai["model"], "gpt-4.1");
  EXPECT_EQ(openai["stream"], false);
  EXPECT_EQ(openai["messages"][0]["content"],
            "You are an AI assistant helping with meeting notes and transcription analysis.");
  EXPECT_EQ(openai["messages"][1]["content"].get<std::string>().size(), 100'000u + 33u);
  // The blocking commands do not warn about the cut; the streamed ones do.
  EXPECT_EQ(log.lines_with("Truncating transcript").size(), 0u);
  fake.on(ProviderRoute::OpenAiChat, F::stream(F::sse({F::openai_piece("x")})));
  ASSERT_EQ(call("openai_chat", json{{"message", "m"}, {"transcript", transcript}}), ok("null"));
  EXPECT_EQ(log.lines_with("[OpenAI] Truncating transcript from 100001 to 100000 chars").size(), 1u);
  fake.on(ProviderRoute::OpenAiChat, F::stream(F::sse({F::openai_piece("x")})));
  ASSERT_EQ(call("openai_chat", json{{"message", "m"}, {"transcript", std::string(100'000, 't')}}), ok("null"));
  EXPECT_EQ(log.lines_with("Truncating transcript").size(), 1u);
}

}  // namespace
}  // namespace ql::commands::test
