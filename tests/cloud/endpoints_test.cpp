// The addresses of each environment and how the local ones follow the local
// API base override.

#include <gtest/gtest.h>

#include "cloud/endpoints.hpp"

namespace ql::cloud {
namespace {

using E = QuilloryEnvironment;

// Follows a local API base from the text a user gives to the addresses built from it. The text is
// normalized or refused, stored as an override for the whole program, and then turned into a base
// for each service; the environment functions read that base on every call. Production and staging
// must not move with it, and their host names come from a separate configuration that can be
// swapped for a scope. This helper flattens the three results of normalizing (refused, none, a
// value) into one text, so a table row needs a single expected string.
std::string outcome(const Result<std::optional<std::string>>& r) {
  if (!r) return "refused: " + r.error().message;
  return r->value_or("(none)");
}

TEST(LocalApiBase, OverrideIsTrimmedGivenASchemeAndRefusedOutsideHttpsOrLoopbackHttp) {
  const std::string plain_http =
      "refused: The local API base may use plain http only for this computer (localhost, 127.0.0.1 or ::1); use "
      "https for any other host";
  struct Case {
    std::optional<std::string_view> input;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "(none)"},
      {"", "(none)"},
      {" \t ", "(none)"},
      {" / ", "(none)"},
      {"  api-dev.x.y:8443//  ", "https://api-dev.x.y:8443"},
      {"api-dev7.x.y:8443/path", "https://api-dev7.x.y:8443/path"},
      {"https://api-dev.example:8443/", "https://api-dev.example:8443"},
      {"HTTPS://Api-Dev.example", "https://Api-Dev.example"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"http://127.1.2.3:9000/x/", "http://127.1.2.3:9000/x"},
      {"HTTP://localhost:3000/", "http://localhost:3000"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      // Not a URL at all, but https: used unchanged as every service's base.
      {"https://exa mple", "https://exa mple"},
      {"http://api-dev.example.com:8080", plain_http},
      {"http://192.168.1.20:8080", plain_http},
      // A name that merely begins like the address is another computer.
      {"http://127.0.0.1.example.test", plain_http},
      {"http://127.0.0.1.nip.io:8080/", plain_http},
      {"http://exa mple", plain_http},
      {"ws://127.0.0.1:8080", "refused: The local API base must be an http or https address, not \"ws\""},
      {"ftp://files.example", "refused: The local API base must be an http or https address, not \"ftp\""},
      {"javascript://x", "refused: The local API base must be an http or https address, not \"javascript\""},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(normalize_local_api_base(c.input)), c.expected) << c.input.value_or("-");
}

TEST(LocalApiBase, RefusedValueLeavesTheOverrideAsItWas) {
  // The override is shared by the whole program, so the tests that set it declare this guard first
  // to keep their value from reaching others.
  ScopedLocalApiBaseOverride keep;
  ASSERT_TRUE(set_local_api_base_override("https://api-dev.example"));
  // Plain http to another host is refused, and the next line checks that the earlier value
  // survived: validation must come before storing.
  EXPECT_FALSE(set_local_api_base_override("http://api-dev.example"));
  EXPECT_EQ(local_api_base_override(), "https://api-dev.example");
  // Passing nothing clears the override and counts as success, not as a refusal.
  ASSERT_TRUE(set_local_api_base_override(std::nullopt));
  EXPECT_EQ(local_api_base_override(), std::nullopt);
}

TEST(LocalApiBase, ServiceBasesAreDerivedFromTheOverride) {
  struct Case {
    std::optional<std::string_view> override_text;
    std::string_view service;
    // Without an override there is no base, and the caller falls back on the configured local
    // host.
    std::optional<std::string> expected;
  };
  // The part of the first label before its first "-" is replaced by the service name:
  // "staging-a-b" gives "api-a-b". A derived base keeps scheme, host and port but loses path,
  // query, fragment and user details; port 443 is dropped as the https default, while 80 stays. A
  // loopback host, a first label without "-" or a text that is no URL is used as it stands, path
  // included. The "-" in "devbox.example-x.com" is in the second label and does not count.
  const Case cases[] = {
      {std::nullopt, "api", std::nullopt},
      {"api-dev7.x.y:8443/path", "auth", "https://auth-dev7.x.y:8443"},
      {"api-dev7.x.y:8443/path?q=1#f", "api", "https://api-dev7.x.y:8443"},
      {"https://api-dev.example:443/v", "auth", "https://auth-dev.example"},
      {"https://api-dev.example:80", "auth", "https://auth-dev.example:80"},
      {"http://127.0.0.1:9000", "auth", "http://127.0.0.1:9000"},
      {"http://127.0.0.1:9000/base", "api", "http://127.0.0.1:9000/base"},
      {"http://localhost:8080", "auth", "http://localhost:8080"},
      {"https://staging-a-b.example", "api", "https://api-a-b.example"},
      // A host of one label that holds a "-": the derived host has no dot.
      {"https://dev-box:8443", "auth", "https://auth-box:8443"},
      {"https://devbox.example-x.com", "auth", "https://devbox.example-x.com"},
      {"https://exa mple-x", "auth", "https://exa mple-x"},
      {"https://user:pw@api-dev.example:8443", "auth", "https://auth-dev.example:8443"},
  };
  for (const auto& c : cases) {
    ScopedLocalApiBaseOverride keep;
    // The row's text goes through normalizing first, which is where the rows without a scheme get
    // their https.
    ASSERT_TRUE(set_local_api_base_override(c.override_text));
    EXPECT_EQ(local_service_base(c.service), c.expected) << c.override_text.value_or("-") << " " << c.service;
  }
}

TEST(CloudEndpoints, EachEnvironmentsAddresses) {
  ScopedLocalApiBaseOverride keep;
  ASSERT_TRUE(set_local_api_base_override(std::nullopt));
  struct Case {
    E environment;
    std::string api, ws, hasura, custom, identity;
  };
  // Local has no separate custom GraphQL host: its custom address equals the Hasura one, unlike in
  // the other two environments.
  const Case cases[] = {
      {E::Production, "https://api.quillory.com", "wss://api.quillory.com", "https://api.quillory.com/v1/graphql",
       "https://graphql.quillory.com/graphql", "https://auth.quillory.com"},
      {E::Staging, "https://api-staging.quillory.com", "wss://api-staging.quillory.com",
       "https://api-staging.quillory.com/v1/graphql", "https://graphql-staging.quillory.com/graphql",
       "https://auth-staging.quillory.com"},
      {E::Local, "https://api-local.quillory.com", "wss://api-local.quillory.com",
       "https://api-local.quillory.com/v1/graphql", "https://api-local.quillory.com/v1/graphql",
       "https://auth-local.quillory.com"},
  };
  // Run again after each change of the override, which also shows that no address is remembered
  // from an earlier call.
  auto check = [](const Case& c) {
    const auto name = environment_name(c.environment);
    EXPECT_EQ(api_base_url(c.environment), c.api) << name;
    EXPECT_EQ(ws_base_url(c.environment), c.ws) << name;
    EXPECT_EQ(hasura_graphql_url(c.environment), c.hasura) << name;
    EXPECT_EQ(custom_graphql_url(c.environment), c.custom) << name;
    EXPECT_EQ(identity_provider_base(c.environment), c.identity) << name;
  };
  for (const auto& c : cases) check(c);
  // Empty although the local environment has a default address above, so this function tells
  // whether an override is in force.
  EXPECT_EQ(local_hasura_graphql_url(), std::nullopt);

  // An override moves only the local addresses.
  ASSERT_TRUE(set_local_api_base_override("https://api-dev.example:8443/ignored"));
  check(cases[0]);
  check(cases[1]);
  // The path "/ignored" is gone because "api-dev" has a "-" and the base is derived, and the
  // identity address moves to "auth-dev" on the same port.
  check({E::Local, "https://api-dev.example:8443", "wss://api-dev.example:8443",
         "https://api-dev.example:8443/v1/graphql", "https://api-dev.example:8443/v1/graphql",
         "https://auth-dev.example:8443"});
  EXPECT_EQ(local_hasura_graphql_url(), "https://api-dev.example:8443/v1/graphql");

  ASSERT_TRUE(set_local_api_base_override("http://localhost:8080"));
  // The socket scheme follows the base, http to ws and https to wss. On loopback, API and identity
  // share one address, since there is no label to swap.
  check({E::Local, "http://localhost:8080", "ws://localhost:8080", "http://localhost:8080/v1/graphql",
         "http://localhost:8080/v1/graphql", "http://localhost:8080"});
  ASSERT_TRUE(set_local_api_base_override("https://host:8080"));
  EXPECT_EQ(ws_base_url(E::Local), "wss://host:8080");
  ASSERT_TRUE(set_local_api_base_override("https://dev-box:9443/p"));
  // Even the API address is derived: "dev-box" becomes "api-box", so the host that was typed is
  // not the one called.
  EXPECT_EQ(api_base_url(E::Local), "https://api-box:9443");
}

TEST(CloudEndpoints, HostsAreConfiguration) {
  CloudHosts hosts;
  // Bare host names: the scheme and the "/graphql" path are added by the address functions, so
  // neither belongs in the configuration.
  hosts.api_production = "api.example.test";
  hosts.custom_graphql_staging = "gql-staging.example.test";
  {
    ScopedCloudHosts scoped(hosts);
    EXPECT_EQ(api_base_url(E::Production), "https://api.example.test");
    EXPECT_EQ(ws_base_url(E::Production), "wss://api.example.test");
    EXPECT_EQ(custom_graphql_url(E::Staging), "https://gql-staging.example.test/graphql");
  }
  // The guard's scope has ended, and the default host must be back for the tests that follow.
  EXPECT_EQ(api_base_url(E::Production), "https://api.quillory.com");
}

}  // namespace
}  // namespace ql::cloud
