// Reason phrases, secret headers, endpoint resolution and URL building.

#include <gtest/gtest.h>

#include "core/secret_names.hpp"

#include "net/endpoint.hpp"
#include "net/headers.hpp"
#include "net/reason_phrase.hpp"

namespace ql::net {
namespace {

TEST(ReasonPhrase, StatusTextUsesTheFixedTable) {
  struct Case {
    std::uint16_t code;
    const char* text;
  };
  // A code outside the table still gives text: 599, 299 and 0 keep their number and take the
  // placeholder instead of a phrase.
  for (auto c : {Case{422, "422 Unprocessable Entity"}, Case{599, "599 <unknown status code>"},
                 Case{404, "404 Not Found"}, Case{500, "500 Internal Server Error"}, Case{308, "308 Permanent Redirect"},
                 Case{401, "401 Unauthorized"}, Case{429, "429 Too Many Requests"}, Case{503, "503 Service Unavailable"},
                 Case{418, "418 I'm a teapot"}, Case{203, "203 Non Authoritative Information"},
                 Case{0, "0 <unknown status code>"}, Case{299, "299 <unknown status code>"},
                 Case{100, "100 Continue"}, Case{511, "511 Network Authentication Required"}})
    EXPECT_EQ(status_text(c.code), c.text) << c.code;
  // canonical_reason tells an unlisted code apart by returning nothing, where status_text would
  // return the placeholder.
  EXPECT_FALSE(canonical_reason(425));
}

TEST(Headers, SensitiveNamesAreRecognisedWithoutRegardToCase) {
  for (auto name : {"Authorization", "authorization", "Proxy-Authorization", "Cookie", "Set-Cookie", "x-api-key",
                    "X-Api-Key", "xi-api-key", "X-Auth-Token", "x-amz-security-token", "Client-Secret", "Password",
                    "X-Signature", "Session-Id", "X-Goog-Credential", "X-Credential", "X-Access", "x-access"})
    EXPECT_TRUE(is_sensitive_header(name)) << name;
  // Every part of the program's one list of secret names marks a header.
  for (auto part : kSecretNameParts) EXPECT_TRUE(is_sensitive_header("X-" + std::string(part) + "-Value")) << part;
  // A match on any part of a name would be too wide: "X-Access" is secret above, yet
  // "Access-Control-Allow-Origin" must stay readable.
  for (auto name : {"Content-Type", "Accept", "Host", "Content-Length", "x-hasura-role", "Upgrade",
                    "Access-Control-Allow-Origin"})
    EXPECT_FALSE(is_sensitive_header(name)) << name;
  // A caller may add names of its own for one call, and these too are compared without regard to
  // case.
  EXPECT_TRUE(is_sensitive_header("x-workspace", {"X-Workspace"}));
}

TEST(Headers, LogFormRedactsSecretValuesAndKeepsOrder) {
  Headers h{{"Content-Type", "application/json"}, {"Authorization", "Bearer s3cr3t"}, {"x-api-key", "k3y"},
            {"X-Access", "grant"}};
  // Names keep the spelling they came with, and a secret value is replaced whole, so not even
  // "Bearer" is left in the log.
  EXPECT_EQ(headers_for_log(h),
            "Content-Type: application/json; Authorization: <redacted>; x-api-key: <redacted>; X-Access: <redacted>");
}

TEST(Headers, SetReplacesTheFirstInPlaceAndDropsLaterCopies) {
  Headers h{{"A", "1"}, {"b", "2"}, {"a", "3"}};
  // "A" and "a" are one name. The first entry takes the value 9 but keeps its place and its
  // spelling "A"; the later "a" goes, and "b" between them is untouched.
  h.set("a", "9");
  EXPECT_EQ(h, (Headers{{"A", "9"}, {"b", "2"}}));
  EXPECT_EQ(h.get("B"), "2");
  h.remove("A");
  EXPECT_EQ(h, (Headers{{"b", "2"}}));
}

TEST(Headers, UrlForLogDropsCredentialsQueryAndFragment) {
  EXPECT_EQ(url_for_log("https://user:pw@api.example.com/v1/x?key=secret#frag"), "https://api.example.com/v1/x");
  EXPECT_EQ(url_for_log("http://127.0.0.1:8765/health"), "http://127.0.0.1:8765/health");
}

TEST(Endpoint, ResolvesDefaultsAndTargets) {
  auto e = resolve_endpoint("wss://api.example.com/v1/listen?model=nova&x=%20");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->host, "api.example.com");
  EXPECT_EQ(e->port, 443);
  EXPECT_TRUE(e->tls);
  EXPECT_EQ(e->target, "/v1/listen?model=nova&x=%20");
  EXPECT_EQ(e->connect_host, "api.example.com");
  // The port is left out of the Host header when it is the scheme's own, here 443 for wss. The
  // plain http case below keeps 8765, which is not the default.
  EXPECT_EQ(e->host_header(), "api.example.com");

  auto plain = resolve_endpoint("http://127.0.0.1:8765");
  ASSERT_TRUE(plain);
  // A URL without a path still needs a request target, so it becomes "/".
  EXPECT_EQ(plain->target, "/");
  EXPECT_EQ(plain->host_header(), "127.0.0.1:8765");

  // In turn: a scheme that is not supported, no scheme at all, an empty host, and port 0.
  for (auto bad : {"ftp://example.com/", "not a url", "http:///path", "https://example.com:0/"})
    EXPECT_EQ(resolve_endpoint(bad).error().kind, NetErrorKind::InvalidRequest) << bad;
}

TEST(Endpoint, OverridePointsAHostAtLoopbackAndIsRestored) {
  // Overrides are looked up by host name through a free function, so one left behind by other code
  // in this process would spoil the checks below.
  ASSERT_FALSE(endpoint_override("api.quillory.test"));
  {
    // The override is set in mixed case and looked up in lower case: host names match without
    // regard to case.
    ScopedEndpointOverride seam("API.Quillory.Test", 4321);
    auto e = resolve_endpoint("https://api.quillory.test/v3/rest/x");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->connect_host, "127.0.0.1");
    EXPECT_EQ(e->connect_port, 4321);
    // The request itself still names the real host.
    EXPECT_EQ(e->host_header(), "api.quillory.test");
    {
      // Overrides for one host nest. When the inner one ends, the outer port 4321 comes back; the
      // entry is not simply cleared.
      ScopedEndpointOverride inner("api.quillory.test", 5555);
      EXPECT_EQ(endpoint_override("api.quillory.test"), 5555);
    }
    EXPECT_EQ(endpoint_override("api.quillory.test"), 4321);
  }
  EXPECT_FALSE(endpoint_override("api.quillory.test"));
}

// A process that calls everything with made-up values keeps to loopback.
TEST(Endpoint, OutsideHostsCanBeRefusedBeforeAnyLookup) {
  // The switch holds for the whole process. All results are gathered first and it is put back
  // before the first ASSERT, because a failing ASSERT leaves the test at once and would keep later
  // tests from resolving outside hosts.
  set_outside_hosts_refused(true);
  auto outside = resolve_endpoint("https://api.example.com/v1");
  ScopedEndpointOverride seam("api.quillory.test", 4321);
  auto overridden = resolve_endpoint("https://api.quillory.test/x");
  auto loopback = resolve_endpoint("ws://127.0.0.1:8765/transcribe");
  auto local_name = resolve_endpoint("http://localhost:11434/api");
  set_outside_hosts_refused(false);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, NetErrorKind::Connect);
  EXPECT_EQ(outside.error().message, "outside hosts are refused in this process: api.example.com");
  EXPECT_TRUE(overridden && loopback && local_name);
  EXPECT_TRUE(resolve_endpoint("https://api.example.com/v1"));
}

// A check that nothing leaves the machine sees every outside attempt at one
// loopback listener; overrides and loopback addresses keep their own ways,
// and the request itself still names the real host.
TEST(Endpoint, OutsideHostsCanAllBeSentToOneLoopbackListener) {
  set_outside_hosts_refused(true);
  // The listener takes precedence over the refusal set just above: with both on, an outside host
  // resolves to port 5555 instead of failing.
  set_outside_hosts_sent_to(5555);
  ScopedEndpointOverride seam("api.quillory.test", 4321);
  auto outside = resolve_endpoint("https://huggingface.co/ggml-base.bin");
  auto overridden = resolve_endpoint("https://api.quillory.test/x");
  auto loopback = resolve_endpoint("http://127.0.0.1:11434/api");
  set_outside_hosts_sent_to(std::nullopt);
  // Resolved after the listener is taken away but before the refusal is lifted. Moving this line
  // past the next one would make the last check meaningless.
  auto after = resolve_endpoint("https://huggingface.co/ggml-base.bin");
  set_outside_hosts_refused(false);
  ASSERT_TRUE(outside && overridden && loopback);
  EXPECT_EQ(outside->connect_host, "127.0.0.1");
  EXPECT_EQ(outside->connect_port, 5555);
  EXPECT_EQ(outside->host_header(), "huggingface.co");
  EXPECT_EQ(overridden->connect_port, 4321);
  EXPECT_EQ(loopback->connect_port, 11434);
  EXPECT_FALSE(after) << "without the listener the refusal holds again";
}

TEST(UrlBuilder, EncodesSegmentsAndQueryValues) {
  // The base's trailing slash does not become a double one. Inside a segment "/" and "?" are data
  // and turn into %2F and %3F. In a query value "&" is encoded, "=" stays, a space becomes %20
  // rather than "+", and "ü" becomes its two UTF-8 bytes, %C3%BC.
  auto url = UrlBuilder("https://api.example.com/v3/rest/")
                 .segment("recordings")
                 .segment("a b/c?d")
                 .query("q", "x&y=z ü")
                 .query("limit", "10")
                 .build();
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "https://api.example.com/v3/rest/recordings/a%20b%2Fc%3Fd?q=x%26y=z%20%C3%BC&limit=10");
  // Unlike segment, path takes a string that already holds slashes and keeps them as separators.
  auto paths = UrlBuilder("http://127.0.0.1:1").path("/v1/graphql").build();
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, "http://127.0.0.1:1/v1/graphql");
  EXPECT_FALSE(UrlBuilder("relative/path").segment("x").build());
  // However many slashes meet at the joint, here two and one, a single one is left.
  EXPECT_EQ(join_url("https://h/base//", "/v3/rest/x"), "https://h/base/v3/rest/x");
}

}  // namespace
}  // namespace ql::net
