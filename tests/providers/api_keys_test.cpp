// The API key store over the simulated credential store, on a manual clock:
// the stored form, the legacy-file migration, the back-off after store
// failures, the read-back check of every write, models and the status
// listing.

#include "providers/api_keys.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs_util.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::providers {
namespace {

namespace fs = std::filesystem;
using platform::CredentialError;
using Op = platform::SimCredentialStore::Op;
using std::chrono::seconds;

constexpr CloudProvider kAll[] = {CloudProvider::Deepgram, CloudProvider::OpenAi, CloudProvider::Anthropic,
                                  CloudProvider::Groq};

class ApiKeyStoreTest : public ::testing::Test {
 protected:
  std::string account(CloudProvider p) const { return "api_key_" + std::string(cloud_provider_name(p)); }
  std::optional<std::string> secret(CloudProvider p) const {
    return credentials->secret(kApiKeyCredentialService, account(p));
  }
  void put_secret(CloudProvider p, std::string text) {
    credentials->put(kApiKeyCredentialService, account(p), std::move(text));
  }
  fs::path legacy(CloudProvider p) const {
    return home.app_data() / ".cloud_keys" / (std::string(cloud_provider_name(p)) + ".json");
  }
  void write_legacy(CloudProvider p, const std::string& text) {
    fs::create_directories(legacy(p).parent_path());
    std::ofstream(legacy(p), std::ios::binary) << text;
  }
  void advance(Duration d) { clock->set_now(clock->now() + d); }
  void fail_writes() { credentials->fail(Op::Write, {CredentialError::Kind::Failed, "write refused"}); }

  test::TestHome home;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  ApiKeyStore store{{credentials, clock, {}}};
};

TEST(ApiKeyRecords, StoredFormIsCompactWithEveryKeyAndTimesKeepOnlyTheFractionTheyNeed) {
  const StoredApiKey openai{" sk-1 ", "2024-05-01T10:00:00+00:00", OpenAiKeyConfig{"gpt-5", std::nullopt}};
  EXPECT_EQ(
      json::write(openai),
      R"({"api_key":" sk-1 ","created_at":"2024-05-01T10:00:00+00:00","config":{"provider":"openai","model":"gpt-5","org_id":null}})");
  EXPECT_EQ(json::write(StoredApiKey{"k", "t", GroqKeyConfig{}}),
            R"({"api_key":"k","created_at":"t","config":{"provider":"groq","model":null}})");
  EXPECT_EQ(json::write(StoredApiKey{"k", "t", std::nullopt}), R"({"api_key":"k","created_at":"t","config":null})");

  const SystemTime base{seconds(1'714'557'600)};  // 2024-05-01T10:00:00Z
  struct Case {
    Duration after;
    std::string text;
  };
  const Case cases[] = {
      {Duration(0), "2024-05-01T10:00:00+00:00"},
      {std::chrono::milliseconds(500), "2024-05-01T10:00:00.500+00:00"},
      {std::chrono::microseconds(1), "2024-05-01T10:00:00.000001+00:00"},
      {std::chrono::nanoseconds(1'000'000'007), "2024-05-01T10:00:01.000000007+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(api_key_created_at(base + c.after), c.text);
}

TEST(ApiKeyRecords, ReadingAcceptsWhatOlderVersionsWroteAndRefusesWhatIsNotARecord) {
  struct Case {
    std::string text;
    std::optional<StoredApiKey> read;  // none: unreadable
  };
  const Case cases[] = {
      {R"({"api_key":"k","created_at":"t"})", StoredApiKey{"k", "t", std::nullopt}},
      {R"({"api_key":"k","created_at":"t","config":null,"extra":[1]})", StoredApiKey{"k", "t", std::nullopt}},
      {R"({"config":{"provider":"anthropic","x":1},"created_at":"t","api_key":"k"})",
       StoredApiKey{"k", "t", AnthropicKeyConfig{}}},
      {R"({"api_key":"k","created_at":"t","config":{"provider":"openai","org_id":"org-1"}})"
       "\n ",
       StoredApiKey{"k", "t", OpenAiKeyConfig{std::nullopt, "org-1"}}},
      {R"({"api_key":"k"})", std::nullopt},
      {R"({"api_key":"k","api_key":"k","created_at":"t"})", std::nullopt},
      {R"({"api_key":"k","created_at":"t","config":{"provider":"Groq"}})", std::nullopt},
      {R"({"api_key":"k","created_at":"t","config":{"model":"m"}})", std::nullopt},
      {R"({"api_key":"k","created_at":"t","config":{"provider":"groq","model":"a","model":"b"}})", std::nullopt},
      {R"({"api_key":"k","created_at":"t"} x)", std::nullopt},
      {R"({"api_key":1,"created_at":"t"})", std::nullopt},
      {R"({"api_key":"k","created_at":"t","config":{"provider":"groq","org_id":5}})",
       StoredApiKey{"k", "t", GroqKeyConfig{}}},
      {R"({"api_key":"k","created_at":"t","config":{"provider":"openai","org_id":5}})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_stored_api_key(c.text);
    if (c.read) {
      ASSERT_TRUE(read) << c.text << " " << read.error().message;
      EXPECT_EQ(*read, *c.read) << c.text;
    } else
      EXPECT_FALSE(read) << c.text;
  }
}

TEST_F(ApiKeyStoreTest, ALegacyFileIsMovedIntoTheStoreByTheFirstReadAndDeleted) {
  test::LogCapture log;
  const std::string text =
      R"({"api_key":"gsk-old","created_at":"2023-01-01T00:00:00+00:00","config":{"provider":"groq","model":"qwen/qwen3-32b"}})";
  write_legacy(CloudProvider::Groq, text);

  auto first = store.get_stored_api_key(CloudProvider::Groq);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->api_key, "gsk-old");
  EXPECT_EQ(secret(CloudProvider::Groq), text);  // the exact text
  EXPECT_FALSE(fs::exists(legacy(CloudProvider::Groq)));
  EXPECT_TRUE(log.contains("[ApiKeys] Migrated legacy groq key to the native credential store"));
  EXPECT_EQ(credentials->calls(Op::Write), 1u);

  // From now on the store answers.
  EXPECT_EQ(store.get_stored_api_key(CloudProvider::Groq), first);
  EXPECT_EQ(store.get_configured_model(CloudProvider::Groq), "qwen/qwen3-32b");
  EXPECT_EQ(credentials->calls(Op::Write), 1u);
}

TEST_F(ApiKeyStoreTest, ABrokenLegacyFileIsStillMovedAndEveryReadThenSaysItCannotBeParsed) {
  write_legacy(CloudProvider::OpenAi, "{\"api_key\":\"sk-");
  for (int i = 0; i < 2; ++i) {
    auto read = store.get_stored_api_key(CloudProvider::OpenAi);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with("Failed to parse stored key: ")) << read.error().message;
  }
  EXPECT_EQ(secret(CloudProvider::OpenAi), "{\"api_key\":\"sk-");
  EXPECT_FALSE(fs::exists(legacy(CloudProvider::OpenAi)));
  EXPECT_FALSE(store.has_api_key(CloudProvider::OpenAi));
  EXPECT_EQ(store.get_configured_model(CloudProvider::OpenAi), "gpt-5.4-mini");

  // Saving again mends it.
  ASSERT_TRUE(store.save_api_key(CloudProvider::OpenAi, "sk-new", std::nullopt));
  EXPECT_EQ(store.get_stored_api_key(CloudProvider::OpenAi)->api_key, "sk-new");
}

TEST_F(ApiKeyStoreTest, TheStoreWinsOverALegacyFileWhichGoes) {
  ASSERT_TRUE(store.save_api_key(CloudProvider::Anthropic, "sk-ant-store", std::nullopt));
  write_legacy(CloudProvider::Anthropic, R"({"api_key":"sk-ant-file","created_at":"t"})");
  EXPECT_EQ(store.get_stored_api_key(CloudProvider::Anthropic)->api_key, "sk-ant-store");
  EXPECT_FALSE(fs::exists(legacy(CloudProvider::Anthropic)));
}

TEST_F(ApiKeyStoreTest, NothingAnywhereIsNoKeyAndTheDefaultModel) {
  auto read = store.get_stored_api_key(CloudProvider::Groq);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "No API key configured for groq");
  EXPECT_FALSE(store.has_api_key(CloudProvider::Groq));
  EXPECT_EQ(store.get_configured_model(CloudProvider::Groq), "llama-3.3-70b-versatile");
  // A legacy file that is not UTF-8 cannot be read as text either.
  write_legacy(CloudProvider::Groq, "\xff\xfe");
  EXPECT_EQ(store.get_stored_api_key(CloudProvider::Groq).error().message, "No API key configured for groq");
  EXPECT_TRUE(fs::exists(legacy(CloudProvider::Groq)));
  // Without an application data folder there is no legacy file.
  ApiKeyStore no_folder({credentials, clock, [] { return std::optional<fs::path>(); }});
  EXPECT_EQ(no_folder.get_stored_api_key(CloudProvider::Groq).error().message, "No API key configured for groq");
  EXPECT_TRUE(no_folder.delete_api_key(CloudProvider::Groq));
}

TEST_F(ApiKeyStoreTest, StoreFailuresBackOffThirtyToThreeHundredSecondsForThatProviderOnly) {
  test::LogCapture log;
  fail_writes();
  const std::string temporarily =
      "Secure credential storage is unavailable; the API key was not saved: Native credential storage is "
      "temporarily unavailable";
  const std::int64_t expected_waits[] = {30, 60, 120, 240, 300, 300};
  for (auto wait : expected_waits) {
    // The store is tried, fails, and is left alone for `wait` seconds.
    const auto writes = credentials->calls(Op::Write);
    auto saved = store.save_api_key(CloudProvider::OpenAi, "sk-1", std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              "Secure credential storage is unavailable; the API key was not saved: Could not save to native "
              "credential storage");
    EXPECT_EQ(credentials->calls(Op::Write), writes + 1);
    EXPECT_TRUE(log.contains(
        fmt::format("[ApiKeys] Native credential storage failed for openai; retrying after {} seconds", wait)));

    advance(seconds(wait) - std::chrono::nanoseconds(1));
    EXPECT_EQ(store.save_api_key(CloudProvider::OpenAi, "sk-1", std::nullopt).error().message, temporarily);
    // Reads skip the store meanwhile, and say that it failed: a key it may
    // hold is not said to be missing.
    const auto reads = credentials->calls(Op::Read);
    EXPECT_EQ(store.get_stored_api_key(CloudProvider::OpenAi).error().message,
              "Secure credential storage is unavailable; the openai API key could not be read");
    EXPECT_EQ(credentials->calls(Op::Read), reads);
    EXPECT_EQ(credentials->calls(Op::Write), writes + 1);
    // Other providers are not held back.
    EXPECT_EQ(store.get_stored_api_key(CloudProvider::Groq).error().message, "No API key configured for groq");
    EXPECT_EQ(credentials->calls(Op::Read), reads + 1);
    advance(std::chrono::nanoseconds(1));
  }

  // One success clears it: the next failure waits 30 s again.
  credentials->clear_faults();
  ASSERT_TRUE(store.save_api_key(CloudProvider::OpenAi, "sk-1", std::nullopt));
  fail_writes();
  ASSERT_FALSE(store.save_api_key(CloudProvider::OpenAi, "sk-2", std::nullopt));
  advance(seconds(30));
  credentials->clear_faults();
  EXPECT_TRUE(store.save_api_key(CloudProvider::OpenAi, "sk-2", std::nullopt));

  // The waits as a rule, to the failure count's end.
  EXPECT_EQ(api_key_store_retry_delay(1), seconds(30));
  EXPECT_EQ(api_key_store_retry_delay(4), seconds(240));
  EXPECT_EQ(api_key_store_retry_delay(255), seconds(300));
}

TEST_F(ApiKeyStoreTest, ALegacyKeyMetDuringTheWaitStaysInItsFile) {
  credentials->fail(Op::Read, {CredentialError::Kind::Failed, "read refused"}, 1);
  write_legacy(CloudProvider::Deepgram, R"({"api_key":"dg","created_at":"t"})");
  // The read fails (counted), then the migration finds the store waiting.
  auto read = store.get_stored_api_key(CloudProvider::Deepgram);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message,
            "A legacy deepgram API key exists, but it could not be migrated to secure credential storage: Native "
            "credential storage is temporarily unavailable");
  EXPECT_TRUE(fs::exists(legacy(CloudProvider::Deepgram)));
  EXPECT_EQ(secret(CloudProvider::Deepgram), std::nullopt);
  advance(seconds(30));
  EXPECT_EQ(store.get_stored_api_key(CloudProvider::Deepgram)->api_key, "dg");
  EXPECT_FALSE(fs::exists(legacy(CloudProvider::Deepgram)));
}

TEST_F(ApiKeyStoreTest, EveryWriteIsReadBackAndEachFailingStepSaysWhich) {
  struct Case {
    Op op;
    std::optional<CredentialError> error;  // none: the write is garbled
    std::string text;
  };
  const CredentialError refused{CredentialError::Kind::Failed, "refused"};
  const CredentialError no_service{CredentialError::Kind::Unavailable,
                                   "no Secret Service is running on the D-Bus session bus (org.freedesktop.secrets)"};
  const Case cases[] = {
      {Op::Open, refused, "Could not access native credential storage"},
      {Op::Write, refused, "Could not save to native credential storage"},
      {Op::Read, refused, "Could not verify native credential storage"},
      {Op::Write, std::nullopt, "Credential verification mismatch"},
      // A missing Secret Service is named, not hidden behind the step.
      {Op::Open, no_service,
       "Could not access native credential storage: no Secret Service is running on the D-Bus session bus "
       "(org.freedesktop.secrets)"},
  };
  for (const auto& c : cases) {
    credentials->clear_faults();
    credentials->garble_writes(!c.error);
    if (c.error) credentials->fail(c.op, *c.error);
    advance(seconds(300));  // past any earlier case's wait
    auto saved = store.save_api_key(CloudProvider::Groq, "gsk", GroqKeyConfig{"m"});
    ASSERT_FALSE(saved) << c.text;
    EXPECT_EQ(saved.error().message, "Secure credential storage is unavailable; the API key was not saved: " + c.text);
  }
  credentials->clear_faults();
  credentials->garble_writes(false);
  advance(seconds(300));
  ASSERT_TRUE(store.save_api_key(CloudProvider::Groq, "gsk", GroqKeyConfig{"m"}));
  EXPECT_EQ(credentials->calls(Op::Read), 3u);  // the verify case's and two read-backs
}

TEST_F(ApiKeyStoreTest, SavingKeepsTheKeyAsGivenAndRefusesABlankOne) {
  clock->set_now(clock->now() + std::chrono::milliseconds(250));
  ASSERT_TRUE(store.save_api_key(CloudProvider::Deepgram, "  dg key \t", DeepgramKeyConfig{"nova-2"}));
  EXPECT_EQ(
      secret(CloudProvider::Deepgram),
      R"({"api_key":"  dg key \t","created_at":"2023-11-14T22:13:20.250+00:00","config":{"provider":"deepgram","model":"nova-2"}})");

  auto blank = store.save_api_key(CloudProvider::Deepgram, " \u3000\n", std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "API key cannot be empty");
  EXPECT_EQ(store.get_stored_api_key(CloudProvider::Deepgram)->api_key, "  dg key \t");
}

TEST_F(ApiKeyStoreTest, TheConfiguredModelIsTheStoredChoiceElseTheDefault) {
  struct Case {
    std::string stored;
    std::string model;
  };
  const Case cases[] = {
      {R"({"api_key":"k","created_at":"t"})", "gpt-5.4-mini"},
      {R"({"api_key":"k","created_at":"t","config":{"provider":"openai"}})", "gpt-5.4-mini"},
      {R"({"api_key":"k","created_at":"t","config":{"provider":"openai","model":""}})", ""},
      {R"({"api_key":"k","created_at":"t","config":{"provider":"openai","model":"gpt-5"}})", "gpt-5"},
      // A record of another provider's shape: that provider's default.
      {R"({"api_key":"k","created_at":"t","config":{"provider":"anthropic"}})", "claude-sonnet-4-6"},
  };
  for (const auto& c : cases) {
    put_secret(CloudProvider::OpenAi, c.stored);
    EXPECT_EQ(store.get_configured_model(CloudProvider::OpenAi), c.model) << c.stored;
  }
  for (auto p : kAll)
    EXPECT_EQ(store.get_configured_model(p),
              p == CloudProvider::OpenAi ? "claude-sonnet-4-6" : default_model_for_provider(p));
}

TEST_F(ApiKeyStoreTest, AModelChangeKeepsTheKeyAndOrgIdAndNeedsAKey) {
  EXPECT_EQ(store.set_api_key_model(CloudProvider::OpenAi, "gpt-5").error().message,
            "No API key configured for openai");
  put_secret(
      CloudProvider::OpenAi,
      R"({"api_key":"sk-1","created_at":"2020-01-01T00:00:00+00:00","config":{"provider":"openai","model":"a","org_id":"org-9"}})");
  ASSERT_TRUE(store.set_api_key_model(CloudProvider::OpenAi, "gpt-5"));
  auto stored = store.get_stored_api_key(CloudProvider::OpenAi);
  EXPECT_EQ(stored->api_key, "sk-1");
  EXPECT_EQ(stored->config, ApiKeyConfig(OpenAiKeyConfig{"gpt-5", "org-9"}));
  EXPECT_EQ(stored->created_at, "2023-11-14T22:13:20+00:00");
  ASSERT_TRUE(store.set_api_key_model(CloudProvider::OpenAi, std::nullopt));
  EXPECT_EQ(store.get_stored_api_key(CloudProvider::OpenAi)->config,
            ApiKeyConfig(OpenAiKeyConfig{std::nullopt, "org-9"}));
}

TEST_F(ApiKeyStoreTest, DeletingRemovesBothPlacesAndNothingIsNoError) {
  test::LogCapture log;
  EXPECT_TRUE(store.delete_api_key(CloudProvider::Groq));
  ASSERT_TRUE(store.save_api_key(CloudProvider::Groq, "gsk", std::nullopt));
  write_legacy(CloudProvider::Groq, "{}");
  ASSERT_TRUE(store.delete_api_key(CloudProvider::Groq));
  EXPECT_EQ(secret(CloudProvider::Groq), std::nullopt);
  EXPECT_FALSE(fs::exists(legacy(CloudProvider::Groq)));
  EXPECT_TRUE(log.contains("[ApiKeys] Deleted groq key from keychain"));
  EXPECT_TRUE(log.contains("[ApiKeys] Deleted groq key file"));

  credentials->fail(Op::Open, {CredentialError::Kind::Unavailable, "no Secret Service is running"}, 1);
  EXPECT_EQ(store.delete_api_key(CloudProvider::Groq).error().message,
            "Could not access secure credential storage: Failed to create keyring entry: no Secret Service is running");
  credentials->fail(Op::Remove, {CredentialError::Kind::Failed, "locked"}, 1);
  EXPECT_EQ(store.delete_api_key(CloudProvider::Groq).error().message,
            "Could not delete groq from secure credential storage: locked");
  // A folder where the file would be cannot be deleted as a file.
  fs::create_directories(legacy(CloudProvider::Groq));
  EXPECT_TRUE(store.delete_api_key(CloudProvider::Groq)
                  .error()
                  .message.starts_with("Failed to delete groq key file: Is a directory"));
}

TEST_F(ApiKeyStoreTest, AStoreThatWentAwayIsNotTakenForAMissingKey) {
  ASSERT_TRUE(store.save_api_key(CloudProvider::OpenAi, "sk-1", std::nullopt));
  credentials->fail(Op::Open, {CredentialError::Kind::Unavailable, "no Secret Service is running"}, 1);
  auto gone = store.get_stored_api_key(CloudProvider::OpenAi);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Secure credential storage is unavailable; the openai API key could not be read");
  // The provider clients report it as the store's failure, not as no key.
  EXPECT_EQ(api_key_load_error(gone.error()),
            cloud::CloudError::io("Secure credential storage is unavailable; the openai API key could not be read"));
  EXPECT_EQ(api_key_load_error(store.get_stored_api_key(CloudProvider::Groq).error()), cloud::CloudError::no_api_key());
  EXPECT_FALSE(store.has_api_key(CloudProvider::OpenAi));
}

TEST_F(ApiKeyStoreTest, TheStatusListingNamesModelsAndTimesButNeverAKey) {
  ASSERT_TRUE(store.save_api_key(CloudProvider::OpenAi, "sk-secret", OpenAiKeyConfig{}));
  ASSERT_TRUE(store.save_api_key(CloudProvider::Groq, "gsk-secret", GroqKeyConfig{"qwen/qwen3-32b"}));
  put_secret(CloudProvider::Anthropic, "not json");
  auto rows = store.collect_api_key_statuses(kAll);
  const std::string listing = json::write(rows);
  EXPECT_EQ(listing,
            R"([{"provider":"deepgram","has_key":false,"model":null,"created_at":null},)"
            R"({"provider":"openai","has_key":true,"model":null,"created_at":"2023-11-14T22:13:20+00:00"},)"
            R"({"provider":"anthropic","has_key":false,"model":null,"created_at":null},)"
            R"({"provider":"groq","has_key":true,"model":"qwen/qwen3-32b","created_at":"2023-11-14T22:13:20+00:00"}])");
  EXPECT_EQ(listing.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace ql::providers
