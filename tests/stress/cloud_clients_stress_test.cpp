// The cloud plumbing raced on the multi-threaded runtime with the real
// clock: first uses of the shared clients from many threads, the local API
// base override replaced while addresses are read, and many tasks through
// the production and staging client.

#include <atomic>
#include <latch>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "cloud/endpoints.hpp"
#include "cloud/http_clients.hpp"
#include "net/endpoint.hpp"
#include "stress_support.hpp"
#include "support/net/fake_server.hpp"

namespace ql::stress {
namespace {

using ql::test::FakeReply;
using ql::test::FakeServer;
using E = cloud::QuilloryEnvironment;

class CloudClientsStress : public StressTest {};

// Eight threads ask a fresh set for its clients at once, each kind in a
// different order: each kind is built once, and every thread holds the
// same client of each kind.
TEST_F(CloudClientsStress, FirstUsesFromManyThreadsBuildEachClientOnce) {
  for (int round = 0; round < 10; ++round) {
    std::atomic<int> builds{0};
    cloud::CloudHttpClients clients({}, [&](const net::HttpClientOptions& options) {
      ++builds;
      return net::HttpClient(options);
    });
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::vector<const net::HttpClientOptions*>> seen(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        std::vector<const net::HttpClientOptions*> mine(5);
        for (int k = 0; k < 5; ++k) {
          const int kind = (k + t) % 5;
          switch (kind) {
            case 0: mine[0] = &clients.provider().options(); break;
            case 1: mine[1] = &clients.shared(t % 2 ? E::Production : E::Staging).options(); break;
            case 2: mine[2] = &clients.shared(E::Local).options(); break;
            case 3: mine[3] = &clients.oauth(t % 2 ? E::Staging : E::Production).options(); break;
            case 4: mine[4] = &clients.oauth(E::Local).options(); break;
          }
        }
        seen[t] = std::move(mine);
      });
    }
    threads.clear();
    EXPECT_EQ(builds.load(), 5);
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(std::set(seen[0].begin(), seen[0].end()).size(), 5u);
  }
}

// One thread replaces the override while four read the local addresses:
// every reader sees one whole override, never a mix or a torn text.
TEST_F(CloudClientsStress, OverrideReplacedWhileAddressesAreRead) {
  cloud::ScopedLocalApiBaseOverride keep;
  const std::set<std::string> api{"https://api-one.example:8443", "http://127.0.0.1:9000", "https://api-local.quillory.com"};
  const std::set<std::string> ws{"wss://api-one.example:8443", "ws://127.0.0.1:9000", "wss://api-local.quillory.com"};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::jthread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        if (!api.contains(cloud::api_base_url(E::Local))) ++wrong;
        if (!ws.contains(cloud::ws_base_url(E::Local))) ++wrong;
        auto auth = cloud::identity_provider_base(E::Local);
        if (auth != "https://auth-one.example:8443" && auth != "http://127.0.0.1:9000" &&
            auth != "https://auth-local.quillory.com")
          ++wrong;
      }
    });
  }
  const std::optional<std::string_view> values[] = {"api-one.example:8443/p//", " http://127.0.0.1:9000/ ",
                                                     std::nullopt};
  for (int i = 0; i < kRounds * 10; ++i) ASSERT_TRUE(cloud::set_local_api_base_override(values[i % 3]));
  done = true;
  readers.clear();
  EXPECT_EQ(wrong.load(), 0);
}

// Eight tasks send through the production and the staging handles of the
// process-wide client at once: every answer reaches its own sender.
TEST_F(CloudClientsStress, ManyTasksThroughTheSharedProductionAndStagingClient) {
  FakeServer fake;
  fake.on("GET", "/v3/rest/echo", ql::test::FakeResponder([](const net::ServerRequest& r) {
            return FakeReply::text(200, r.query);
          }));
  net::ScopedEndpointOverride production("api.quillory.com", fake.port());
  net::ScopedEndpointOverride staging("api-staging.quillory.com", fake.port());
  cloud::ScopedCloudHttpClients clients(std::make_shared<cloud::CloudHttpClients>());
  std::atomic<int> answered{0}, wrong{0};
  std::vector<JoinHandle<void>> tasks;
  for (int t = 0; t < 8; ++t) {
    tasks.push_back(spawn(rt.executor(), [&, t]() -> Task<void> {
      for (int i = 0; i < 20; ++i) {
        const auto environment = (t + i) % 2 ? E::Production : E::Staging;
        auto client = cloud::shared_http_client(environment);
        auto host = environment == E::Production ? "api.quillory.com" : "api-staging.quillory.com";
        auto tag = fmt::format("t={}&i={}", t, i);
        auto res = co_await client.send({.url = fmt::format("http://{}/v3/rest/echo?{}", host, tag)});
        if (!res) {
          ++wrong;
          continue;
        }
        auto body = co_await res->text();
        if (body && *body == tag) ++answered;
        else ++wrong;
      }
    }));
  }
  for (auto& task : tasks) rt.block_on(task.join(), kHangLimit);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(answered.load(), 160);
}

}  // namespace
}  // namespace ql::stress
