// send_feedback end to end on a real application handle: the metadata is
// gathered, both routes run against loopback fakes, and the outcome decides
// the reply and whether the carried crash reports are cleared.

#include <gtest/gtest.h>

#include <fstream>

#include "app/startup_health.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "feedback/metadata.hpp"
#include "feedback/submission.hpp"
#include "platform/app_settings.hpp"
#include "support/feedback_services.hpp"
#include "support/net/fake_server.hpp"
#include "support/provider_services.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"

namespace ql::feedback {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeServer;

// Runs whole feedback submissions on a manually pumped runtime against two loopback servers, one
// for the chat webhook and one for the feedback API. The fixture starts from the case where
// everything works: both routes answer, the user is signed in and one crash report is pending.
// Each test then breaks or changes a single part and calls submit, which drives the task to its
// end. It judges the outcome by the returned result, the requests the servers recorded and the
// pending crash report count. The last test skips sending and inspects the gathered metadata tree
// instead.
class FeedbackSubmissionTest : public ::testing::Test, public test::RealApp, public test::ManualRuntimePump {
 protected:
  FeedbackSubmissionTest() {
    // pump_until drives the runtime named here, so this has to be set before the first submit.
    pumped_runtime = runtime.get();
    webhook.on("POST", "/services/T/B/x", FakeReply::text(200, "ok"));
    api.on("POST", "/v3/rest/feedback-sources/826/records", FakeReply::json(201, "{}"));
    // An ofstream does not create missing folders and would fail without a word, so the folder has
    // to exist before the config is written.
    std::filesystem::create_directories(home.app_data());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything can read it.
    std::ofstream(home.app_data() / kFeedbackConfigFile)
        << nlohmann::json{{"feedback_webhook_url", webhook.url("/services/T/B/x")},
                          {"feedback_api_key", "key-1"},
                          {"feedback_api_base_url", api.url("")},
                          {"general_feedback_source_id", "826"},
                          {"call_rating_source_id", "827"}}
               .dump();
    tokens = test::sign_in(app, "token-1", std::nullopt);

    auto store = platform::open_app_settings_file(app, app::kStartupHealthFile).value();
    // This single entry is the 1 that the tests expect from pending_crash_reports before a
    // submission.
    store->set("state", {{"pendingCrashReports",
                          {{{"fileName", "crash-1"}, {"occurredAtMs", 1'700'000'000'000ull}, {"topFrames", nlohmann::json::array()}}}}});
    EXPECT_TRUE(store->save());
    // Created after the state file is saved, then shared with the services, so the tests and the
    // submission look at the same object.
    health = std::make_shared<app::StartupHealth>(app::StartupHealthOptions{"1.0.0", {}});
    services.startup_health->fill(health);
  }

  // Spawns the submission and pumps until its task is finished, and only then joins it for the
  // result. The 30 seconds bound the pumping, not the submission's own timeouts.
  Result<void> submit(FeedbackSubmission s) {
    auto handle = spawn<Result<void>>(runtime->executor(), send_feedback(services, std::move(s)));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }, 30s));
    return runtime->block_on(handle.join());
  }

  // Asks the health object afresh on each call, so a count taken after submit shows whether that
  // submission cleared the reports.
  std::size_t pending_crash_reports() { return health->get_startup_crash_reports(settings, runtime->clock()).size(); }

  FakeServer webhook;
  FakeServer api;
  // Initialised from the base class's app before the constructor body runs, which then fills in
  // startup_health.
  FeedbackServices services = test::feedback_services(app, *test::managed_cloud_services(app));
  // The report's model names read the key store through the providers' record.
  std::shared_ptr<providers::ProviderServices> providers = test::managed_provider_services(app);
  // Kept so that a test can switch signed_out on after the fixture has signed in.
  std::shared_ptr<test::FixedAccessTokens> tokens;
  std::shared_ptr<app::StartupHealth> health;
};

// With the webhook failing, success can only come from the API route. Together with the next test
// this pins the rule that clearing crash reports depends on the API route, not on the overall
// result.
TEST_F(FeedbackSubmissionTest, ApiSuccessAloneDeliversAndClearsTheCrashReports) {
  // Registering the same method and path again replaces the fixture's 200 reply.
  webhook.on("POST", "/services/T/B/x", FakeReply::text(500, "no"));
  ASSERT_EQ(pending_crash_reports(), 1u);
  // Three edge cases in one call: blank feedback, a blank e-mail that counts as none, and a rating
  // of 9, which is not refused because the type is not a call rating.
  EXPECT_TRUE(submit({.feedback = "   ", .feedback_type = "Bug Report", .user_email = "  ", .rating = 9}));
  EXPECT_EQ(pending_crash_reports(), 0u);

  const auto chat = nlohmann::json::parse(webhook.requests().at(0).body);
  EXPECT_EQ(chat["text"], "Dozovoza Bug Report: No additional comments provided.");
  // The e-mail is the third and last field here; a rating that was kept would make four.
  const auto fields = chat["blocks"][2]["fields"];
  EXPECT_EQ(fields.size(), 3u);  // the rating of another type is dropped
  EXPECT_EQ(fields[2]["text"], "*Email:*\nNot provided");
  ASSERT_EQ(api.requests().size(), 1u);  // no e-mail: no person lookup
  const auto record = nlohmann::json::parse(api.requests()[0].body);
  EXPECT_EQ(record["fields"][0]["name"], "feedback");
  EXPECT_EQ(record["fields"][0]["value"], "   ");  // the API gets the text as sent
  EXPECT_EQ(api.requests()[0].headers.get("Authorization"), "Bearer token-1");
}

// The API answers 503, so the webhook alone makes the submission succeed, yet the one pending
// report has to survive.
TEST_F(FeedbackSubmissionTest, WebhookSuccessAloneDeliversAndKeepsTheCrashReports) {
  api.on("POST", "/v3/rest/feedback-sources/826/records", FakeReply::json(503, "{}"));
  EXPECT_TRUE(submit({.feedback = "hello", .feedback_type = "Feedback"}));
  EXPECT_EQ(pending_crash_reports(), 1u);
}

TEST_F(FeedbackSubmissionTest, BothFailingGiveBothReasons) {
  webhook.on("POST", "/services/T/B/x", FakeReply::text(404, "no"));
  // Without a token the API route fails before it sends anything, which is why the API server must
  // have seen no request.
  tokens->signed_out = true;
  const auto result = submit({.feedback = "hello", .feedback_type = "Feedback"});
  ASSERT_FALSE(result);
  // The API reason comes first and the webhook reason second, whichever route ends first.
  EXPECT_EQ(result.error().message,
            "Feedback could not be delivered. Quillory: Not authenticated with Quillory; Slack: Slack feedback "
            "submission failed (404 Not Found)");
  EXPECT_EQ(api.requests().size(), 0u);
  EXPECT_EQ(pending_crash_reports(), 1u);
}

TEST_F(FeedbackSubmissionTest, AConfiguredApiAddressGetsTheTokenOverPlainHttpOnlyOnThisComputer) {
  // The webhook has to fail, or its success would make the whole submission succeed and hide the
  // refusal this test looks for.
  webhook.on("POST", "/services/T/B/x", FakeReply::text(500, "no"));
  // Rewrites the whole config file between submissions; the new address takes effect because it is
  // read again for each one.
  const auto configure = [&](const std::string& base) {
    std::ofstream(home.app_data() / kFeedbackConfigFile)
        << nlohmann::json{{"feedback_webhook_url", webhook.url("/services/T/B/x")},
                          {"feedback_api_key", "key-1"},
                          {"feedback_api_base_url", base},
                          {"general_feedback_source_id", "826"},
                          {"call_rating_source_id", "827"}}
               .dump();
  };
  for (const std::string base : {"http://feedback.example.test", "HTTP://10.0.0.7:8080/", "http://127.0.0.1.example.test",
                                 "ftp://127.0.0.1:9"}) {
    configure(base);
    const auto result = submit({.feedback = "hello", .feedback_type = "Feedback"});
    ASSERT_FALSE(result) << base;
    // The message quotes the address exactly as configured, upper case and closing slash included.
    EXPECT_NE(result.error().message.find("Quillory: Refusing the feedback API address " + base + ": "),
              std::string::npos)
        << result.error().message;
  }
  EXPECT_EQ(api.requests().size(), 0u);

  // The loopback fake is this computer.
  configure(api.url("") + "/");
  // The webhook still answers 500, so this success proves that the API route worked, even with a
  // slash at the end of the base address.
  EXPECT_TRUE(submit({.feedback = "hello", .feedback_type = "Feedback"}));
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].headers.get("Authorization"), "Bearer token-1");
}

TEST_F(FeedbackSubmissionTest, CallRatingNeedsOneToFiveStarsBeforeAnythingIsSent) {
  // No rating at all, and the values just outside either end of the range 1 to 5.
  for (auto rating : {std::optional<std::int32_t>(), std::optional<std::int32_t>(0), std::optional<std::int32_t>(6)}) {
    const auto result = submit({.feedback = "x", .feedback_type = "Call Rating", .rating = rating});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Please select a rating from 1 to 5 stars");
  }
  EXPECT_EQ(webhook.requests().size() + api.requests().size(), 0u);

  // Call ratings go to source 827, for which the fixture registers no reply; a rating of 5 is the
  // upper edge that must pass.
  api.on("POST", "/v3/rest/feedback-sources/827/records", FakeReply::json(201, "{}"));
  EXPECT_TRUE(submit({.feedback = "x", .feedback_type = "Call Rating", .rating = 5, .recording_title = "Stand-up"}));
  EXPECT_EQ(api.requests().back().path, "/v3/rest/feedback-sources/827/records");
}

TEST_F(FeedbackSubmissionTest, GatheringReadsTheRowTheTranscriptFileAndTheSettings) {
  auto opened = runtime->block_on(db::open_database_in(*runtime, home.app_data(), {}));
  ASSERT_TRUE(opened) << opened.error().message;
  auto database = std::make_shared<db::Database>(std::move(*opened));
  const auto folder = home.app_data() / "recordings" / "rec-1";
  std::filesystem::create_directories(folder);
  // The accented letter takes two bytes in UTF-8, so the file holds 6 bytes but 5 characters; the
  // expected 5 below shows that characters are counted.
  std::ofstream(folder / "transcript.txt") << "h\u00e9llo";
  db::Recording r;
  r.id = "rec-1";
  r.title = "Sync";
  r.storage_dir = folder.string();
  // The query carries a meeting password, and the expected metadata keeps the address only up to
  // the question mark.
  r.meeting_url = "https://meet.example/x?pwd=1";
  ASSERT_TRUE(runtime->block_on(db::insert_recording(*database, r)));
  auto settings_store = platform::open_app_settings_file(app, "settings.json").value();
  settings_store->set("transcription_backend", " openai ");
  // A text where a boolean belongs: the snapshot must report null rather than the text or a
  // converted value.
  settings_store->set("llm_enabled", "true");
  // The padding and capitals must be gone in the reported backend, which is expected as the
  // trimmed lower-case name.
  settings_store->set("snippet_cleaner_backend", " GROQ ");

  services.database->fill(database);
  // Works like submit, but joins to the metadata itself, so nothing is sent.
  auto gather = [&](std::optional<std::string> id) {
    auto handle = spawn<FeedbackMetadata>(runtime->executor(), collect_feedback_metadata(services, id, std::nullopt));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }, 30s));
    return runtime->block_on(handle.join());
  };
  const auto metadata = gather("rec-1");
  const auto& tree = metadata.tree;
  EXPECT_EQ(metadata.crash_reports, std::vector<std::string>{"crash-1"});
  EXPECT_EQ(tree["recording"]["transcriptFileChars"], 5);
  EXPECT_FALSE(tree["recording"].contains("found"));
  EXPECT_EQ(tree["recording"]["meetingUrl"], "https://meet.example/x");
  // The storage folder lies under the temporary home, so finding the home's path in the tree would
  // mean that a local path leaked into the report.
  EXPECT_EQ(tree["recording"]["storageDir"].get<std::string>().find(home.root().string()), std::string::npos);
  EXPECT_EQ(tree["ai"]["transcription"]["model"], "gpt-4o-transcribe");
  EXPECT_EQ(tree["ai"]["chat"]["backend"], "llama_run");
  // The clean-up's backend and model as its own readers give them.
  EXPECT_EQ(tree["ai"]["snippetCleaner"]["backend"], "groq");
  EXPECT_EQ(tree["ai"]["snippetCleaner"]["model"], "llama-3.3-70b-versatile");
  EXPECT_TRUE(tree["settings"]["snapshot"]["llmEnabled"].is_null());
  EXPECT_EQ(tree["app"]["startupHealth"]["crashReports"][0]["fileName"], "crash-1");
  EXPECT_TRUE(tree["diagnostics"]["snapshot"].is_object());
  EXPECT_FALSE(tree["diagnostics"]["snapshot"].contains("recentLogs"));

  // An unknown id is reported with found set to false, a key that the found row above lacks.
  // Comparing the whole dump also proves that no other key is present.
  EXPECT_EQ(gather("nope").tree["recording"].dump(), R"({"contextSource":"requested","found":false,"id":"nope"})");
}

}  // namespace
}  // namespace ql::feedback
