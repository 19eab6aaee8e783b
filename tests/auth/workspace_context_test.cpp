// Resolving a front-end workspace context against the real token store and
// provider, and the text a failed workspace REST reply becomes.

#include "auth/workspace_context.hpp"

#include <gtest/gtest.h>

#include "auth/sign_in_fixture.hpp"

namespace ql::auth::test {
namespace {

using ql::test::FakeReply;
using Op = platform::SimCredentialStore::Op;

// Checks the text made from a failed REST reply with a table of plain calls, then the resolver
// with stored tokens and a fake cloud. Resolving gives one of three outcomes: ready, failed with a
// message, or not authenticated. A ready one goes on to supply the URL, the headers and the client
// of a real request. The order of the resolver's checks is part of what is tested: a blank
// workspace first, then the environment, then the refresh.
TEST(DescribeRestFailure, TheStatusDecidesTheFormAndTheBodyGivesTheMessage) {
  const std::string long_message(300, 'm');
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;
  };
  for (const auto& c : {
           // A 401 ignores its body. In a 403, `["a", 1, "b"]` keeps its strings and reads "a, b",
           // while `[1, 2]` leaves nothing and the bare form is used. A message of blanks counts
           // as none, yet " not here " keeps its spaces.
           Case{401, R"({"message":"token expired"})", "Quillory sign-in has expired"},
           Case{403, R"({"message": ["a", 1, "b"]})", "Permission denied: a, b"},
           Case{403, R"({"message": [1, 2]})", "Permission denied"},
           Case{403, "forbidden", "Permission denied"},
           Case{500, R"({"message": "   "})", "Recording search failed (500 Internal Server Error)"},
           Case{500, R"({"message": {"text": "x"}})", "Recording search failed (500 Internal Server Error)"},
           Case{404, R"({"message": " not here "})", "Recording search failed (404 Not Found):  not here "},
           Case{422, R"({"message":")" + long_message + R"("})",
                "Recording search failed (422 Unprocessable Entity): " + long_message.substr(0, 240)},
           Case{599, R"({"message":"odd"})", "Recording search failed (599 <unknown status code>): odd"},
           Case{502, "<html>bad gateway</html>", "Recording search failed (502 Bad Gateway)"},
       }) {
    EXPECT_EQ(describe_rest_failure(c.status, c.body, "Recording search"), c.text) << c.status << " " << c.body;
  }
  // Cut by scalar values, not bytes.
  std::string accented;
  // Each of these characters takes two bytes in UTF-8, so a cut at 240 scalar values keeps 480
  // bytes; a cut at 240 bytes would keep 120 characters.
  for (int i = 0; i < 250; ++i) accented += "\u00e9";
  EXPECT_EQ(describe_rest_failure(400, R"({"message":")" + accented + R"("})", "X"),
            "X failed (400 Bad Request): " + accented.substr(0, 480));
}

class WorkspaceContextTest : public SignInTest {
 protected:
  WorkspaceContextOutcome resolve(cloud::CloudWorkspaceContext context) {
    return run(resolve_workspace_context(*cloud, context));
  }
};

TEST_F(WorkspaceContextTest, AReadyContextCarriesTheTokenTheTrimmedKeyAndTheEnvironment) {
  auto tokens = store_tokens(3000s, 3600, E::Local);
  // Both flags set select the local environment; the first alone selects staging, as the mismatch
  // test below shows.
  auto outcome = resolve({" 42 ", true, true});
  auto* ready = std::get_if<WorkspaceRequestContext>(&outcome);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->access_token, tokens.access_token);
  EXPECT_EQ(ready->organization_key, "42");
  EXPECT_EQ(ready->environment, E::Local);
  EXPECT_EQ(workspace_rest_url(*ready, "/recorder/x"), "https://api-local.quillory.com/v3/rest/recorder/x");

  // Its REST requests, addressed and authorised by the context, reach the cloud as that user.
  fake.on_rest("GET", "recorder/x", FakeReply::json(200, R"({"ok":true})"));
  // The path has no leading slash here and had one above; both forms give a URL with a single
  // slash at the join.
  net::HttpRequest request{.method = "GET", .url = workspace_rest_url(*ready, "recorder/x")};
  authorize_workspace_request(request, *ready);
  // The closure captures by reference and lives until the full expression ends, so `run` has to
  // finish the task inside it. A transport failure is turned into status 0.
  auto status = run([&]() -> Task<std::uint16_t> {
    auto response = co_await ready->http_client().send(request);
    co_return response ? response->status() : 0;
  }());
  EXPECT_EQ(status, 200);
  EXPECT_EQ(fake.requests_to("/v3/rest/recorder/x").back().headers.get("x-quillory-organization-key"),
            std::optional<std::string_view>("42"));
}

TEST_F(WorkspaceContextTest, ABlankWorkspaceFailsWithoutAskingTheTokenStore) {
  // A token is put in the store so that a lookup would find something; the zero counts below then
  // show that none was made.
  credentials->put("com.quillory.recorder", "auth_tokens", R"({"access_token":"a","expiry":"2030-01-01T00:00:00Z"})");
  // U+3000 is the ideographic space, so blank covers Unicode white space and not just ASCII.
  for (const char* blank : {"", "  \t\u3000"}) {
    EXPECT_EQ(resolve({blank, std::nullopt, std::nullopt}),
              WorkspaceContextOutcome(WorkspaceContextFailed{"A Quillory workspace is required"}));
  }
  EXPECT_EQ(credentials->calls(Op::Open) + credentials->calls(Op::Read), 0u);
}

TEST_F(WorkspaceContextTest, TokensOfAnotherEnvironmentFailBeforeAnyRefresh) {
  // These tokens ran out ten seconds ago and would need a refresh, which makes the zero count
  // below meaningful.
  store_tokens(-10s, 3600, E::Production);
  EXPECT_EQ(resolve({"w", true, std::nullopt}),
            WorkspaceContextOutcome(WorkspaceContextFailed{
                "Authentication error: You are logged into production but trying to access staging. Please logout "
                "and login again."}));
  EXPECT_EQ(refresh_grants(), 0u);
}

TEST_F(WorkspaceContextTest, NoUsableSignInIsNotAuthenticatedAndOnlyAFailedRefreshIsLogged) {
  ql::test::LogCapture log;
  EXPECT_EQ(resolve({"w", std::nullopt, std::nullopt}), WorkspaceContextOutcome(WorkspaceNotAuthenticated{}));
  EXPECT_FALSE(log.contains("[Workspace] Authentication unavailable"));

  store_tokens(-10s);
  fake.identity().revoke_refresh_tokens();
  EXPECT_EQ(resolve({"w", std::nullopt, std::nullopt}), WorkspaceContextOutcome(WorkspaceNotAuthenticated{}));
  // The capture spans both halves of the test, so the count also confirms that the signed-out call
  // added no line.
  EXPECT_EQ(log.lines_with("[Workspace] Authentication unavailable").size(), 1u);
  // This is the OAuth error code for a refresh token the provider rejects; it is kept out of the
  // log.
  EXPECT_FALSE(log.contains("invalid_grant"));
}

}  // namespace
}  // namespace ql::auth::test
