// Signing in through the login window: PKCE and the authorisation URL, the
// window and its navigation rule, and the callback's completion against the
// fake identity provider (the authorisation redirect it answers is fed to
// the window as the web view would).

#include <gtest/gtest.h>

#include <atomic>

#include "auth/identity_endpoints.hpp"
#include "auth/oauth.hpp"
#include "auth/sign_in_fixture.hpp"

namespace ql::auth::test {
namespace {

using nlohmann::json;

TEST(Pkce, ChallengeOfTheRfcVerifierIsTheRfcValueAndNewValuesHaveTheirLengths) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const auto verifier = random_url_token(kPkceVerifierBytes);
  const auto state = random_url_token(kCsrfStateBytes);
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(state.size(), 22u);
  EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(random_url_token(kCsrfStateBytes), state);
  EXPECT_EQ(base64url_no_padding("\xfb\xff"), "-_8");
}

TEST(AuthorizationUrl, ParametersComeInTheirOrderFormEncoded) {
  EXPECT_EQ(authorization_url("https://auth.example/realms/quillory/protocol/openid-connect/auth", "st/ 1", "ch-_"),
            "https://auth.example/realms/quillory/protocol/openid-connect/auth?response_type=code&client_id=quillory"
            "&state=st%2F+1&code_challenge=ch-_&code_challenge_method=S256&redirect_uri=quillory%3A%2F%2Fcallback"
            "&scope=openid+profile+email+offline_access");
}

TEST(NavigationLog, KeepsSchemeHostAndPathOnly) {
  EXPECT_EQ(navigation_log_text("https://id.example:8443/realms/q/auth?code=secret#frag"),
            "https://id.example/realms/q/auth");
  EXPECT_EQ(navigation_log_text("quillory://callback?code=secret&state=s"), "quillory://callback");
  EXPECT_EQ(navigation_log_text("mailto:ada@example.com"), "mailto://<unknown-host>ada@example.com");
  EXPECT_EQ(navigation_log_text("not a url"), "<unparseable-url>");
  EXPECT_EQ(url_origin("https://id.example:8443/x?y"), "https://id.example:8443");
  EXPECT_EQ(url_origin("/relative"), std::nullopt);
}

class SignInFlowTest : public SignInTest {
 protected:
  Result<std::string> start(E environment = E::Production) {
    return start_auth_flow(sign_in, environment, [this] { ++tray_refreshes; });
  }
  // What the identity provider answers the login window's first load
  // with: the redirect to the callback.
  std::string provider_redirect(const std::string& url, E environment = E::Production) {
    return run([&]() -> Task<std::string> {
      auto response = co_await cloud::oauth_http_client(environment).send(net::HttpRequest{.url = url});
      if (!response) co_return response.error().message;
      co_return std::string(response->headers().get("Location").value_or(""));
    }());
  }
  bool navigate(const std::string& url) {
    auto allowed = shell.navigate("auth", url);
    EXPECT_TRUE(allowed) << allowed.error().message;
    return allowed.value_or(true);
  }
  bool handle(std::string_view url) {
    return handle_auth_navigation(sign_in, url, "https://unused.example", [this] { ++tray_refreshes; });
  }
  void put_pending(std::string state, E environment = E::Production) {
    sign_in.pending->put(AuthState{"verifier-of-the-test", std::move(state), environment});
  }
  // Waits for the background completion to tell the front end.
  void wait_for_outcome() {
    EXPECT_TRUE(pump_until([&] { return events.count("auth-completed") + events.count("auth-error") > 0; }));
  }

  EventRecorder events{RealApp::events};
  std::atomic<int> tray_refreshes{0};
};

TEST_F(SignInFlowTest, TheLoginWindowSignsInEndToEndAndClosesWithoutLoggingTheQuery) {
  ql::test::LogCapture log;
  auto url = start(E::Staging);
  ASSERT_TRUE(url) << url.error().message;
  auto window = shell.window("auth");
  ASSERT_TRUE(window && window->spec);
  EXPECT_FALSE(window->spec->command_bridge);
  EXPECT_EQ(window->spec->external_url, *url);
  EXPECT_EQ(window->spec->title, "Login to Quillory");
  EXPECT_EQ(window->size, (platform::PhysicalSize{500, 700}));
  EXPECT_TRUE(window->spec->resizable);
  EXPECT_TRUE(url->starts_with(openid_auth_url(E::Staging) + "?response_type=code&client_id=quillory&state="));

  // The first load is the provider's page; its answer redirects to the
  // callback, which the window refuses and completes.
  EXPECT_TRUE(navigate(*url));
  const auto callback = provider_redirect(*url, E::Staging);
  ASSERT_TRUE(callback.starts_with("quillory://callback?code=")) << callback;
  EXPECT_FALSE(navigate(callback));
  wait_for_outcome();

  EXPECT_EQ(events.count("auth-completed"), 1u);
  EXPECT_EQ(events.count("auth-error"), 0u);
  EXPECT_EQ(events.payloads_of("auth-completed"), std::vector<json>{nullptr});
  EXPECT_FALSE(shell.has_window("auth"));
  EXPECT_EQ(tray_refreshes, 1);
  EXPECT_FALSE(sign_in.pending->pending());
  // The window the completion closed cancels nothing.
  EXPECT_FALSE(note_login_window_closed(sign_in));
  EXPECT_EQ(events.count("auth-window-closed"), 0u);
  const auto tokens = stored();
  EXPECT_EQ(tokens.environment, "staging");
  EXPECT_TRUE(fake.identity().is_valid_access_token(tokens.access_token));
  EXPECT_TRUE(tokens.refresh_token);
  // The fake grants 300 s.
  EXPECT_EQ(tokens.lifetime_secs, 300);

  EXPECT_EQ(log.lines_with("[Auth] Navigation to: quillory://callback").size(), 1u);
  EXPECT_TRUE(log.contains("[Auth] Authentication successful"));
  EXPECT_TRUE(log.lines_with("code=").empty());
  EXPECT_TRUE(log.lines_with("state=").empty());
}

TEST_F(SignInFlowTest, ClosingTheLoginWindowBeforeTheCallbackEndsTheSignInAndSaysSoOnce) {
  auto url = start();
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_TRUE(navigate(*url));
  EXPECT_TRUE(note_login_window_closed(sign_in));
  EXPECT_FALSE(sign_in.pending->pending());
  EXPECT_EQ(events.payloads_of("auth-window-closed"), std::vector<json>{nullptr});
  EXPECT_FALSE(note_login_window_closed(sign_in));
  EXPECT_EQ(events.count("auth-window-closed"), 1u);
  EXPECT_EQ(events.count("auth-error"), 0u);
  EXPECT_EQ(tray_refreshes, 0);
}

TEST_F(SignInFlowTest, TheWindowLoadsOnlyTheProvidersPagesAndIgnoresACallbackWithoutACode) {
  ASSERT_TRUE(start());
  const auto origin = *url_origin(openid_auth_url(E::Production));
  EXPECT_TRUE(navigate(origin + "/realms/quillory/login-actions/authenticate?session_code=x"));
  EXPECT_TRUE(navigate("about:blank"));
  EXPECT_FALSE(navigate("https://elsewhere.example/phish"));
  EXPECT_FALSE(navigate("app://localhost/index.html"));
  // The user cancelled at the provider: nothing to complete, nothing said.
  EXPECT_FALSE(navigate("quillory://callback?error=access_denied&state=x"));
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(sign_in.pending->pending());
  EXPECT_TRUE(shell.has_window("auth"));
}

TEST_F(SignInFlowTest, ARepeatedCodeExchangesTheLastOne) {
  put_pending("s");
  EXPECT_FALSE(handle("quillory://callback?code=a&code=b&state=s"));
  wait_for_outcome();
  ASSERT_EQ(fake.identity().token_requests().size(), 1u);
  EXPECT_TRUE(fake.identity().token_requests()[0].body.starts_with("grant_type=authorization_code&code=b&"));
  // The fake knows no code "b".
  EXPECT_EQ(events.payloads_of("auth-error"), std::vector<json>{"Token exchange failed"});
  EXPECT_EQ(tray_refreshes, 0);
}

TEST_F(SignInFlowTest, AWrongStateConsumesThePendingSignInAndASecondCallbackFindsNone) {
  put_pending("right");
  EXPECT_FALSE(handle("quillory://callback?code=c&state=wrong"));
  wait_for_outcome();
  EXPECT_FALSE(handle("quillory://callback?code=c&state=right"));
  EXPECT_TRUE(pump_until([&] { return events.count("auth-error") == 2; }));
  EXPECT_EQ(events.payloads_of("auth-error"), (std::vector<json>{"CSRF token mismatch", "No auth state found"}));
  EXPECT_EQ(fake.identity().grants("authorization_code"), 0u);
  EXPECT_FALSE(store->read_token_record());
}

TEST_F(SignInFlowTest, AnAnswerWithoutARefreshTokenOrAFailedExchangeStoresNothing) {
  struct Case {
    ql::test::FakeReply answer;
    const char* error;
  };
  for (const Case& c : {
           Case{ql::test::FakeReply::json(200, R"({"access_token":"a","token_type":"Bearer","expires_in":60})"),
                "No refresh token received"},
           Case{ql::test::FakeReply::json(503, R"({"message":"down"})"), "Token exchange failed"},
           Case{ql::test::FakeReply::json(400, R"({"error":"invalid_grant","error_description":"Code not valid"})"),
                "Token exchange failed"},
       }) {
    fake.server().on("POST", ql::test::FakeIdentityProvider::path("token"), c.answer);
    put_pending("s");
    auto done = run(complete_auth_callback(sign_in, "c", "s"));
    ASSERT_FALSE(done) << c.error;
    EXPECT_EQ(done.error().message, c.error);
    EXPECT_FALSE(sign_in.pending->pending());
    EXPECT_FALSE(store->read_token_record());
  }
}

TEST_F(SignInFlowTest, ASecondStartReplacesThePendingSignInAndFailsOnTheOpenWindow) {
  ASSERT_TRUE(start());
  const auto first = shell.window("auth")->spec->external_url.value();
  auto second = start();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "a window labelled auth already exists");
  // The page still open carries the first state.
  const auto callback = provider_redirect(first);
  EXPECT_FALSE(navigate(callback));
  wait_for_outcome();
  EXPECT_EQ(events.payloads_of("auth-error"), std::vector<json>{"CSRF token mismatch"});
  EXPECT_TRUE(shell.has_window("auth"));
}

TEST_F(SignInFlowTest, TheCodeIsExchangedForTheEnvironmentTheSignInStartedIn) {
  ASSERT_TRUE(start(E::Local));
  const auto url = shell.window("auth")->spec->external_url.value();
  fake.identity().set_expires_in(std::nullopt);
  const auto callback = provider_redirect(url, E::Local);
  auto state = callback.substr(callback.find("state=") + 6);
  auto code = callback.substr(callback.find("code=") + 5, callback.find('&') - callback.find("code=") - 5);
  // Completed by the command's path: no window closed, no event.
  auto done = run(complete_auth_callback(sign_in, code, state));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(shell.has_window("auth"));
  const auto tokens = stored();
  EXPECT_EQ(tokens.environment, "local");
  // No expires_in: an hour.
  EXPECT_EQ(tokens.lifetime_secs, 3600);
  EXPECT_EQ(seconds_until_token_expiry(tokens, runtime->clock().system_now()), 3600);
}

}  // namespace
}  // namespace ql::auth::test
