// The provider key commands through the shell, as the front end calls them:
// the key store over the simulated credential store, the key checks and
// Groq's model list against the fake provider API.

#include <gtest/gtest.h>

#include <atomic>

#include "cloud/http_clients.hpp"
#include "providers/api_key_status.hpp"
#include "providers/provider_services.hpp"
#include "support/net/fake_providers.hpp"
#include "support/sim_api_keys.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;
using platform::CredentialError;
using Op = platform::SimCredentialStore::Op;

class CloudKeyCommandsTest : public SurfaceTest {
 protected:
  // How often the key-status cache was dropped.
  std::uint64_t clears() const {
    return state.try_get<providers::ProviderServices>()->key_status->invalidations();
  }
  json statuses() { return answer("get_cloud_api_key_status"); }

  ::ql::test::SimApiKeys keys{state, runtime->clock_ptr()};
  ::ql::test::FakeProviderApis fake;
  cloud::ScopedCloudHttpClients clients{
      std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{fake.ca().cert_pem()}})};
};

TEST_F(CloudKeyCommandsTest, AKeySavedWithOrWithoutAModelAnswersTheModelToUse) {
  EXPECT_EQ(call("has_cloud_api_key", json{{"provider", "OpenAI"}}), ok("false"));
  EXPECT_EQ(call("save_cloud_api_key", json{{"provider", "OpenAI"}, {"apiKey", " sk-1 "}}), ok("null"));
  EXPECT_EQ(clears(), 1);
  EXPECT_EQ(call("has_cloud_api_key", json{{"provider", "openai"}}), ok("true"));
  EXPECT_EQ(keys.store->get_stored_api_key(providers::CloudProvider::OpenAi)->api_key, " sk-1 ");
  EXPECT_EQ(call("get_cloud_model", json{{"provider", "openai"}}), ok("\"gpt-5.4-mini\""));

  EXPECT_EQ(call("save_cloud_api_key", json{{"provider", "groq"}, {"apiKey", "gsk"}, {"model", "qwen/qwen3-32b"}}),
            ok("null"));
  EXPECT_EQ(call("get_cloud_model", json{{"provider", "GROQ"}}), ok("\"qwen/qwen3-32b\""));
  EXPECT_EQ(call("set_cloud_api_key_model", json{{"provider", "groq"}, {"model", nullptr}}), ok("null"));
  EXPECT_EQ(call("get_cloud_model", json{{"provider", "groq"}}), ok("\"llama-3.3-70b-versatile\""));
  EXPECT_EQ(call("get_default_cloud_model", json{{"provider", "Anthropic"}}), ok("\"claude-sonnet-4-6\""));
  EXPECT_EQ(clears(), 3);

  EXPECT_EQ(call("delete_cloud_api_key", json{{"provider", "groq"}}), ok("null"));
  EXPECT_EQ(call("delete_cloud_api_key", json{{"provider", "groq"}}), ok("null"));
  EXPECT_EQ(call("has_cloud_api_key", json{{"provider", "groq"}}), ok("false"));
  EXPECT_EQ(clears(), 5);
}

TEST_F(CloudKeyCommandsTest, RefusedChangesSayWhyAndLeaveTheCacheAlone) {
  EXPECT_EQ(call("save_cloud_api_key", json{{"provider", "deepgram"}, {"apiKey", "   "}}),
            failure("API key cannot be empty"));
  EXPECT_EQ(call("set_cloud_api_key_model", json{{"provider", "anthropic"}, {"model", "claude-opus-4-8"}}),
            failure("No API key configured for anthropic"));
  // With no Secret Service running, the error says so.
  keys.credentials->fail(Op::Open, {CredentialError::Kind::Unavailable,
                                    "no Secret Service is running on the D-Bus session bus (org.freedesktop.secrets)"});
  EXPECT_EQ(call("save_cloud_api_key", json{{"provider", "openai"}, {"apiKey", "sk-1"}}),
            failure("Secure credential storage is unavailable; the API key was not saved: Could not access native "
                    "credential storage: no Secret Service is running on the D-Bus session bus "
                    "(org.freedesktop.secrets)"));
  EXPECT_EQ(call("delete_cloud_api_key", json{{"provider", "openai"}}),
            failure("Could not access secure credential storage: Failed to create keyring entry: no Secret Service "
                    "is running on the D-Bus session bus (org.freedesktop.secrets)"));
  EXPECT_EQ(clears(), 0);
  // The readers never fail on the store.
  keys.credentials->put(providers::kApiKeyCredentialService, "api_key_groq", "{broken");
  keys.credentials->clear_faults();
  EXPECT_EQ(call("has_cloud_api_key", json{{"provider", "groq"}}), ok("false"));
  EXPECT_EQ(call("get_cloud_model", json{{"provider", "groq"}}), ok("\"llama-3.3-70b-versatile\""));
}

TEST_F(CloudKeyCommandsTest, TheKeyStatusIsKeptUnderAMinuteAndDroppedByEveryChange) {
  const json none = json::parse(R"([{"provider":"deepgram","has_key":false,"model":null,"created_at":null},
    {"provider":"openai","has_key":false,"model":null,"created_at":null},
    {"provider":"anthropic","has_key":false,"model":null,"created_at":null},
    {"provider":"groq","has_key":false,"model":null,"created_at":null}])");
  EXPECT_EQ(statuses(), none);
  // A key written by other means is seen once the list is a minute old.
  keys.credentials->put(providers::kApiKeyCredentialService, "api_key_openai",
                        R"({"api_key":"sk-x","created_at":"2026-01-02T03:04:05+00:00","config":null})");
  runtime->advance(std::chrono::milliseconds(59'900));
  EXPECT_EQ(statuses(), none);
  runtime->advance(std::chrono::milliseconds(100));
  json seen = statuses();
  EXPECT_EQ(seen[1], json::parse(R"({"provider":"openai","has_key":true,"model":null,"created_at":"2026-01-02T03:04:05+00:00"})"));
  // A save shows at once, with its model; the key never appears.
  ASSERT_EQ(call("save_cloud_api_key", json{{"provider", "groq"}, {"apiKey", "gsk-secret"}, {"model", "qwen/qwen3-32b"}}),
            ok("null"));
  seen = statuses();
  EXPECT_EQ(seen[3]["has_key"], true);
  EXPECT_EQ(seen[3]["model"], "qwen/qwen3-32b");
  EXPECT_EQ(seen.dump().find("gsk-secret"), std::string::npos);
  ASSERT_EQ(call("delete_cloud_api_key", json{{"provider", "groq"}}), ok("null"));
  EXPECT_EQ(statuses()[3]["has_key"], false);
}

TEST_F(CloudKeyCommandsTest, UnknownProvidersAreRefusedByEveryCommand) {
  const std::pair<std::string, json> calls[] = {
      {"save_cloud_api_key", json{{"provider", "Claude"}, {"apiKey", "k"}}},
      {"delete_cloud_api_key", json{{"provider", "Claude"}}},
      {"has_cloud_api_key", json{{"provider", "Claude"}}},
      {"validate_cloud_api_key", json{{"provider", "Claude"}, {"apiKey", "k"}}},
      {"set_cloud_api_key_model", json{{"provider", "Claude"}}},
      {"get_cloud_model", json{{"provider", "Claude"}}},
      {"get_default_cloud_model", json{{"provider", "Claude"}}},
      {"get_available_cloud_models", json{{"provider", "Claude"}}},
  };
  for (const auto& [command, args] : calls)
    EXPECT_EQ(call(command, args), failure("Unknown provider: Claude")) << command;
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CloudKeyCommandsTest, KeysAreCheckedWithTheirProviderWithoutTouchingTheStore) {
  fake.accept_key("openai", "sk-good");
  fake.accept_key("groq", "gsk-good");
  fake.accept_key("deepgram", "dg-good");
  fake.accept_key("anthropic", "sk-ant-good");
  struct Case {
    std::string provider;
    std::string key;
    bool valid;
  };
  const Case cases[] = {
      {"openai", "sk-good", true},        {"openai", "sk-revoked", false},        {"groq", "gsk-good", true},
      {"groq", "sk-good", false},         {"deepgram", "dg-good", true},          {"deepgram", "dg-bad", false},
      {"anthropic", "sk-ant-good", true}, {"anthropic", "sk-ant-revoked", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("validate_cloud_api_key", json{{"provider", c.provider}, {"apiKey", c.key}}),
              ok(c.valid ? "true" : "false"))
        << c.provider << " " << c.key;

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  const auto& openai = requests[0].request;
  EXPECT_EQ(requests[0].host, "api.openai.com");
  EXPECT_EQ(openai.method, "GET");
  EXPECT_EQ(openai.target, "/v1/models");
  EXPECT_EQ(openai.headers.get("Authorization"), "Bearer sk-good");
  EXPECT_EQ(requests[2].request.target, "/openai/v1/models");
  EXPECT_EQ(requests[4].host, "api.deepgram.com");
  EXPECT_EQ(requests[4].request.headers.get("Authorization"), "Token dg-good");
  EXPECT_EQ(requests[6].host, "api.anthropic.com");
  EXPECT_EQ(requests[6].request.headers.get("x-api-key"), "sk-ant-good");
  EXPECT_FALSE(requests[6].request.headers.contains("Authorization"));
  EXPECT_EQ(keys.credentials->entry_count(), 0u);
  EXPECT_EQ(keys.credentials->calls(Op::Open), 0u);

  // An Anthropic key of another shape is refused without asking.
  for (const char* key : {"sk-ant", "sk-proj-123", ""})
    EXPECT_EQ(call("validate_cloud_api_key", json{{"provider", "anthropic"}, {"apiKey", key}}), ok("false")) << key;
  EXPECT_EQ(fake.requests().size(), std::size(cases));
}

TEST_F(CloudKeyCommandsTest, AKeyCheckThatGetsNoAnswerIsANetworkError) {
  fake.server().on("GET", "/v1/models", ::ql::test::FakeReply{.hang_up = true});
  auto reply = call("validate_cloud_api_key", json{{"provider", "openai"}, {"apiKey", "sk-1"}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_TRUE(json::parse(reply->body).get<std::string>().starts_with("Network error: ")) << reply->body;
  // A key that cannot go into a header never leaves.
  reply = call("validate_cloud_api_key", json{{"provider", "groq"}, {"apiKey", "gsk\r\nX-Injected: 1"}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_TRUE(json::parse(reply->body).get<std::string>().starts_with("Network error: ")) << reply->body;
  for (const auto& request : fake.requests()) EXPECT_NE(request.host, "api.groq.com");
}

TEST_F(CloudKeyCommandsTest, AvailableModelsComeFromTheCatalogue) {
  auto reply = call("get_available_cloud_models", json{{"provider", "deepgram"}});
  ASSERT_TRUE(reply && reply->success);
  EXPECT_EQ(json::parse(reply->body).size(), 3u);
  EXPECT_EQ(
      json::parse(reply->body)[0].dump(),
      R"({"description":"Latest model with 54% better accuracy and <300ms latency","id":"nova-3","name":"Nova-3","provider":"deepgram"})");
  EXPECT_EQ(call("get_available_cloud_models", json{{"provider", "groq"}}), failure("No API key configured"));
  keys.set(providers::CloudProvider::Groq, "gsk-1");
  fake.accept_key("groq", "gsk-1");
  fake.set_groq_models({R"({"id":"qwen/qwen3-32b"})", R"({"id":"whisper-large-v3"})"});
  EXPECT_EQ(
      call("get_available_cloud_models", json{{"provider", "groq"}}),
      ok(R"([{"id":"qwen/qwen3-32b","name":"Qwen 3 32B","provider":"groq","description":"Groq model qwen/qwen3-32b"}])"));
}

}  // namespace
}  // namespace ql::commands::test
