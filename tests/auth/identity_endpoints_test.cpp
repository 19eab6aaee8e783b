// The identity provider's endpoints of each environment, the token
// requests, and the token exchange against a fake identity provider.

#include <gtest/gtest.h>

#include "auth/identity_endpoints.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/http_clients.hpp"
#include "net/endpoint.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/test_ca.hpp"

namespace ql::auth {
namespace {

using ql::test::FakeReply;
using ql::test::FakeServer;
using E = QuilloryEnvironment;
using Kind = TokenExchangeError::Kind;

constexpr std::string_view kRealm = "/realms/quillory/protocol/openid-connect/";

TEST(IdentityEndpoints, FixedHostsAndTheLocalOverride) {
  cloud::ScopedLocalApiBaseOverride keep;
  ASSERT_TRUE(cloud::set_local_api_base_override(std::nullopt));
  EXPECT_EQ(openid_auth_url(E::Production), "https://auth.quillory.com/realms/quillory/protocol/openid-connect/auth");
  EXPECT_EQ(openid_token_url(E::Staging),
            "https://auth-staging.quillory.com/realms/quillory/protocol/openid-connect/token");
  EXPECT_EQ(openid_userinfo_url(E::Local),
            "https://auth-local.quillory.com/realms/quillory/protocol/openid-connect/userinfo");
  EXPECT_EQ(local_openid_connect_url("token"), std::nullopt);
  EXPECT_EQ(local_auth_url_or_default(std::nullopt),
            "https://auth-local.quillory.com/realms/quillory/protocol/openid-connect/auth");
  EXPECT_EQ(local_auth_url_or_default("https://given.example/auth"), "https://given.example/auth");

  struct Case {
    std::string_view override_text;
    std::string base;
  };
  const Case cases[] = {
      {"https://api-dev.example:8443", "https://auth-dev.example:8443"},
      {"api-dev7.x.y:8443/path", "https://auth-dev7.x.y:8443"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"https://devbox.example/sub", "https://devbox.example/sub"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(cloud::set_local_api_base_override(c.override_text));
    EXPECT_EQ(openid_token_url(E::Local), c.base + std::string(kRealm) + "token") << c.override_text;
    EXPECT_EQ(openid_auth_url(E::Local), c.base + std::string(kRealm) + "auth");
    EXPECT_EQ(local_openid_connect_url("userinfo"), c.base + std::string(kRealm) + "userinfo");
    // Production and staging never follow the override.
    EXPECT_EQ(openid_token_url(E::Production),
              "https://auth.quillory.com/realms/quillory/protocol/openid-connect/token");
    EXPECT_EQ(openid_auth_url(E::Staging), "https://auth-staging.quillory.com/realms/quillory/protocol/openid-connect/auth");
  }
}

TEST(TokenRequests, FormFieldsInOrderWithoutScope) {
  auto code = build_token_request(E::Production, AuthorizationCodeGrant{"c+d/=", "v 1"});
  EXPECT_EQ(code.method, "POST");
  EXPECT_EQ(code.url, "https://auth.quillory.com/realms/quillory/protocol/openid-connect/token");
  EXPECT_EQ(code.headers, (net::Headers{{"Accept", "application/json"},
                                        {"Content-Type", "application/x-www-form-urlencoded"}}));
  EXPECT_EQ(std::get<std::string>(code.body),
            "grant_type=authorization_code&code=c%2Bd%2F%3D&code_verifier=v%201&client_id=quillory&redirect_uri="
            "quillory%3A%2F%2Fcallback");

  auto refresh = build_token_request(E::Staging, RefreshTokenGrant{"r.t-1_~"});
  EXPECT_EQ(refresh.url, "https://auth-staging.quillory.com/realms/quillory/protocol/openid-connect/token");
  EXPECT_EQ(std::get<std::string>(refresh.body), "grant_type=refresh_token&refresh_token=r.t-1_~&client_id=quillory");
}

TEST(TokenRequests, AnswersReadAsTokensOrDescribedFailures) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string expected;  // access token, or the failure's message
  };
  const Case cases[] = {
      {200, R"({"access_token":"A","token_type":"Bearer","expires_in":300,"refresh_token":"R","id_token":"x"})", "A"},
      {200, R"({"access_token":"A","token_type":"Bearer"})", "A"},
      {200, R"({"access_token":"A"})", "Failed to parse server response"},
      {200, R"({"access_token":"A","token_type":"Bearer","expires_in":"300"})", "Failed to parse server response"},
      {200, "not json", "Failed to parse server response"},
      {400, R"({"error":"invalid_grant","error_description":"Token is not active"})",
       "Server returned error response: invalid_grant: Token is not active"},
      {401, R"({"error":"invalid_client","error_uri":"https://idp.example/e"})",
       "Server returned error response: invalid_client (see https://idp.example/e)"},
      {400, "<html>bad</html>", "Other error: unexpected answer from the token endpoint: 400 Bad Request"},
      {302, "", "Other error: unexpected answer from the token endpoint: 302 Found"},
      {503, R"({"error":"temporarily_unavailable"})",
       "Other error: unexpected answer from the token endpoint: 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    auto read = read_token_answer(c.status, c.body);
    EXPECT_EQ(read ? read->access_token : read.error().message(), c.expected) << c.status << " " << c.body;
  }
  auto full = read_token_answer(200, R"({"access_token":"A","token_type":"Bearer","expires_in":300,"refresh_token":"R","scope":"openid"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->expires_in, 300u);
  EXPECT_EQ(full->refresh_token, "R");
  EXPECT_EQ(full->scope, "openid");
  EXPECT_EQ((TokenExchangeError{Kind::Request, "refused"}).message(), "Request failed");
}

class TokenExchangeTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .blocking_threads = 1});
  ql::test::TestCa ca;
  FakeServer idp{{.ca = &ca, .names = {"auth.quillory.com"}}};
  net::ScopedEndpointOverride seam{"auth.quillory.com", idp.port()};
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{ca.cert_pem()}})};
  const std::string token_path = "/realms/quillory/protocol/openid-connect/token";

  std::expected<TokenResponse, TokenExchangeError> exchange(TokenGrant grant) {
    return rt->block_on([&]() -> Task<std::expected<TokenResponse, TokenExchangeError>> {
      co_return co_await exchange_token(cloud::oauth_http_client(E::Production), E::Production, grant);
    });
  }
};

TEST_F(TokenExchangeTest, RefreshGrantReachesTheTokenEndpointAndItsAnswerIsRead) {
  idp.on("POST", token_path,
         FakeReply::json(200, R"({"access_token":"new-A","token_type":"Bearer","expires_in":300,"refresh_token":"new-R"})"));
  auto answer = exchange(RefreshTokenGrant{"old-R"});
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->access_token, "new-A");
  EXPECT_EQ(answer->refresh_token, "new-R");
  auto seen = idp.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.get("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].headers.get("Accept"), "application/json");
  EXPECT_EQ(seen[0].body, "grant_type=refresh_token&refresh_token=old-R&client_id=quillory");
}

TEST_F(TokenExchangeTest, RedirectIsNotFollowedAndErrorsAreDescribed) {
  FakeReply moved = FakeReply::text(307, "");
  moved.headers.add("Location", "https://auth.quillory.com/elsewhere");
  idp.enqueue("POST", token_path, moved);
  auto redirected = exchange(AuthorizationCodeGrant{"code", "verifier"});
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().kind, Kind::Other);
  EXPECT_EQ(idp.requests().size(), 1u);

  idp.enqueue("POST", token_path, FakeReply::json(400, R"({"error":"invalid_grant","error_description":"Code not valid"})"));
  auto refused = exchange(AuthorizationCodeGrant{"code", "verifier"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Server returned error response: invalid_grant: Code not valid");

  // libcurl sends once more when a reused connection drops: both attempts
  // are hung up on.
  idp.on("POST", token_path, FakeReply{.hang_up = true});
  auto dropped = exchange(RefreshTokenGrant{"R"});
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().message(), "Request failed");
  // The transport's text never carries the grant's secrets.
  EXPECT_EQ(dropped.error().detail.find("R&"), std::string::npos);
}

}  // namespace
}  // namespace ql::auth
