// The process-wide cloud HTTP clients: their settings, one build shared by
// every caller, one pool for production and staging, redirects, TLS trust.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "cloud/endpoints.hpp"
#include "cloud/http_clients.hpp"
#include "net/endpoint.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/test_ca.hpp"

namespace ql::cloud {
namespace {

using ql::test::FakeReply;
using ql::test::FakeServer;
using E = QuilloryEnvironment;
using namespace std::chrono_literals;

// Two handles of one client share its options object (and its pool).
bool same_client(const net::HttpClient& a, const net::HttpClient& b) { return &a.options() == &b.options(); }

// Holds the status and the body after the response itself is gone, so tests can check them outside
// the coroutine.
struct Answer {
  std::uint16_t status = 0;
  std::string body;
};

class CloudClientsTest : public ::testing::Test {
 protected:
  // The client calls are coroutines and need a runtime to run on; the tests that only compare
  // handles or options do without this fixture.
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .blocking_threads = 1});

  net::NetResult<Answer> get(net::HttpClient client, std::string url) {
    // The lambda captures the client and the address by reference. That holds because block_on
    // returns only when the coroutine has ended, while the parameters of get() are still alive.
    return rt->block_on([&]() -> Task<net::NetResult<Answer>> {
      // A failed send and a failed read of the body come back through the same error type, so a
      // caller checks one result.
      auto res = co_await client.send({.method = "GET", .url = url});
      if (!res) co_return std::unexpected(res.error());
      auto body = co_await res->text();
      if (!body) co_return std::unexpected(body.error());
      co_return Answer{res->status(), std::move(*body)};
    });
  }
};

TEST(CloudClientOptions, KeepAlivePoolAndRedirectSettings) {
  const auto cloud = cloud_client_options();
  EXPECT_EQ(cloud.tcp_keepalive_idle, 60s);
  EXPECT_EQ(cloud.pool_idle_limit, 90s);
  EXPECT_EQ(cloud.redirects.max_redirects, 10u);
  // Connect and idle-read limits stay the HTTP client's defaults.
  EXPECT_EQ(cloud.timeouts.connect, net::HttpTimeouts{}.connect);
  // Compared with a default-built object and not with numbers, so the test follows the client's
  // defaults if they change.
  EXPECT_EQ(cloud.timeouts.idle_read, net::HttpTimeouts{}.idle_read);

  // "PEM" is no certificate, which does not matter here: only options are built, and the test
  // checks that the text is carried over unchanged.
  const auto oauth = oauth_client_options(net::TlsTrust{{"PEM"}});
  // Zero redirects means that a 3xx answer is handed back to the caller, as the redirect test
  // below shows with a server.
  EXPECT_EQ(oauth.redirects.max_redirects, 0u);
  EXPECT_EQ(oauth.tcp_keepalive_idle, 60s);
  EXPECT_EQ(oauth.pool_idle_limit, 90s);
  EXPECT_EQ(oauth.trust.extra_ca_pem, std::vector<std::string>{"PEM"});

  // The provider client bounds the wait for a connection and for the next
  // byte, never a call as a whole (a long upload or answer keeps moving).
  const auto provider = provider_client_options(net::TlsTrust{{"PEM"}});
  EXPECT_EQ(provider.timeouts.connect, 15s);
  EXPECT_EQ(provider.timeouts.idle_read, 120s);
  EXPECT_FALSE(provider.timeouts.total);
  EXPECT_EQ(provider.timeouts.whole_response.count(), 0);
  EXPECT_EQ(provider.tcp_keepalive_idle, 60s);
  EXPECT_EQ(provider.pool_idle_limit, 90s);
  EXPECT_EQ(provider.trust.extra_ca_pem, std::vector<std::string>{"PEM"});
  CloudHttpClients clients;
  // The checks above cover the options function alone. This one shows that the set really builds
  // its provider client from those options.
  EXPECT_EQ(clients.provider().options().timeouts.idle_read, 120s);
}

TEST(CloudClientSet, ConcurrentFirstUsesBuildOneClient) {
  // Atomic because the builder may run on either thread. It is declared before the sets that use
  // it, since the builder holds a reference to it.
  std::atomic<int> builds{0};
  auto counting = [&](const net::HttpClientOptions& options) {
    ++builds;
    return net::HttpClient(options);
  };
  // A race may not show in a single attempt, so the start is repeated.
  for (int round = 0; round < 20; ++round) {
    builds = 0;
    // A fresh set each round, because a set keeps the client it has built and would not build
    // again.
    CloudHttpClients clients({}, counting);
    // Both threads must arrive before either goes on, so their first calls fall as close together
    // as possible.
    std::latch start(2);
    std::optional<net::HttpClient> first, second;
    std::jthread a([&] {
      start.arrive_and_wait();
      first = clients.shared(E::Production);
    });
    std::jthread b([&] {
      start.arrive_and_wait();
      second = clients.shared(E::Staging);
    });
    // Joining makes the writes to `first` and `second` visible here; reading them earlier would be
    // a data race.
    a.join();
    b.join();
    EXPECT_EQ(builds.load(), 1);
    EXPECT_TRUE(same_client(*first, *second));
  }
}

TEST(CloudClientSet, WhichTrafficSharesWhichClient) {
  std::atomic<int> builds{0};
  // The builder counts and then builds a real client, so sharing is checked both by the count and
  // by comparing handles.
  CloudHttpClients clients({}, [&](const net::HttpClientOptions& options) {
    ++builds;
    return net::HttpClient(options);
  });
  auto production = clients.shared(E::Production);
  auto staging = clients.shared(E::Staging);
  auto local = clients.shared(E::Local);
  EXPECT_TRUE(same_client(production, staging));
  EXPECT_FALSE(same_client(production, local));
  EXPECT_FALSE(same_client(clients.provider(), production));
  EXPECT_FALSE(same_client(clients.provider(), local));
  EXPECT_TRUE(same_client(clients.oauth(E::Production), clients.oauth(E::Staging)));
  EXPECT_FALSE(same_client(clients.oauth(E::Production), clients.oauth(E::Local)));
  EXPECT_FALSE(same_client(clients.oauth(E::Local), local));
  EXPECT_EQ(clients.oauth(E::Local).options().redirects.max_redirects, 0u);
  EXPECT_EQ(local.options().redirects.max_redirects, 10u);
  // Five clients in all: production with staging, local, the provider, OAuth for production with
  // staging, and OAuth for local. The repeated calls above built nothing more.
  EXPECT_EQ(builds.load(), 5);

  // Dropping every handle and asking again gives the same client.
  const net::HttpClientOptions* before = &clients.provider().options();
  // The pointer was taken through a handle that is already gone. The set keeps the client itself,
  // so the address still matches and the build count stays at five.
  EXPECT_EQ(&clients.provider().options(), before);
  EXPECT_EQ(builds.load(), 5);
}

TEST(CloudClientSet, ProcessWideAccessorsShareTheSetInUse) {
  auto production = shared_http_client(E::Production);
  EXPECT_TRUE(same_client(production, shared_http_client(E::Staging)));
  // The two accessor names lead to the same client, so requests made through either share one
  // pool.
  EXPECT_TRUE(same_client(production, cloud_http_client(E::Production)));
  EXPECT_FALSE(same_client(production, shared_http_client(E::Local)));
  EXPECT_TRUE(same_client(provider_http_client(), provider_http_client()));
  {
    // Inside this block the accessors use another set. The handle in `production` stays usable for
    // comparing, and after the block the first set answers again with the very same client.
    ScopedCloudHttpClients scoped(std::make_shared<CloudHttpClients>());
    EXPECT_FALSE(same_client(production, shared_http_client(E::Production)));
  }
  EXPECT_TRUE(same_client(production, shared_http_client(E::Production)));
}

TEST(CloudClientSet, FailedBuildSaysWhichClient) {
  // The return type is written out because a body that only throws would be deduced to return
  // void, which does not fit a builder.
  CloudHttpClients clients({}, [](const net::HttpClientOptions&) -> net::HttpClient {
    throw std::runtime_error("no TLS backend");
  });
  try {
    (void)clients.shared(E::Production);
    // Reached only when the call does not throw; without it the test would pass silently in that
    // case.
    ADD_FAILURE() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to build HTTP client: no TLS backend");
  }
  try {
    (void)clients.oauth(E::Local);
    ADD_FAILURE() << "expected a failure";
  } catch (const std::runtime_error& e) {
    // The builder's own text is kept and only the front differs, so a message tells which kind of
    // client could not be built.
    EXPECT_STREQ(e.what(), "Failed to build OAuth HTTP client: no TLS backend");
  }
}

TEST_F(CloudClientsTest, ProductionAndStagingReuseOnePooledConnection) {
  ql::test::TestCa ca;
  // The certificate names both hosts, so one server can answer for either of them.
  FakeServer fake({.ca = &ca, .names = {"api.quillory.com", "api-staging.quillory.com"}});
  fake.on("GET", "/v3/rest/ping", FakeReply::json(200, R"({"ok":true})"));
  // The set must trust the test's own CA, or the handshake would fail before the first request.
  ScopedCloudHttpClients clients(std::make_shared<CloudHttpClients>(net::TlsTrust{{ca.cert_pem()}}));
  // Sends connections for the production host to the fake's port while the address in the request
  // stays the real one, so the certificate is still checked against that name.
  net::ScopedEndpointOverride production("api.quillory.com", fake.port());

  for (int i = 0; i < 2; ++i) {
    auto answer = get(shared_http_client(E::Production), api_base_url(E::Production) + "/v3/rest/ping");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
  }
  EXPECT_EQ(fake.requests().size(), 2u);
  // get() reads each body to its end, which frees the connection for the next call. Two requests
  // over one connection show that the pool was used.
  EXPECT_EQ(fake.connections(), 1u);
}

TEST_F(CloudClientsTest, OAuthClientHandsBackRedirectsTheCloudClientFollowsThem) {
  FakeServer fake;
  FakeReply moved = FakeReply::text(302, "");
  moved.headers.add("Location", "/new");
  fake.on("GET", "/old", moved);
  fake.on("GET", "/new", FakeReply::text(200, "arrived"));
  CloudHttpClients clients;

  auto oauth = get(clients.oauth(E::Production), fake.url("/old"));
  ASSERT_TRUE(oauth) << oauth.error().message;
  EXPECT_EQ(oauth->status, 302);
  // One request means that the client did not follow the redirect behind the caller's back; the
  // 302 itself is the answer.
  EXPECT_EQ(fake.requests().size(), 1u);

  auto cloud = get(clients.shared(E::Production), fake.url("/old"));
  ASSERT_TRUE(cloud) << cloud.error().message;
  EXPECT_EQ(cloud->status, 200);
  EXPECT_EQ(cloud->body, "arrived");
  // One request from the OAuth client and two from the cloud client, which asks for /old and then
  // for /new.
  EXPECT_EQ(fake.requests().size(), 3u);
}

TEST_F(CloudClientsTest, LocalClientStillVerifiesCertificates) {
  ql::test::TestCa ca;
  FakeServer fake({.ca = &ca, .names = {"api-local.quillory.com"}});
  fake.on("GET", "/v3/rest/ping", FakeReply::text(200, "ok"));
  net::ScopedEndpointOverride local("api-local.quillory.com", fake.port());
  ScopedLocalApiBaseOverride keep;
  // Clears any override so that the local address is the built-in host name, which is the one the
  // certificate and the endpoint override are made for.
  ASSERT_TRUE(set_local_api_base_override(std::nullopt));

  // Built without extra trust, so it does not know the test CA and must refuse the certificate,
  // even for the local environment.
  CloudHttpClients untrusting;
  auto refused = get(untrusting.shared(E::Local), api_base_url(E::Local) + "/v3/rest/ping");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, net::NetErrorKind::Tls) << refused.error().message;
  // The refusal comes during the handshake, so no HTTP request, and nothing a request would carry,
  // reached the server.
  EXPECT_TRUE(fake.requests().empty());

  // The address and the server are the same as before and only the trusted CA differs, so trust
  // alone explains the different outcome.
  CloudHttpClients trusting(net::TlsTrust{{ca.cert_pem()}});
  auto answered = get(trusting.shared(E::Local), api_base_url(E::Local) + "/v3/rest/ping");
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(answered->body, "ok");
}

TEST_F(CloudClientsTest, PlainHttpReachesALoopbackLocalStack) {
  // Built without a CA, unlike the servers in the TLS tests, so it speaks plain http.
  FakeServer fake;
  fake.on("GET", "/v3/rest/ping", FakeReply::text(200, "local"));
  ScopedLocalApiBaseOverride keep;
  // Plain http is accepted because the fake listens on a loopback address. The trailing slash is
  // dropped when the override is stored, so adding the path below does not give a double slash.
  ASSERT_TRUE(set_local_api_base_override(fake.url("/")));
  CloudHttpClients clients;
  auto answer = get(clients.shared(E::Local), api_base_url(E::Local) + "/v3/rest/ping");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "local");
}

}  // namespace
}  // namespace ql::cloud
