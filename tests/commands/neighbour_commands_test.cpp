// Commands whose subsystems have not joined the program: what each answers
// while its service is missing, and that a managed service gets the call.

#include <gtest/gtest.h>

#include "app/auth_status.hpp"
#include "commands/neighbour_services.hpp"
#include "support/log_capture.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

// Runs each command with no fake service managed and compares the whole reply, success or failure
// as well as the body. Some commands have a truthful empty answer, such as null, false or an empty
// list; the others must say what is unavailable.
TEST_F(SurfaceTest, WithoutTheirSubsystemsCommandsAnswerWhatIsTrueOrSayWhatIsMissing) {
  struct Case {
    const char* command;
    json payload;
    platform::Reply reply;
  };
  const json rec{{"localRecordingId", "recording_1"}};
  const Case cases[] = {
      {"unload_llm", {}, ok("null")},
      {"get_active_retranscription_ids", {}, ok("[]")},
      {"warm_dictation_cancel", {}, ok("null")},
      {"is_quillory_local_capture_forced", rec, ok(R"({"forced":false,"uploadReleased":false,"desktop":false})")},
      {"take_pending_quillory_bot_sent", {}, ok("null")},
      {"clear_quillory_desktop_capture_request", rec, ok("null")},
      {"set_meeting_capture_coverage", {{"localRecordingId", "r"}, {"covered", true}}, ok("null")},
      {"stop_quillory_cloud_transcript", {{"subscriptionId", "s"}}, ok("null")},
      {"get_token_env", {}, failure("Sign-in is not available yet")},
      {"is_authenticated", {}, ok("false")},
      {"get_notion_config_status", {}, failure("Notion export is not available")},
  };
  for (const auto& c : cases) {
    // An empty payload in the table is JSON null; it is sent as an empty object, the form in which
    // arguments are passed.
    json payload = c.payload.is_null() ? json::object() : c.payload;
    EXPECT_EQ(call(c.command, payload), c.reply) << c.command;
  }
}

// Keeps the coverage and bot-sent calls for the test to compare and hands out one pending request.
// Clearing a desktop request fails every time, which gives the test an error to follow to the
// reply; the remaining methods do nothing.
struct FakeCapture final : CaptureCoordination {
  void set_meeting_capture_coverage(const std::string& id, bool covered) override {
    coverage.emplace_back(id, covered);
  }
  Result<void> clear_desktop_capture_request(const std::string&) override {
    return fail("Desktop capture state is unavailable");
  }
  capture_coordination::LocalCaptureOverride local_capture_forced(const std::string&) override { return {}; }
  void clear_capture_suppression(const std::string&) override {}
  bool is_capture_suppressed(const std::string&) override { return false; }
  void force_local_capture_for(const std::string&) override {}
  Result<std::optional<capture_coordination::NotifyQuilloryBotSentRequest>> take_pending_bot_sent() override {
    // Taking the request also empties it, so a second call finds nothing.
    return std::exchange(pending, std::nullopt);
  }
  Result<void> notify_bot_sent(platform::AppHandle&, const json& request) override {
    notified.push_back(request);
    return {};
  }

  std::optional<capture_coordination::NotifyQuilloryBotSentRequest> pending;
  std::vector<std::pair<std::string, bool>> coverage;
  std::vector<json> notified;
};

// One object stands behind both token interfaces, so it can be managed under each type while the
// test changes and checks a single set of fields.
struct FakeTokens final : app::TokenStore, SignInTokens {
  Result<std::string> stored_tokens_environment() const override { return environment; }
  Result<void> save_access_token_directly(const std::string& token, std::optional<bool> staging,
                                          std::optional<bool> local) override {
    saved.push_back({token, staging, local});
    return {};
  }
  Task<bool> has_valid_access_token() override { co_return valid; }

  struct Saved {
    std::string token;
    std::optional<bool> staging, local;
    // Lets a test compare the whole list of saved calls, including whether each optional flag was
    // given.
    bool operator==(const Saved&) const = default;
  };
  // Holds a result rather than a string, so a test can replace the environment with an error.
  Result<std::string> environment = std::string("production");
  bool valid = true;
  std::vector<Saved> saved;
};

// The fake is made before the surface's own services are wired, so it is
// the one managed.
struct HoldsFakeCapture {
  std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
};
// The order of the bases matters: they are built from left to right, and the callback passed to
// SurfaceTest reads the fake pointer, which must exist by then.
struct FakeCaptureSurfaceTest : HoldsFakeCapture, SurfaceTest {
  FakeCaptureSurfaceTest()
      : SurfaceTest([this](platform::AppHandle& app) { app.state.manage<CaptureCoordination>(capture); }) {}
};

TEST_F(FakeCaptureSurfaceTest, ManagedCaptureCoordinationGetsTheCallsAndItsErrorsPassThrough) {
  capture->pending = capture_coordination::NotifyQuilloryBotSentRequest{"https://meet.google.com/abc-defg-hij",
                                                                         "recording_1"};
  EXPECT_EQ(call("take_pending_quillory_bot_sent"),
            ok(R"({"joinUrl":"https://meet.google.com/abc-defg-hij","localRecordingId":"recording_1"})"));
  // The first call took the request, so this one answers null.
  EXPECT_EQ(call("take_pending_quillory_bot_sent"), ok("null"));

  const json request{{"joinUrl", "https://meet.google.com/x"}, {"localRecordingId", "recording_2"}};
  EXPECT_EQ(call("notify_quillory_bot_sent", json{{"request", request}}), ok("null"));
  // The service gets the inner object, without the "request" wrapper, and gets it once.
  EXPECT_EQ(capture->notified, std::vector<json>{request});
  EXPECT_EQ(call("set_meeting_capture_coverage", json{{"localRecordingId", "recording_2"}, {"covered", true}}),
            ok("null"));
  EXPECT_EQ(capture->coverage, (std::vector<std::pair<std::string, bool>>{{"recording_2", true}}));
  // The fake's error text must reach the caller unchanged.
  EXPECT_EQ(call("clear_quillory_desktop_capture_request", json{{"localRecordingId", "r"}}),
            failure("Desktop capture state is unavailable"));
}

TEST_F(SurfaceTest, AuthStatusCommandReadsTheManagedTokenStore) {
  // No token store is managed yet. The same command answers differently once one is, so it looks
  // the store up on each call and not when it is set up.
  EXPECT_EQ(answer("get_auth_status")["authenticated"], false);
  auto tokens = std::make_shared<FakeTokens>();
  tokens->environment = std::string("staging");
  state.manage<app::TokenStore>(tokens);
  EXPECT_EQ(answer("get_auth_status"), json({{"authenticated", true}, {"environment", "staging"}}));
}

TEST_F(SurfaceTest, TokenCommandsReadTheTokenStore) {
  // Made before the first command, so the log check at the end covers the whole test.
  ql::test::LogCapture log;
  auto tokens = std::make_shared<FakeTokens>();
  // Both registrations point to the same object; the environment set and the tokens saved are
  // therefore seen through either interface.
  state.manage<app::TokenStore>(tokens);
  state.manage<SignInTokens>(tokens);
  // The command answers with a boolean, not the name: true for "staging", false for "local".
  for (auto [environment, staging] : {std::pair{"staging", "true"}, std::pair{"local", "false"}}) {
    tokens->environment = std::string(environment);
    EXPECT_EQ(call("get_token_env"), ok(staging)) << environment;
  }
  tokens->environment = fail("No stored token");
  EXPECT_EQ(call("get_token_env"), failure("No stored token"));

  EXPECT_EQ(call("save_access_token_directly", json{{"accessToken", "tok"}}), ok("null"));
  // Arguments left out arrive as absent, not as false.
  EXPECT_EQ(tokens->saved, (std::vector<FakeTokens::Saved>{{"tok", std::nullopt, std::nullopt}}));

  EXPECT_EQ(call("is_authenticated"), ok("true"));
  auto auth = log.lines_with("[Auth]");
  // Exactly two lines for the whole test, so the token commands called earlier log nothing under
  // this tag. Only the ends are compared because a captured line may have text before the tag.
  ASSERT_EQ(auth.size(), 2u);
  EXPECT_TRUE(auth[0].ends_with("[Auth] Checking if authenticated"));
  EXPECT_TRUE(auth[1].ends_with("[Auth] Valid token found"));
}

}  // namespace
}  // namespace ql::commands::test
