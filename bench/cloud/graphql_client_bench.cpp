// The standard GraphQL request's client: one POST of a small operation to a
// loopback https server under a throwaway CA, repeated, through
//  - the environment's shared cloud client (the program's way: pooled
//    connections, one TLS handshake for many calls), and
//  - a client made for each call (a new connection and TLS handshake
//    every time, as a client built per call would do);
// median and p99 per call, and the ratio.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cloud/graphql.hpp"
#include "cloud/http_clients.hpp"
#include "core/runtime.hpp"
#include "net/endpoint.hpp"
#include "net/http_server.hpp"
#include "net/tls.hpp"
#include "support/net/test_ca.hpp"

using namespace ql;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kCalls = 300;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

const cloud::GraphQlOperation kOperation{"query QuilloryRecorder_Workspaces { organization { id name } }",
                                        "QuilloryRecorder_Workspaces", nlohmann::json::object()};

}  // namespace

int main() {
  test::TestCa ca;
  auto identity = ca.issue({"api.quillory.com"});
  Runtime server_rt(RuntimeOptions{2, 1, nullptr});
  net::ServerOptions options;
  options.tls = *net::make_server_tls_context(identity.cert_chain_pem, identity.key_pem);
  options.check_host = false;
  options.max_connections = 512;
  net::HttpServer server(server_rt.executor(), options);
  server.route("POST", "/v1/graphql", [](const net::ServerRequest&, net::ServerExchange& exchange) -> Task<void> {
    co_await exchange.respond(200, net::Headers{{"Content-Type", "application/json"}},
                              R"([{"data":{"organization":[{"id":"1","name":"Team"}]}}])");
  });
  auto port = server.listen(0);
  if (!port) {
    std::fprintf(stderr, "no server: %s\n", port.error().message.c_str());
    return 1;
  }
  net::ScopedEndpointOverride seam("api.quillory.com", *port);
  const net::TlsTrust trust{{ca.cert_pem()}};
  cloud::ScopedCloudHttpClients clients(std::make_shared<cloud::CloudHttpClients>(trust));
  Runtime rt(RuntimeOptions{2, 1, nullptr});

  // No clients of its own: the process's shared clients, as in the program.
  const cloud::GraphQlClient graphql(rt.clock(), nullptr);

  std::vector<double> shared_ms, fresh_ms;
  for (int i = 0; i < kCalls; ++i) {
    auto start = SteadyClock::now();
    auto data = rt.block_on(graphql.data(
        kOperation, cloud::GraphQlCredentials{cloud::QuilloryEnvironment::Production, "token", "org"}));
    if (!data) {
      std::fprintf(stderr, "shared call failed: %s\n", data.error().message.c_str());
      return 1;
    }
    shared_ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
  }
  const auto shared_connections = server.connections_accepted();
  for (int i = 0; i < kCalls; ++i) {
    auto start = SteadyClock::now();
    auto status = rt.block_on([&]() -> Task<int> {
      net::HttpClient client(cloud::cloud_client_options(trust));
      net::HttpRequest request{.method = "POST", .url = "https://api.quillory.com/v1/graphql"};
      request.headers.add("Authorization", "Bearer token");
      request.headers.add("Content-Type", "application/json");
      request.headers.add("x-hasura-role", "user");
      request.headers.add("x-quillory-organization-key", "org");
      request.body = cloud::graphql_request_body(kOperation);
      auto response = co_await client.send(std::move(request));
      if (!response) co_return 0;
      auto body = co_await response->text();
      co_return body ? response->status() : 0;
    });
    if (status != 200) {
      std::fprintf(stderr, "fresh-client call failed\n");
      return 1;
    }
    fresh_ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
  }
  const double shared_median = percentile(shared_ms, 0.5), fresh_median = percentile(fresh_ms, 0.5);
  fmt::print("GraphQL request over loopback https, {} calls each:\n", kCalls);
  fmt::print("  shared cloud client:    median {:.3f} ms, p99 {:.3f} ms, {} connection(s)\n", shared_median,
             percentile(shared_ms, 0.99), shared_connections);
  fmt::print("  a client for each call: median {:.3f} ms, p99 {:.3f} ms, {} connection(s)\n", fresh_median,
             percentile(fresh_ms, 0.99), server.connections_accepted() - shared_connections);
  fmt::print("  a client per call costs {:.1f}x the shared client's time per call\n", fresh_median / shared_median);
  return 0;
}
