// Failure codes and messages of a dictation stream that could not start,
// and the readiness check of its provider.

#include "dictation/stream_failures.hpp"

#include <gtest/gtest.h>

#include "app/managed_states.hpp"
#include "app/settings_values.hpp"
#include "support/dictation_services.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"
#include "support/sim_api_keys.hpp"

namespace ql::dictation {
namespace {

// Checks two sides of a failed start: turning a provider and a raw error text into a stable code
// and a message for the user, and asking beforehand whether a provider can stream at all. The
// classification tests are plain calls on strings. The readiness tests run a coroutine to its end
// on the fixture's runtime, first against scripted account answers, then against the application's
// own sign-in, settings and key store. Each readiness test changes one piece of state at a time
// and checks again, so its steps depend on their order.
const DictationStreamProvider kQuillory{DictationStreamProviderKind::Quillory, "gpt-4o-transcribe"};
const DictationStreamProvider kDeepgram{DictationStreamProviderKind::Deepgram, std::nullopt};
const DictationStreamProvider kApple{DictationStreamProviderKind::AppleSpeech, std::nullopt};

// One row of the table: `provider` and `error` go in, `code` and `message` are expected back.
struct StartCase {
  DictationStreamProvider provider;
  std::string error;
  std::string code;
  std::string message;
};

TEST(StreamStartFailures, ErrorTextsGiveTheirCodeAndMessage) {
  // Shared by two rows, since both wordings of the shortage must give the same advice. Deepgram
  // gets the same code with its own message.
  const std::string credits =
      "Quillory transcription credits are unavailable for the selected workspace. Check your workspace and available "
      "credits in Settings > Account, then retry.";
  // Several rows hold two phrases at once, and the more specific one must win: "deepgram connect
  // failed: HTTP 401 Unauthorized" is an authentication failure, while "deepgram connect failed:
  // Connection refused" stays a connection failure. Text that matches nothing ends as
  // "stream_start_failed".
  for (const auto& c : std::vector<StartCase>{
           {kDeepgram, "deepgram connect failed: Connection refused", "provider_connection_failed",
            "Deepgram could not open a transcription connection. Check the network and retry."},
           {kDeepgram, "deepgram connect failed: HTTP 401 Unauthorized", "provider_authentication_failed",
            "Deepgram could not authenticate. Sign in again and retry."},
           {kQuillory, "quillory connect failed: Insufficient Credits", "provider_insufficient_credits", credits},
           {kQuillory, "quillory connect failed: CREDITS_EXHAUSTED", "provider_insufficient_credits", credits},
           {kDeepgram, "deepgram: insufficient credits", "provider_insufficient_credits",
            "Deepgram transcription has no credits remaining."},
           {kQuillory, "quillory connect timed out", "stream_connect_timeout",
            "Quillory could not connect before the transcription timeout."},
           {kQuillory, "quillory connect failed: Unauthorized", "provider_authentication_failed",
            "Quillory could not authenticate your account. Sign in again in Settings > Account, then retry."},
           {kQuillory, "quillory connect failed: workspace not found", "provider_permission_denied",
            "Quillory transcription is unavailable for the selected workspace or plan. Check your workspace and "
            "account access in Settings > Account, then retry."},
           {kDeepgram, "PermissionDenied", "provider_permission_denied",
            "Deepgram rejected transcription for the selected workspace or plan."},
           {kDeepgram, "Rate Limited by upstream", "provider_rate_limited",
            "Deepgram temporarily rate-limited transcription."},
           {kDeepgram, "deepgram connect failed: Invalid API key", "provider_api_key_invalid",
            "Deepgram needs a valid API key before it can transcribe."},
           {kQuillory, "WebSocket Error: reset", "provider_connection_failed",
            "Quillory could not open a transcription connection. Check the network and retry."},
           {kQuillory, "dictation ended before cloud stream connected", "stream_ended_during_start",
            "Quillory did not finish connecting before dictation ended."},
           {kApple, "Apple Speech requires macOS", "stream_start_failed",
            "Apple Speech could not start its transcription stream."},
           // Only A to Z are lowered: a Turkish dotted capital does not become "i".
           {kDeepgram, "UNAUTHOR\u0130ZED", "stream_start_failed", "Deepgram could not start its transcription stream."},
       }) {
    // The loop goes on after a failed expectation, so each one prints the error text to tell which
    // row broke.
    const auto outcome = classify_stream_start_error(c.provider, c.error);
    EXPECT_EQ(outcome.provider, c.provider) << c.error;
    EXPECT_EQ(outcome.transcript, "") << c.error;
    EXPECT_EQ(outcome.failure_code, c.code) << c.error;
    EXPECT_EQ(outcome.failure_message, c.message) << c.error;
  }
}

TEST(StreamStartFailures, TheCloudRulesApplyOnlyToQuillory) {
  // "could not authenticate" is a cloud phrase only.
  EXPECT_EQ(classify_stream_start_error(kDeepgram, "could not authenticate").failure_code, "stream_start_failed");
  EXPECT_EQ(classify_stream_start_error(kQuillory, "could not authenticate").failure_code,
            "provider_authentication_failed");
  // The cloud rules alone don't know this text, yet the table above expects
  // "stream_connect_timeout" for it: the timeout is recognised outside them.
  EXPECT_EQ(classify_cloud_transcription_error("quillory connect timed out"), std::nullopt);
  EXPECT_EQ(classify_cloud_transcription_error("Subscription is not active")->code, "provider_permission_denied");
}

TEST(StreamStartFailures, ThePlaceholderWhileConnecting) {
  const auto outcome = stream_connecting_at_release_failure(kDeepgram);
  // Compared whole, so the empty transcript counts too. The code differs from
  // "stream_ended_during_start", which is derived from an error text.
  EXPECT_EQ(outcome, (DictationStreamOutcome{kDeepgram, "", "stream_connecting_at_release",
                                             "Deepgram was still connecting when dictation ended."}));
  // The id leaves out the model, although this provider carries "gpt-4o-transcribe".
  EXPECT_EQ(kQuillory.id(), "ql_transcription");
  EXPECT_EQ(kApple.display_name(), "Apple Speech");
}

// Accounts whose answers the test sets.
class ScriptedAccounts final : public StreamProviderAccounts {
 public:
  // Reads the field when the coroutine runs, so a test can change the answer between two checks
  // without making a new object.
  Task<Result<void>> require_quillory_session() override { co_return session; }
  Task<Result<std::optional<std::string>>> stored_api_key(std::string_view provider) override {
    // Keeps an owned copy, as the view need not outlive the call.
    asked.push_back(std::string(provider));
    co_return key;
  }
  Result<void> session;
  // Three answers are possible: an error (the lookup failed), an empty optional (no key stored,
  // the default) and a key.
  Result<std::optional<std::string>> key = std::optional<std::string>();
  std::vector<std::string> asked;
};

class StreamReadinessTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  // The cloud's records as the program wires them, with nothing signed in
  // and no key store yet.
  StreamReadinessTest() {
    ::ql::test::managed_cloud_services(app);
    ::ql::test::managed_provider_services(app);
  }
  // Runs the check to its end, so the tests can compare its answer directly.
  std::optional<DictationFailure> check(DictationStreamProvider provider) {
    return runtime->block_on(check_stream_provider_readiness(services, std::move(provider)));
  }
  // Initialised before the constructor's body runs, so it exists before the managed services are
  // registered.
  DictationServices services = ::ql::test::dictation_services(app);
};

TEST_F(StreamReadinessTest, EachProviderIsCheckedItsOwnWay) {
  auto accounts = std::make_shared<ScriptedAccounts>();
  services.accounts = accounts;
  EXPECT_EQ(check(kApple), std::nullopt);
  EXPECT_EQ(check(kQuillory), std::nullopt);

  // The word "workspace" in the session's error selects the code; the error text itself is passed
  // on as the message.
  accounts->session = fail("Quillory workspace required. Select a workspace in Settings \u2192 Account.");
  EXPECT_EQ(check(kQuillory), (DictationFailure{"quillory_workspace_required", accounts->session.error().message}));
  // Only the lower-case word counts.
  accounts->session = fail("Workspace is gone");
  EXPECT_EQ(check(kQuillory), (DictationFailure{"provider_authentication_failed", "Workspace is gone"}));

  EXPECT_EQ(check(kDeepgram), (DictationFailure{"provider_api_key_missing",
                                                "Deepgram needs an API key in Settings before it can transcribe."}));
  // A failed lookup gives the same code as a missing key.
  accounts->key = fail("keyring locked");
  EXPECT_EQ(check(kDeepgram)->code, "provider_api_key_missing");
  accounts->key = std::optional<std::string>("dg-secret");
  // The session still fails here, so Deepgram's readiness doesn't depend on it.
  EXPECT_EQ(check(kDeepgram), std::nullopt);
  // Three Deepgram checks made three lookups: the answer is not cached, and the Apple and Quillory
  // checks asked for no key.
  EXPECT_EQ(accounts->asked, (std::vector<std::string>{"deepgram", "deepgram", "deepgram"}));
}

TEST_F(StreamReadinessTest, WithoutAccountsOfItsOwnTheSignInTheWorkspaceAndTheKeyStoreDecide) {
  EXPECT_EQ(check(kQuillory), (DictationFailure{"provider_authentication_failed",
                                                "Quillory login required. Login in Settings \u2192 Account."}));
  auto tokens = ::ql::test::sign_in(app, "t", std::nullopt);
  EXPECT_EQ(check(kQuillory)->code, "quillory_workspace_required");
  // Asserted, because the next check can only pass with the workspace stored.
  ASSERT_TRUE(app::write_settings_value(app.settings, "selected_workspace", "ws_1"));
  EXPECT_EQ(check(kQuillory), std::nullopt);
  // The workspace is still selected, so the code shows that a lost sign-in is reported ahead of
  // it.
  tokens->signed_out = true;  // the refresh failed, or the user signed out
  EXPECT_EQ(check(kQuillory)->code, "provider_authentication_failed");

  EXPECT_EQ(check(kDeepgram)->code, "provider_api_key_missing");
  ::ql::test::SimApiKeys keys(app);
  // A key store without a Deepgram key answers just as no key store did.
  EXPECT_EQ(check(kDeepgram)->code, "provider_api_key_missing");
  keys.set(providers::CloudProvider::Deepgram, "dg-key");
  EXPECT_EQ(check(kDeepgram), std::nullopt);
}

}  // namespace
}  // namespace ql::dictation
