// The fake cloud's identity provider as the sign-in will meet it: the
// authorisation redirect, the code grant with its PKCE check, the user's
// claims; and a REST stream with a fault on it. The exchanges go through
// the program's own token request and cloud clients.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "auth/identity_endpoints.hpp"
#include "auth/sign_in_fixture.hpp"
#include "cloud/workspace_requests.hpp"

namespace ql::auth::test {
namespace {

using ql::test::FakeFault;
using ql::test::FakeReply;

std::string challenge_of(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return ql::test::base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

class FakeCloudSignInTest : public SignInTest {
 protected:
  // The authorisation request's answer: its status and Location.
  std::pair<std::uint16_t, std::string> authorize(std::string_view challenge, std::string_view state) {
    return run([&]() -> Task<std::pair<std::uint16_t, std::string>> {
      net::HttpRequest request;
      request.url = fmt::format(
          "{}?response_type=code&client_id=quillory&redirect_uri=quillory%3A%2F%2Fcallback&scope=openid%20email"
          "&state={}&code_challenge={}&code_challenge_method=S256",
          openid_auth_url(E::Production), state, challenge);
      auto response = co_await cloud::oauth_http_client(E::Production).send(std::move(request));
      if (!response) co_return std::pair<std::uint16_t, std::string>{0, response.error().message};
      co_return std::pair<std::uint16_t, std::string>{response->status(),
                                                      std::string(response->headers().get("Location").value_or(""))};
    }());
  }
  std::string code_from(const std::string& location) {
    auto at = location.find("code=");
    auto end = location.find('&', at);
    return location.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
  }
};

TEST_F(FakeCloudSignInTest, TheCodeGrantChecksThePkceVerifierAndTheTokenReadsTheUsersClaims) {
  const std::string verifier = "a-verifier-of-enough-length-0123456789-abcdefghijklmnop";
  auto [status, location] = authorize(challenge_of(verifier), "st-1");
  ASSERT_EQ(status, 302) << location;
  EXPECT_TRUE(location.starts_with("quillory://callback?code=")) << location;
  EXPECT_TRUE(location.ends_with("&state=st-1")) << location;
  const auto code = code_from(location);

  auto wrong = run(exchange_token(cloud::oauth_http_client(E::Production), E::Production,
                                  AuthorizationCodeGrant{code, "another-verifier"}));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "Server returned error response: invalid_grant: PKCE verification failed");
  // The code went with the failed attempt: a code is good once.
  auto [again_status, again] = authorize(challenge_of(verifier), "st-2");
  ASSERT_EQ(again_status, 302);
  auto granted = run(exchange_token(cloud::oauth_http_client(E::Production), E::Production,
                                    AuthorizationCodeGrant{code_from(again), verifier}));
  ASSERT_TRUE(granted) << granted.error().message();
  EXPECT_EQ(granted->token_type, "Bearer");
  EXPECT_TRUE(granted->refresh_token);
  EXPECT_EQ(fake.identity().grants("authorization_code"), 2u);
  EXPECT_EQ(fake.identity().token_requests().back().body,
            "grant_type=authorization_code&code=" + code_from(again) + "&code_verifier=" + verifier +
                "&client_id=quillory&redirect_uri=quillory%3A%2F%2Fcallback");

  auto claims = run([&]() -> Task<std::string> {
    net::HttpRequest request{.url = openid_userinfo_url(E::Production)};
    request.headers.add("Authorization", "Bearer " + granted->access_token);
    auto response = co_await cloud::cloud_http_client(E::Production).send(std::move(request));
    if (!response) co_return response.error().message;
    auto body = co_await response->text();
    co_return body ? *body : body.error().message;
  }());
  auto tree = nlohmann::json::parse(claims);
  EXPECT_EQ(tree["sub"], "user-1");
  EXPECT_EQ(tree["email"], "ada@example.com");
  // The access token names its subject the way the token store reads it.
  EXPECT_EQ(fake.identity().subject_of(granted->access_token), "user-1");
}

TEST_F(FakeCloudSignInTest, ARestStreamArrivesInPiecesAndFaultsComeAndGo) {
  const auto token = fake.identity().issue_tokens().access_token;
  fake.on_rest("GET", "/recorder/events", FakeReply::sse({R"({"n":1})", R"({"n":2})"}, 20ms));
  cloud::WorkspaceRequestContext context{token, "org", E::Production};
  auto fetch = [&]() -> Result<std::string> {
    return run([&]() -> Task<Result<std::string>> {
      net::HttpRequest request{.url = workspace_rest_url(context, "recorder/events")};
      authorize_workspace_request(request, context);
      request.total_timeout = net::Millis(2000);
      auto response = co_await context.http_client().send(std::move(request));
      if (!response) co_return fail(response.error().message);
      if (response->status() != 200) co_return fail(std::to_string(response->status()));
      auto body = co_await response->text();
      if (!body) co_return fail(body.error().message);
      co_return *body;
    }());
  };
  EXPECT_EQ(fetch(), "data: {\"n\":1}\n\ndata: {\"n\":2}\n\n");
  // (A client may send a dropped request once more on a new connection.)
  fake.fault("GET", "/v3/rest/recorder/events", FakeFault::drop(), std::nullopt);
  EXPECT_FALSE(fetch());
  fake.clear_faults();
  fake.fault("GET", "/v3/rest/recorder/events", FakeFault::malformed());
  EXPECT_EQ(fetch(), R"({"unexpected)");
  EXPECT_TRUE(fetch());
  context.access_token = "forged";
  EXPECT_EQ(fetch().error().message, "401");
}

}  // namespace
}  // namespace ql::auth::test
