// Workspace REST addresses, their authorisation headers, id lists as
// GraphQL variables, and the user's text for GraphQL errors.

#include <gtest/gtest.h>

#include "cloud/endpoints.hpp"
#include "cloud/workspace_requests.hpp"

namespace ql::cloud {
namespace {

using E = QuilloryEnvironment;

// Fills the context with valid defaults, so a test names only the token or key it is about.
WorkspaceRequestContext context(E environment, std::string token = "tok", std::string key = "org_1") {
  return WorkspaceRequestContext{std::move(token), std::move(key), environment};
}

TEST(WorkspaceRequests, RestAddressHasOneSlashOnEachSideOfTheRestRoot) {
  // Declared ahead of both calls that change the local override, so that its scope covers them.
  cloud::ScopedLocalApiBaseOverride keep;
  ASSERT_TRUE(cloud::set_local_api_base_override(std::nullopt));
  EXPECT_EQ(workspace_rest_url(context(E::Production), "folders/12/items"),
            "https://api.quillory.com/v3/rest/folders/12/items");
  // Leading slashes of the path are dropped, so "//sharing" and a path without any slash give the
  // same form of address.
  EXPECT_EQ(workspace_rest_url(E::Staging, "//sharing/resources/folder/7/capabilities"),
            "https://api-staging.quillory.com/v3/rest/sharing/resources/folder/7/capabilities");
  cloud::CloudHosts hosts;
  // Slashes at the end of the host are dropped as well; otherwise they would double up before
  // "v3".
  hosts.api_production = "api.quillory.com//";
  cloud::ScopedCloudHosts slashes(hosts);
  EXPECT_EQ(workspace_rest_url(E::Production, "//folders/1/items/2"),
            "https://api.quillory.com/v3/rest/folders/1/items/2");
  // A local base may have its own scheme, port and path; the REST root goes after "/dev" and
  // doesn't replace it.
  ASSERT_TRUE(cloud::set_local_api_base_override("http://127.0.0.1:4000/dev"));
  EXPECT_EQ(workspace_rest_url(E::Local, "/recorder/summary-templates"),
            "http://127.0.0.1:4000/dev/v3/rest/recorder/summary-templates");
}

// The two headers are added to those the request already has, so Content-Type survives.
TEST(WorkspaceRequests, AuthorisationHeadersAndTheirSecrecy) {
  net::HttpRequest request{.method = "PUT", .url = "https://api.quillory.com/v3/rest/x"};
  request.headers.add("Content-Type", "application/json");
  authorize_workspace_request(request, context(E::Production, "secret-token", "org_9"));
  EXPECT_EQ(request.headers, (net::Headers{{"Content-Type", "application/json"},
                                           {"Authorization", "Bearer secret-token"},
                                           {"x-quillory-organization-key", "org_9"}}));
  // Anything that logs these headers has to go through headers_for_log, which keeps the token out
  // of the text.
  EXPECT_EQ(net::headers_for_log(request.headers).find("secret-token"), std::string::npos);
}

TEST(WorkspaceRequests, HeaderValueWithAControlCharacterFailsWhenSent) {
  Runtime rt(RuntimeOptions{.workers = 1, .blocking_threads = 1});
  net::HttpRequest request{.method = "GET", .url = "https://api.quillory.com/v3/rest/x"};
  // A line break in the token would start a header of its own on the wire. Adding it raises no
  // error here; the refusal comes from send.
  authorize_workspace_request(request, context(E::Production, "tok\r\nX-Evil: 1"));
  net::HttpClient client;
  // The coroutine uses the closure and, through it, the request and client by reference. All of
  // them outlive it, because block_on finishes within this statement.
  auto sent = rt.block_on([&]() -> Task<net::NetResult<std::uint16_t>> {
    auto res = co_await client.send(request);
    if (!res) co_return std::unexpected(res.error());
    co_return res->status();
  });
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, net::NetErrorKind::InvalidRequest);
  // The message may name the problem but not quote the value, which is a credential.
  EXPECT_EQ(sent.error().message.find("tok"), std::string::npos) << sent.error().message;
}

TEST(WorkspaceRequests, GraphQlErrorsReadAsOneTextWithoutTheDetail) {
  const std::string local =
      "Local auth failed: Hasura could not authenticate via webhook. Start this qlapp worktree's auth-api target "
      "(`pnpm auth-api:dev`) with its generated local-stack environment, and ensure the worktree's Keycloak, Hasura, "
      "and Postgres services are running.";
  const std::string retry = "Quillory request failed. Please try again.";
  // The raw string needs the delimiter j, because the text itself contains a closing parenthesis
  // followed by a quote.
  const std::string webhook = R"j([{"message":"x: webhook authentication request failed (401)"}])j";
  struct Case {
    std::string detail;
    E environment;
    std::string expected;
  };
  // The webhook phrase picks the authentication text, which then depends on the environment. The
  // match is case-sensitive, so the capitalised phrase falls back to the retry text, as do other
  // errors and an empty detail. The detail itself doesn't appear in the result.
  const Case cases[] = {
      {webhook, E::Production,
       "Authentication failed for the selected production environment. Use a token issued by that environment "
       "(staging/prod) or switch environments and log in again."},
      {webhook, E::Staging,
       "Authentication failed for the selected staging environment. Use a token issued by that environment "
       "(staging/prod) or switch environments and log in again."},
      {webhook, E::Local, local},
      {R"([{"message":"Webhook Authentication Request Failed"}])", E::Production, retry},
      {R"([{"message":"field 'folder' not found"}])", E::Local, retry},
      {"", E::Staging, retry},
  };
  for (const auto& c : cases) EXPECT_EQ(graphql_error_message(c.detail, c.environment), c.expected) << c.detail;
}

TEST(WorkspaceRequests, ContextSendsThroughItsEnvironmentsSharedClient) {
  // Equal addresses show that both lead to the very same options object, not just to equal
  // settings. Staging and production share one client.
  EXPECT_EQ(&context(E::Staging).http_client().options(), &cloud::shared_http_client(E::Production).options());
  EXPECT_EQ(&context(E::Local).http_client().options(), &cloud::shared_http_client(E::Local).options());
}

// As a number "007" would lose its zeros, so ids stay strings in their given order, and an empty
// list is written as [] and not null.
TEST(WorkspaceRequests, IdsTravelAsStrings) {
  EXPECT_EQ(ids_to_json_array({}).dump(), "[]");
  EXPECT_EQ(ids_to_json_array({"12", "007", "3"}).dump(), R"(["12","007","3"])");
}

}  // namespace
}  // namespace ql::cloud
