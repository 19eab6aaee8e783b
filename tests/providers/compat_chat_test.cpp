// The OpenAI and Groq chat clients against the fake provider API: what they
// send, how they read one-shot and streamed replies, and how they fail.

#include "providers/compat_chat.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/endpoint.hpp"
#include "provider_fixture.hpp"
#include "providers/groq.hpp"
#include "providers/openai.hpp"

namespace ql::providers::test {
namespace {

using nlohmann::ordered_json;
using F = FakeProviderApis;

// Runs the OpenAI and Groq chat calls against scripted replies and checks the requests that arrive
// as well as the text, events and errors that come out. A typical test gives `fake` a reply for a
// route, makes the call through a fixture helper, then looks at the result, `last_body` and the
// emitted events. The `_once` helpers make one-shot calls; the `_leg` helpers make streaming ones,
// which emit "llm-token" for each piece and "llm-complete" after a full stream. The limits tests
// swap in clients with short timeouts to reach failures that take waiting.
ChatConfig config_for(std::string model) {
  ChatConfig config;
  config.model = std::move(model);
  return config;
}

// The constructor stores a key for both providers, so a test touches `keys` only when it needs
// another key, a configured model or no key at all.
class CompatChatTest : public ProviderFixture {
 protected:
  CompatChatTest() {
    keys.set(CloudProvider::OpenAi, "sk-open");
    keys.set(CloudProvider::Groq, "gsk-groq");
  }

  // Asks a fixed question and waits for the outcome. With no config, the request goes out with the
  // model configured for the key.
  cloud::CloudResult<std::string> openai_once(std::optional<ChatConfig> config = {},
                                              std::optional<std::string> transcript = {},
                                              std::optional<std::vector<ChatMessage>> history = {}) {
    return run(openai_chat_completion(providers, "What was decided?", std::move(transcript), std::move(history),
                                      std::move(config)));
  }
  cloud::CloudResult<std::string> groq_once(std::optional<ChatConfig> config = {}) {
    return run(groq_chat_once(providers, "What was decided?", std::nullopt, std::nullopt, std::move(config)));
  }
  // The default prompt starts with a template marker, as the leg takes one flat prompt and not a
  // list of messages. It has no model argument, because this leg uses the configured one.
  Result<std::string> openai_leg(std::string prompt = "<|begin_of_text|>Say hi") {
    return run(router_stream_openai(providers, std::move(prompt), "llm-token", 512));
  }
  Result<std::string> groq_leg(std::optional<std::string> model = {}) {
    return run(router_stream_groq(providers, std::move(model), "<|begin_of_text|>Say hi", "llm-token", 512));
  }
};

TEST_F(CompatChatTest, OpenAiLeavesTemperatureOutForReasoningModelsAndGroqAlwaysSendsIt) {
  fake.on(ProviderRoute::OpenAiChat, FakeReply::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
  fake.on(ProviderRoute::GroqChat, FakeReply::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
  // The key lists are compared in order, so the place of the temperature at the end is checked
  // along with its presence.
  const std::vector<std::string> with{"model", "messages", "stream", "max_completion_tokens", "temperature"};
  const std::vector<std::string> without{"model", "messages", "stream", "max_completion_tokens"};
  struct Case {
    std::string model;
    bool openai_temperature;
  };
  // The match is case-sensitive: `o3` goes without a temperature while `O3` keeps it. The
  // one-letter `g` checks that a very short name is handled and not taken for a reasoning model.
  const Case cases[] = {{"gpt-5.4", false}, {"gpt-5", false}, {"o1", false}, {"o3", false}, {"o4-mini", false},
                        {"gpt-4o", true},   {"o2", true},     {"g", true},   {"O3", true},  {"GPT-5.4", true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(openai_once(config_for(c.model))) << c.model;
    const auto body = last_body(ProviderRoute::OpenAiChat);
    EXPECT_EQ(keys_of(body), c.openai_temperature ? with : without) << c.model;
    EXPECT_EQ(body["model"], c.model);
    EXPECT_EQ(body["stream"], false);
    // `config_for` sets only the model, so this limit and the 0.7 below are defaults.
    EXPECT_EQ(body["max_completion_tokens"], 4096);
    // Compares the number's text, which would show 0.699999988079071 if the float had been widened
    // before writing.
    if (c.openai_temperature) EXPECT_EQ(body["temperature"].dump(), "0.7") << c.model;

    ASSERT_TRUE(groq_once(config_for(c.model))) << c.model;
    // Groq gets the temperature even for the names that lose it at OpenAI.
    EXPECT_EQ(keys_of(last_body(ProviderRoute::GroqChat)), with) << c.model;
  }
}

TEST_F(CompatChatTest, RequestsCarryTheKeyAsBearerAndNothingOfTheOrganisation) {
  // Saves over the fixture's key, this time with an organisation next to it.
  ASSERT_TRUE(keys.store->save_api_key(CloudProvider::OpenAi, "sk-org", OpenAiKeyConfig{std::nullopt, "org-secret"}));
  // A reply with no choices still counts as a success with an empty answer, which is enough when
  // only the request matters.
  fake.on(ProviderRoute::OpenAiChat, FakeReply::json(200, R"({"choices":[]})"));
  fake.on(ProviderRoute::GroqChat, FakeReply::json(200, R"({"choices":[]})"));
  ASSERT_TRUE(openai_once());
  ASSERT_TRUE(groq_once());
  const auto openai = fake.requests_to(ProviderRoute::OpenAiChat).at(0);
  EXPECT_EQ(openai.headers.get("Authorization"), "Bearer sk-org");
  EXPECT_EQ(openai.headers.get("Content-Type"), "application/json");
  // Looks through the value of each header, so the organisation is found under whatever name it
  // might be sent.
  for (const auto& header : openai.headers)
    EXPECT_EQ(header.value.find("org-secret"), std::string::npos) << header.name;
  EXPECT_EQ(fake.requests_to(ProviderRoute::GroqChat).at(0).headers.get("Authorization"), "Bearer gsk-groq");
}

TEST_F(CompatChatTest, TheDefaultModelNameAsksForTheModelConfiguredForTheKey) {
  // The third argument is the model configured along with the key.
  keys.set(CloudProvider::OpenAi, "sk-open", "gpt-4.1");
  keys.set(CloudProvider::Groq, "gsk-groq", "qwen/qwen3-32b");
  fake.on(ProviderRoute::OpenAiChat, FakeReply::json(200, R"({"choices":[]})"));
  fake.on(ProviderRoute::GroqChat, FakeReply::json(200, R"({"choices":[]})"));
  // No config and the default name `gpt-5.4-mini` both end up as the configured `gpt-4.1`. The
  // comparison is exact: with a trailing space it is a different name and goes out unchanged.
  const std::pair<std::optional<ChatConfig>, std::string> openai_cases[] = {
      {std::nullopt, "gpt-4.1"},
      {config_for("gpt-5.4-mini"), "gpt-4.1"},
      {config_for("gpt-5.4-mini "), "gpt-5.4-mini "}};
  for (const auto& [config, sent] : openai_cases) {
    ASSERT_TRUE(openai_once(config));
    EXPECT_EQ(last_body(ProviderRoute::OpenAiChat)["model"], sent);
  }
  ASSERT_TRUE(groq_once(default_groq_chat_config()));
  EXPECT_EQ(last_body(ProviderRoute::GroqChat)["model"], "qwen/qwen3-32b");
  // The same resolution can be asked for without sending a request.
  EXPECT_EQ(groq_chat_model(providers, default_groq_chat_config()), "qwen/qwen3-32b");
  EXPECT_EQ(groq_chat_model(providers, config_for("openai/gpt-oss-20b")), "openai/gpt-oss-20b");
  // The legs: OpenAI the configured model, Groq the given one, the default
  // name standing for the configured one.
  fake.on(ProviderRoute::OpenAiChat, F::stream(F::sse({F::openai_piece("x")})));
  // The legs read event streams, so both routes get new replies in place of the one-shot JSON used
  // above.
  fake.on(ProviderRoute::GroqChat, F::stream(F::sse({F::openai_piece("x")})));
  ASSERT_TRUE(openai_leg());
  EXPECT_EQ(last_body(ProviderRoute::OpenAiChat)["model"], "gpt-4.1");
  const std::pair<std::optional<std::string>, std::string> groq_cases[] = {
      {std::nullopt, "qwen/qwen3-32b"},
      {"llama-3.3-70b-versatile", "qwen/qwen3-32b"},
      {"openai/gpt-oss-120b", "openai/gpt-oss-120b"}};
  for (const auto& [model, sent] : groq_cases) {
    ASSERT_TRUE(groq_leg(model));
    EXPECT_EQ(last_body(ProviderRoute::GroqChat)["model"], sent);
    // The leg has no temperature argument, yet its requests carry the default.
    EXPECT_EQ(last_body(ProviderRoute::GroqChat)["temperature"].dump(), "0.7");
  }
}

TEST_F(CompatChatTest, MessagesHoldThePromptTheCutTranscriptAndTheHistoryInOrder) {
  const std::string heading = "Meeting transcript for context:\n\n";
  // The "tool" entry checks that a role other than user and assistant passes through as it is.
  const std::vector<ChatMessage> history{{"user", "Earlier?"}, {"assistant", "Yes."}, {"tool", "t"}};
  const std::string accented = std::string(99'999, 'a') + "\xC3\xA9";  // 100001 bytes, the cut inside "é"
  struct Case {
    std::optional<std::string> transcript;
    std::optional<std::string> context;  // none: no second system message
  };
  // An empty transcript still adds the heading, unlike an absent one. The limit is 100,000 bytes:
  // one `x` more is cut off, and in `accented` the cut falls back to 99,999 so that half a
  // character is never sent.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", heading},
      {std::string(100'000, 'x'), heading + std::string(100'000, 'x')},
      {std::string(100'001, 'x'), heading + std::string(100'000, 'x')},
      {accented, heading + std::string(99'999, 'a')},
  };
  for (const auto& c : cases) {
    const auto messages =
        build_chat_messages("Q", c.transcript, history, default_chat_config(CloudProvider::OpenAi), kChatSystemPrompt);
    // Builds the expected order: system prompt, transcript if given, history, and the new question
    // last.
    std::vector<ChatMessage> want{{"system", std::string(kChatSystemPrompt)}};
    if (c.context) want.push_back({"system", *c.context});
    want.insert(want.end(), history.begin(), history.end());
    want.push_back({"user", "Q"});
    EXPECT_EQ(messages, want) << (c.transcript ? c.transcript->size() : 0);
  }
  // Pins the prompts by length, because the comparisons elsewhere use the constants themselves and
  // would follow an accidental edit.
  EXPECT_EQ(kChatSystemPrompt.size(), 78u);
  // Despite its name, this is the longer of the two prompts.
  EXPECT_EQ(kConciseChatSystemPrompt.size(), 133u);
  // A system prompt of the configuration replaces the default; an empty
  // history adds nothing. On the wire: OpenAI's one-shot default is the
  // short prompt, Groq's the long one.
  auto config = config_for("gpt-4o");
  config.system_prompt = "Be terse.";
  EXPECT_EQ(build_groq_messages("Q", std::nullopt, std::vector<ChatMessage>{}, config),
            (std::vector<ChatMessage>{{"system", "Be terse."}, {"user", "Q"}}));
  fake.on(ProviderRoute::OpenAiChat, FakeReply::json(200, R"({"choices":[]})"));
  fake.on(ProviderRoute::GroqChat, FakeReply::json(200, R"({"choices":[]})"));
  ASSERT_TRUE(openai_once(std::nullopt, "T", history));
  const auto sent = last_body(ProviderRoute::OpenAiChat)["messages"];
  // One system prompt, one transcript, three history entries and the question make six, so index 4
  // below is the last history entry.
  ASSERT_EQ(sent.size(), 6u);
  // Comparing dumped text also fixes `role` before `content`.
  EXPECT_EQ(sent[0].dump(), ordered_json({{"role", "system"}, {"content", kChatSystemPrompt}}).dump());
  EXPECT_EQ(sent[1]["content"], heading + "T");
  EXPECT_EQ(sent[4]["role"], "tool");
  EXPECT_EQ(sent[5].dump(), R"({"role":"user","content":"What was decided?"})");
  ASSERT_TRUE(groq_once());
  EXPECT_EQ(last_body(ProviderRoute::GroqChat)["messages"][0]["content"], kConciseChatSystemPrompt);
}

TEST_F(CompatChatTest, OneShotRepliesAndFailuresReadAsEachProviderReadsThem) {
  struct Case {
    FakeReply reply;
    std::string openai;  // the answer, or "!" and the start of the error's text
    std::string groq;
  };
  // The two providers differ on replies with status 200. OpenAI's reader turns null content or
  // missing choices into an empty answer, while Groq's reports a parse error. For a body that is
  // not JSON, OpenAI gives a network error and Groq a parse error. White space in an answer is
  // kept, and a status without a known reason still gets a placeholder text.
  const Case cases[] = {
      {FakeReply::json(200, R"({"id":"c","choices":[{"message":{"role":"assistant","content":" Hi \n"}}]})"), " Hi \n",
       " Hi \n"},
      {FakeReply::json(200, R"({"choices":[]})"), "", ""},
      {FakeReply::json(200, R"({"choices":[{"message":{"content":null}}]})"), "",
       "!Parse error: error decoding response body: "},
      {FakeReply::json(200, R"({"object":"chat.completion"})"), "", "!Parse error: "},
      {FakeReply::text(200, "<html>busy</html>"), "!Network error: ", "!Parse error: "},
      {F::refusal(401), "!Invalid API key", "!Invalid API key"},
      {F::refusal(429, "slow down"), "!Rate limited", "!Rate limited"},
      {FakeReply::text(500, "oops"), "!Provider error (500 Internal Server Error): oops",
       "!Provider error (500 Internal Server Error): oops"},
      {FakeReply::text(599, "?"), "!Provider error (599 <unknown status code>): ?",
       "!Provider error (599 <unknown status code>): ?"},
  };
  for (const auto& c : cases) {
    // The reply is queued right before its call, so each call meets the reply of its own case.
    fake.enqueue(ProviderRoute::OpenAiChat, c.reply);
    expect_outcome(openai_once(), c.openai, "openai " + c.reply.body);
    fake.enqueue(ProviderRoute::GroqChat, c.reply);
    expect_outcome(groq_once(), c.groq, "groq " + c.reply.body);
  }
}

TEST_F(CompatChatTest, WithoutAKeyNothingIsSentOrEmitted) {
  // Takes away the keys that the fixture's constructor stored.
  keys.set(CloudProvider::OpenAi, std::nullopt);
  keys.set(CloudProvider::Groq, std::nullopt);
  EXPECT_EQ(openai_once().error(), cloud::CloudError::no_api_key());
  // The second way into OpenAI's one-shot chat has to make the same check.
  EXPECT_EQ(run(openai_chat_once(providers, "m", std::nullopt, std::nullopt, std::nullopt)).error(),
            cloud::CloudError::no_api_key());
  EXPECT_EQ(groq_once().error(), cloud::CloudError::no_api_key());
  // The streaming legs report a sentence for the user, where the one-shot calls return a typed
  // error.
  EXPECT_EQ(openai_leg().error().message, "No OpenAI API key configured. Add your key in Settings \u2192 AI & Models.");
  EXPECT_EQ(groq_leg().error().message, "No Groq API key configured. Add your key in Settings \u2192 AI & Models.");
  // Nothing reached the server, and no event went out, not even a completion.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(seen.names().empty());
}

TEST_F(CompatChatTest, RouterStreamOpenAiEmitsEveryPieceInOrderThenCompletes) {
  ::ql::test::LogCapture log;
  // Lines cut across pieces, a record without choices, a line that does
  // not read, an empty piece, the end mark and a line after it.
  const auto body = F::sse({F::openai_piece("Hel"), R"({"choices":[],"usage":{"total_tokens":1}})",
                            F::openai_piece("lo"), "{broken", F::openai_piece(""), F::openai_piece(" w\u00f6rld"),
                            F::openai_finish(42), "[DONE]", F::openai_piece("!")}) +
                    ": comment\ndata:" + F::openai_piece("no space") + "\n\n";
  // Cuts the body every 7 bytes. Each record is longer than that, so the reader has to join pieces
  // to get any line.
  fake.on(ProviderRoute::OpenAiChat, F::stream(body, {.every = 7}));
  const auto got = openai_leg("<|begin_of_text|><|start_header_id|>user<|end_header_id|>\n\nSay hi<|eot_id|>");
  ASSERT_TRUE(got) << got.error().message;
  // The "!" comes after the end mark and still counts, whereas the broken line and the `data:`
  // without a space leave nothing behind.
  EXPECT_EQ(*got, "Hello w\u00f6rld!");
  // The empty piece is emitted as a token of its own. The records that only bring usage or the
  // finish emit none, and the completion comes once, after the last token.
  EXPECT_EQ(emitted(), (std::vector<std::string>{"llm-token \"Hel\"", "llm-token \"lo\"", "llm-token \"\"",
                                                 "llm-token \" w\u00f6rld\"", "llm-token \"!\"", "llm-complete null"}));
  const auto sent = last_body(ProviderRoute::OpenAiChat);
  // The template markers are gone from the prompt: the user header became `User:`, followed by
  // three line breaks where the prompt had two. There is no temperature, since the model is one
  // that goes without it.
  EXPECT_EQ(sent.dump(), ordered_json({{"model", "gpt-5.4-mini"},
                                       {"messages",
                                        {{{"role", "system"}, {"content", kConciseChatSystemPrompt}},
                                         {{"role", "user"}, {"content", "User:\n\n\nSay hi"}}}},
                                       {"stream", true},
                                       {"max_completion_tokens", 512}})
                             .dump());
  EXPECT_TRUE(log.contains("[OpenAI] Starting streaming chat with model: gpt-5.4-mini"));
  // Two records carry a count, first 1 and then 42, and the later one is reported.
  EXPECT_TRUE(log.contains("[OpenAI] Streaming chat completed, 42 tokens used"));
}

TEST_F(CompatChatTest, AStreamWithoutUsageOrDoneMarkCompletesWithZeroTokens) {
  ::ql::test::LogCapture log;
  // With neither a count nor an end mark, the end of the body alone completes the stream.
  fake.on(ProviderRoute::OpenAiChat, F::stream(F::sse({F::openai_piece("a"), F::openai_finish(std::nullopt)})));
  ASSERT_EQ(openai_leg(), "a");
  EXPECT_TRUE(log.contains("[OpenAI] Streaming chat completed, 0 tokens used"));
  // The text of a second choice counts for nothing.
  fake.on(ProviderRoute::GroqChat,
          F::stream(F::sse({R"({"choices":[{"delta":{}},{"delta":{"content":"second"}}]})", F::openai_piece("b")})));
  // The first record's first choice has no text, so its second choice must not be used in its
  // place.
  ASSERT_EQ(groq_leg(), "b");
  // One completion from each of the two legs.
  EXPECT_EQ(seen.count("llm-complete"), 2u);
}

TEST_F(CompatChatTest, AStreamThatBreaksOffReturnsANetworkErrorWithoutCompleting) {
  const auto records = std::vector<std::string>{F::openai_piece("one "), F::openai_piece("two "),
                                                F::openai_piece("three "), F::openai_piece("four")};
  std::vector<std::size_t> cuts;  // one record per piece
  std::size_t at = 0;
  // Adds up the lengths of the framed records, which gives the offset where each one ends. Records
  // of 10 and 12 bytes would give cuts at 10 and 22.
  for (const auto& r : records) cuts.push_back(at += F::sse({r}).size());
  for (auto route : {ProviderRoute::OpenAiChat, ProviderRoute::GroqChat}) {
    // Drops the events of the previous route, which would otherwise be counted in this round.
    seen.clear();
    // The connection breaks after three of the four pieces, so "four" never arrives.
    fake.on(route, F::stream(F::sse(records), {.at = cuts}, 3));
    const auto got = route == ProviderRoute::OpenAiChat ? openai_leg() : groq_leg();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("Network error: error reading response body from url"))
        << got.error().message;
    // Tokens sent before the break stay sent. A caller learns of the failure from the returned
    // error, as no completion follows.
    EXPECT_EQ(emitted(),
              (std::vector<std::string>{"llm-token \"one \"", "llm-token \"two \"", "llm-token \"three \""}));
  }
}

TEST_F(CompatChatTest, RefusedStreamsAreMappedAndOnlyOpenAiLogsThem) {
  ::ql::test::LogCapture log;
  // The body of the refusal appears in the log line but not in the returned message.
  fake.enqueue(ProviderRoute::OpenAiChat, F::refusal(401, R"({"error":"bad key"})"));
  EXPECT_EQ(openai_leg().error().message, "Invalid API key");
  EXPECT_TRUE(log.contains(R"([OpenAI] API error 401 Unauthorized: {"error":"bad key"})"));
  fake.enqueue(ProviderRoute::OpenAiChat, FakeReply::text(503, "down"));
  EXPECT_EQ(openai_leg().error().message, "Provider error (503 Service Unavailable): down");
  fake.enqueue(ProviderRoute::GroqChat, F::refusal(429));
  EXPECT_EQ(groq_leg().error().message, "Rate limited");
  // The two OpenAI refusals log one line each, and Groq's 429 adds none.
  EXPECT_EQ(log.lines_with("API error").size(), 2u);
  // A refused stream emits neither tokens nor a completion.
  EXPECT_TRUE(seen.names().empty());
}

// The provider client's limits, scaled down: a provider that accepts the
// connection and never answers, one that stops in the middle of a stream,
// and one that never finishes the secure handshake all end the call. The
// connect limit (which covers the handshake) stays well above the idle one:
// a loaded machine can take longer than 300 ms to finish a real handshake.
class ProviderLimitsTest : public CompatChatTest {
 protected:
  // Members are initialised before the constructor's body runs, so `scaled_http` is already set
  // here.
  ProviderLimitsTest() { providers.http = scaled_http; }
  // Trusts the fake server's certificate authority, which exists by now because base classes are
  // built first. The factory copies the options it is given and shortens two timeouts, leaving the
  // other settings as they were.
  std::shared_ptr<cloud::CloudHttpClients> scaled_http = std::make_shared<cloud::CloudHttpClients>(
      net::TlsTrust{{fake.ca().cert_pem()}}, [](const net::HttpClientOptions& options) {
        auto fast = options;
        fast.timeouts.connect = std::chrono::seconds(3);
        fast.timeouts.idle_read = std::chrono::milliseconds(300);
        return net::HttpClient(fast);
      });
  // Must stay below `scaled_http`, since members are initialised in the order of their declaration
  // and this one uses it.
  cloud::ScopedCloudHttpClients scaled{scaled_http};
};

TEST_F(ProviderLimitsTest, AHungProviderCannotHoldACallPastTheIdleLimit) {
  FakeReply silent;
  // The first case gets no answer at all, not even a status line.
  silent.hang = true;
  fake.enqueue(ProviderRoute::OpenAiChat, silent);
  const auto once = openai_once();
  ASSERT_FALSE(once);
  EXPECT_TRUE(once.error().message().ends_with("operation timed out: no data for 300 ms")) << once.error().message();

  FakeReply stalled = F::stream(F::sse({F::openai_piece("a")}));
  // Here the head of the reply arrives and the body stalls, so the leg fails while reading the
  // stream and not while waiting for the reply.
  stalled.hang_after_head = true;
  fake.enqueue(ProviderRoute::GroqChat, stalled);
  const auto leg = groq_leg();
  ASSERT_FALSE(leg);
  EXPECT_TRUE(leg.error().message.starts_with("Network error: ")) << leg.error().message;
  EXPECT_TRUE(leg.error().message.ends_with("no data for 300 ms")) << leg.error().message;
  // A stall must not pass for the end of the reply.
  EXPECT_EQ(seen.count("llm-complete"), 0u);
}

TEST_F(ProviderLimitsTest, AProviderThatNeverCompletesTheHandshakeFailsAtTheConnectLimit) {
  // A socket that takes connections (the kernel's backlog) and never reads.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The port stays 0, which lets the kernel choose a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections for a listening socket even though `accept` is never called.
  // The client therefore connects and then waits in the handshake.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  // Reads back the port that `bind` was given, for the override below.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  {
    // Sends connections for this host to the silent socket until the end of the block. The port is
    // stored in network byte order, hence `ntohs`.
    net::ScopedEndpointOverride mute("api.openai.com", ntohs(address.sin_port));
    const auto got = openai_leg();
    ASSERT_FALSE(got);
    // The failure is reported as one of sending the request, because no reply had begun.
    EXPECT_TRUE(got.error().message.starts_with("Network error: error sending request for url")) << got.error().message;
    // "Connection timed out after ..." or "SSL connection timeout", as far as
    // the handshake got.
    EXPECT_TRUE(got.error().message.find("timed out") != std::string::npos ||
                got.error().message.find("timeout") != std::string::npos)
        << got.error().message;
  }
  ::close(listener);
  // A call that ends in the handshake emits no events.
  EXPECT_TRUE(seen.names().empty());
}

}  // namespace
}  // namespace ql::providers::test
