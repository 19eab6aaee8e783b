// The models offered per provider: the fixed lists, the Groq rules, and
// Groq's live list from the fake provider API.

#include "providers/provider_models.hpp"

#include <gtest/gtest.h>

#include "cloud/http_clients.hpp"
#include "support/net/fake_providers.hpp"
#include "support/provider_services.hpp"
#include "support/real_app.hpp"
#include "support/sim_api_keys.hpp"

namespace ql::providers {
namespace {

using ::ql::test::FakeReply;

// The id rules are checked first as plain functions; the other tests run list_provider_models to
// its end through the fixture. There a test stores a key in keys, has the fake accept it, chooses
// the fake's answer and then calls list, while fake.requests() shows what was really sent. The
// live list is held to the same filter, ranks and names that the first test checks one id at a
// time.
TEST(GroqModelRules, TheSpecimensAreOfferedRankedNamedAndDescribed) {
  struct Case {
    std::string id;
    std::optional<std::uint32_t> context;
    std::optional<std::string> owner;
    bool offered;
    // Lower comes first in the list. An id of no ranked family gets 10, as
    // deepseek-r1-distill-llama-70b does although it has llama in it.
    std::uint8_t rank;
    std::string name;
    // Owner and context are joined by a middle dot, and either can stand alone: 8192 without an
    // owner gives "8192 context". A blank owner counts as none, and with neither the text falls
    // back to "Groq model " and the id.
    std::string description;
  };
  // Letter case does not matter to the rank: Llama-4-Scout gets 3 like the lower-case Maverick id.
  // A name built from the id drops what stands before the slash and turns a run of - or _ into one
  // space, so GPT-OSS_custom__x becomes GPT OSS Custom X.
  const Case cases[] = {
      {"openai/gpt-oss-120b", 131072, "OpenAI", true, 0, "GPT OSS 120B", "OpenAI \u00b7 131072 context"},
      {"llama-3.3-70b-versatile", {}, {}, true, 4, "Llama 3.3 70B", "Groq model llama-3.3-70b-versatile"},
      {"meta-llama/llama-4-maverick-17b-128e-instruct",
       {},
       {},
       true,
       3,
       "Llama 4 Maverick 17b 128e Instruct",
       "Groq model meta-llama/llama-4-maverick-17b-128e-instruct"},
      {"meta-llama/Llama-4-Scout-17b", {}, {}, true, 3, "Llama 4 Scout", "Groq model meta-llama/Llama-4-Scout-17b"},
      {"deepseek-r1-distill-llama-70b", 8192, {}, true, 10, "Deepseek R1 Distill Llama 70b", "8192 context"},
      {"qwen/qwen3-32b", {}, " \t", true, 5, "Qwen 3 32B", "Groq model qwen/qwen3-32b"},
      {"moonshotai/kimi-k2-instruct", {}, " Moonshot AI ", true, 2, "Kimi K2", "Moonshot AI"},
      {"GPT-OSS_custom__x", {}, {}, true, 10, "GPT OSS Custom X", "Groq model GPT-OSS_custom__x"},
      {"whisper-large-v3-turbo", {}, {}, false, 10, "", ""},
      {"playai-tts", {}, {}, false, 10, "", ""},
      {"mixtral-8x7b-32768", {}, {}, false, 10, "", ""},
      {"meta-llama/Llama-Guard-Whisper", {}, {}, false, 3, "", ""},
      {"meta-llama/llama-prompt-guard-2-86m-SAFETY", {}, {}, false, 10, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_groq_chat_model(c.id), c.offered) << c.id;
    // For a refused id the rank, name and description in its row are not compared.
    if (!c.offered) continue;
    EXPECT_EQ(groq_model_rank(c.id), c.rank) << c.id;
    EXPECT_EQ(groq_model_display_name(c.id), c.name) << c.id;
    std::optional<std::string_view> owner;
    if (c.owner) owner = *c.owner;
    EXPECT_EQ(groq_model_description(c.id, c.context, owner), c.description) << c.id;
  }
}

class ProviderModelsTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  Result<std::vector<CloudModelInfo>> list(std::string provider) {
    // The reference to provider stays good because block_on returns only with the task's result,
    // while list's parameter is still alive.
    return runtime->block_on([&]() -> Task<Result<std::vector<CloudModelInfo>>> {
      co_return co_await list_provider_models(providers, provider);
    });
  }
  // The ids of a successful answer.
  static std::vector<std::string> ids(const Result<std::vector<CloudModelInfo>>& models) {
    std::vector<std::string> out;
    // A failure gives an empty vector too, so a test that expects an empty list has to check for
    // success first.
    if (models)
      for (const auto& m : *models) out.push_back(m.id);
    return out;
  }

  ::ql::test::SimApiKeys keys{state, runtime->clock_ptr()};
  ::ql::test::FakeProviderApis fake;
  // Members are built in the order declared: http needs the fake's certificate, and providers
  // needs http.
  std::shared_ptr<cloud::CloudHttpClients> http =
      std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{fake.ca().cert_pem()}});
  ProviderServices providers = ::ql::test::provider_services(app, http);
};

TEST_F(ProviderModelsTest, FixedListsComeWholeWithoutAKeyOrARequest) {
  auto anthropic = list("anthropic");
  ASSERT_TRUE(anthropic);
  EXPECT_EQ(ids(anthropic), (std::vector<std::string>{"claude-sonnet-4-6", "claude-opus-4-8", "claude-opus-4-7",
                                                      "claude-haiku-4-5-20251001", "claude-sonnet-4-20250514"}));
  EXPECT_EQ(json::write(anthropic->front()),
            R"({"id":"claude-sonnet-4-6","name":"Claude Sonnet 4.6","provider":"anthropic","description":"Recommended )"
            "\u2014"
            R"( strong summarization with good speed and cost."})");
  // Case in a provider's name is ignored, but a model family is no alias for its provider: claude
  // is unknown below.
  EXPECT_EQ(ids(list("OpenAI")),
            (std::vector<std::string>{"gpt-5.5", "gpt-5.4", "gpt-5.4-mini", "gpt-5.4-nano", "gpt-5"}));
  auto deepgram = list("deepgram");
  EXPECT_EQ(ids(deepgram), (std::vector<std::string>{"nova-3", "nova-3-medical", "nova-2"}));
  EXPECT_EQ(deepgram->at(0).description, "Latest model with 54% better accuracy and <300ms latency");
  EXPECT_EQ(list("claude").error().message, "Unknown provider: claude");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ProviderModelsTest, GroqsLiveListIsNarrowedRankedAndNamed) {
  keys.set(CloudProvider::Groq, "gsk-1");
  fake.accept_key("groq", "gsk-1");
  // Eight models go in and six come out: whisper is no chat model and llama-3.1-8b-instant is
  // inactive. Only false switches a model off, so null and a missing active both pass, and an
  // extra key such as public_apps is ignored.
  fake.set_groq_models({
      R"({"id":"qwen/qwen3-32b","object":"model","active":true,"context_window":131072,"owned_by":"Alibaba Cloud"})",
      R"({"id":"meta-llama/llama-4-scout-17b-16e-instruct","active":null})",
      R"({"id":"whisper-large-v3-turbo","active":true})",
      R"({"id":"llama-3.3-70b-versatile"})",
      R"({"id":"openai/gpt-oss-20b","public_apps":{"x":[1,2]}})",
      R"({"id":"llama-3.1-8b-instant","active":false})",
      R"({"id":"moonshotai/kimi-k2-instruct"})",
      R"({"id":"openai/gpt-oss-120b","owned_by":"OpenAI","context_window":131072})",
  });
  auto models = list("GROQ");
  ASSERT_TRUE(models) << models.error().message;
  EXPECT_EQ(ids(models),
            (std::vector<std::string>{"openai/gpt-oss-120b", "openai/gpt-oss-20b", "moonshotai/kimi-k2-instruct",
                                      "meta-llama/llama-4-scout-17b-16e-instruct", "llama-3.3-70b-versatile",
                                      "qwen/qwen3-32b"}));
  std::vector<std::string> names;
  for (const auto& m : *models) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"GPT OSS 120B", "GPT OSS 20B", "Kimi K2", "Llama 4 Scout", "Llama 3.3 70B",
                                             "Qwen 3 32B"}));
  EXPECT_EQ(models->back().description, "Alibaba Cloud \u00b7 131072 context");
  EXPECT_EQ(models->back().provider, "groq");

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, "api.groq.com");
  EXPECT_EQ(requests[0].request.method, "GET");
  EXPECT_EQ(requests[0].request.target, "/openai/v1/models");
  EXPECT_EQ(requests[0].request.headers.get("Authorization"), "Bearer gsk-1");
}

TEST_F(ProviderModelsTest, EqualRanksGoByNameAndEqualNamesKeepGroqsOrder) {
  keys.set(CloudProvider::Groq, "gsk-1");
  fake.accept_key("groq", "gsk-1");
  fake.set_groq_models(
      {R"({"id":"b/llama-x"})", R"({"id":"llama-x-extra"})", R"({"id":"a/llama-x"})", R"({"id":"Llama-X"})"});
  // Three of the ids are shown as "Llama X" and so stay in the order sent; "Llama X Extra" was
  // sent second but sorts after them by name. An unstable sort could break this.
  EXPECT_EQ(ids(list("groq")), (std::vector<std::string>{"b/llama-x", "a/llama-x", "Llama-X", "llama-x-extra"}));
  fake.set_groq_models({});
  auto none = list("groq");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(ProviderModelsTest, GroqFailuresEndTheListWithTheirText) {
  EXPECT_EQ(list("groq").error().message, "No API key configured");
  EXPECT_TRUE(fake.requests().empty());

  keys.set(CloudProvider::Groq, "gsk-revoked");
  EXPECT_EQ(list("groq").error().message, "Invalid API key");
  struct Case {
    FakeReply reply;
    std::string error;
  };
  // One bad entry fails the whole list: a missing id or a negative context_window is not skipped
  // over.
  const Case cases[] = {
      {FakeReply::json(429, R"({"error":"slow"})"), "Rate limited"},
      {FakeReply::text(500, "overloaded"), "Provider error (500 Internal Server Error): overloaded"},
      {FakeReply::json(200, R"({"object":"list"})"), "Parse error: error decoding response body: missing field `data`"},
      {FakeReply::json(200, R"({"data":[{"active":true}]})"),
       "Parse error: error decoding response body: missing field `id`"},
      {FakeReply::json(200, R"({"data":[{"id":"qwen","context_window":-1}]})"), "Parse error: "},
      {FakeReply::text(200, "<html>"), "Parse error: "},
  };
  for (const auto& c : cases) {
    // A set reply is given whatever the key, so these cases work with the refused key still
    // stored. The check for "Invalid API key" has to come before the first of them.
    fake.set_groq_models_reply(c.reply);
    auto got = list("groq");
    ASSERT_FALSE(got) << c.error;
    EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
  }

  // Nobody answers at the address.
  fake.server().on("GET", "/openai/v1/models", FakeReply{.hang_up = true});
  // A connection dropped without a reply counts as a network error. The second call runs only if
  // the check fails, to show its text.
  EXPECT_TRUE(list("groq").error().message.starts_with("Network error: ")) << list("groq").error().message;
}

}  // namespace
}  // namespace ql::providers
