// Command round trip through the loopback test bridge: POST /invoke on a
// kept-alive connection from the HTTP client, answered at once by a trivial
// command; median and p99 over many calls (goal p99 < 1 ms).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/loopback_bridge.hpp"
#include "net/http_client.hpp"

using SteadyClock = std::chrono::steady_clock;
using namespace ql;

namespace {

// Sends 20,500 POSTs one after another from a single coroutine, so no two calls overlap, and
// reports on the last 20,000. The first failed call ends the loop early; main detects this from
// the short result vector and exits with 1 instead of printing percentiles.
double bridge_percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // The index is truncated, with no interpolation: for 20,000 values, p = 0.99 gives 0.99 * 19999
  // = 19799.01, so element 19799. v must not be empty, because size() - 1 would wrap; main's size
  // check ensures that.
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  Runtime rt(RuntimeOptions{.workers = 4});
  app::LoopbackBridge bridge(rt, {.assets = &config::embedded_assets()});
  bridge.set_invoker([](std::string, nlohmann::json, std::string) {
    // The reply is sent before the receiver is handed back, so the bridge has no command work to
    // wait for.
    auto [tx, rx] = make_oneshot<platform::Reply>();
    tx.send({true, R"({"mode":"normal"})"});
    return std::move(rx);
  });
  if (auto port = bridge.start(); !port) {
    std::printf("cannot listen: %s\n", port.error().message.c_str());
    return 1;
  }
  net::HttpClient client;
  const int n = 20000;
  const int warm = 500;
  const std::string body = R"({"cmd":"get_startup_mode","args":{},"label":"dashboard"})";
  auto us = rt.block_on([&]() -> Task<std::vector<double>> {
    std::vector<double> out;
    for (int i = 0; i < n + warm; ++i) {
      auto start = SteadyClock::now();
      // Rebuilt on each pass because send consumes it; building it counts towards the measured
      // time.
      net::HttpRequest request{.method = "POST",
                               .url = bridge.origin() + "/invoke",
                               .headers = {{"content-type", "application/json"}, {"x-ql-token", bridge.token()}},
                               .body = body};
      auto res = co_await client.send(std::move(request));
      if (!res) break;
      auto text = co_await res->text();
      if (!text || text->find("\"ok\":true") == std::string::npos) break;
      // The clock stops only after the body has been read and checked. Calls 0 to 499 are warm-up
      // and are dropped.
      if (i >= warm) out.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    }
    co_return out;
  }, std::chrono::minutes(5));
  if (us.size() != static_cast<std::size_t>(n)) {
    std::printf("loopback bridge round trips stopped after %zu calls\n", us.size());
    return 1;
  }
  std::printf("loopback bridge command round trip (POST /invoke, trivial command): median %.1f us, p99 %.1f us over %d "
              "calls (goal p99 < 1000 us)\n",
              bridge_percentile(us, 0.5), bridge_percentile(us, 0.99), n);
  return 0;
}
