// Network kit figures, everything on 127.0.0.1:
//  - a 1 GiB download from the local server through the HTTP client (body
//    read and dropped), against `curl -o /dev/null` on the same URL in the
//    same run: throughputs, their ratio (goal >= 0.9) and the process's
//    resident memory before and after (the client must hold it constant);
//  - WebSocket echo round trip (client -> local server -> client) of a
//    small text message: median and p99.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/runtime.hpp"
#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "net/websocket.hpp"

// Serves a generated body and a WebSocket echo from a local server, and times clients against
// them. Server and client share one process and one four-worker runtime, so the resident memory
// printed covers both ends, while curl runs as a child with memory of its own. The main thread
// drives the coroutines through block_on, the download first and the echo after it, so the two
// measurements do not overlap.
extern char** environ;

using SteadyClock = std::chrono::steady_clock;
using namespace ql;
using namespace ql::net;

namespace {

// The route announces this length and the client's byte count is checked against it. It has to
// stay a multiple of the 1 MiB block, because the handler writes whole blocks: 1024 of them here.
constexpr std::uint64_t kDownloadBytes = 1ull << 30;
constexpr int kRounds = 5;

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // stol skips the blanks after the colon and stops at the unit, so the number alone is returned.
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Runs curl with an argument vector (no shell); returns its seconds.
double run_curl(const std::string& url) {
  std::vector<std::string> args{"curl", "--silent", "--show-error", "--noproxy", "*", "-o", "/dev/null", url};
  // argv points into the strings of args, which must stay alive and unchanged until the spawn; the
  // closing null marks the end of the vector.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = SteadyClock::now();
  pid_t pid = 0;
  // The time returned includes starting the process. A failed spawn, a death by signal or a
  // nonzero exit gives -1, which the caller rejects.
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone, and truncates the rank to an index:
// five values at 0.5 give index 2, and 20000 at 0.99 give 19799. The vector must not be empty, or
// size() - 1 wraps around.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void download(Runtime& rt, const std::string& url) {
  HttpClient client;
  long rss_before = resident_kib();
  long rss_peak = rss_before;
  // Rounds alternate client and curl so that both meet the same machine
  // load; the median ratio is the figure.
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    auto start = SteadyClock::now();
    auto got = rt.block_on(
        [&]() -> Task<NetResult<std::uint64_t>> {
          HttpRequest request{.url = url};
          auto res = co_await client.send(std::move(request));
          if (!res) co_return std::unexpected(res.error());
          // Memory is sampled every 16 MiB of body, whatever the piece size.
          std::uint64_t bytes = 0;
          auto n = co_await res->read_body([&](std::string_view piece) {
            // The shift numbers the 16 MiB stretches: going from 16,000,000 to 17,000,000 bytes
            // passes 16,777,216, so the number turns from 0 to 1 and a sample is taken. Other
            // pieces skip the cost of reading /proc.
            if ((bytes + piece.size()) >> 24 != bytes >> 24) rss_peak = std::max(rss_peak, resident_kib());
            bytes += piece.size();
          });
          co_return n;
        },
        std::chrono::minutes(5));
    double client_s = std::chrono::duration<double>(SteadyClock::now() - start).count();
    double curl_s = run_curl(url);
    // One bad round ends the whole measurement without a median, so ratios holds kRounds values
    // whenever percentile is reached.
    if (!got || *got != kDownloadBytes || curl_s <= 0) {
      std::printf("download failed: %s\n", got ? "curl failed or short body" : got.error().message.c_str());
      return;
    }
    // Dividing by 1 << 20 gives MiB/s: 1 GiB in 2 s is 512. A ratio above 1 means the client was
    // faster than curl.
    double ours = static_cast<double>(kDownloadBytes) / client_s / (1 << 20);
    double theirs = static_cast<double>(kDownloadBytes) / curl_s / (1 << 20);
    std::printf("1 GiB download round %d: client %.0f MiB/s (%.2f s), curl -o /dev/null %.0f MiB/s (%.2f s), "
                "ratio %.2f (goal >= 0.9)\n",
                round + 1, ours, client_s, theirs, curl_s, ours / theirs);
    ratios.push_back(ours / theirs);
  }
  std::printf("median ratio over %d rounds: %.2f (goal >= 0.9)\n", kRounds, percentile(ratios, 0.5));
  std::printf("resident memory: %ld KiB before, peak %ld KiB while downloading (+%ld KiB)\n", rss_before, rss_peak,
              rss_peak - rss_before);
}

void echo_round_trip(Runtime& rt, std::uint16_t port, int n) {
  auto ws = rt.block_on([&]() -> Task<NetResult<WebSocket>> {
    WsConnectOptions options{.url = fmt::format("ws://127.0.0.1:{}/echo", port)};
    co_return co_await connect_websocket(rt.executor(), std::move(options));
  });
  if (!ws) {
    std::printf("websocket connect failed: %s\n", ws.error().message.c_str());
    return;
  }
  const std::string payload = R"({"type":"transcript","text":"hello world","seq":1})";
  auto us = rt.block_on([&]() -> Task<std::vector<double>> {
    std::vector<double> out;
    // The first 500 round trips warm up the connection and are not recorded; with n = 20000 the
    // loop runs 20500 times.
    for (int i = 0; i < n + 500; ++i) {
      auto start = SteadyClock::now();
      if (!co_await ws->send(WsMessage::text(payload))) break;
      auto back = co_await ws->receive();
      if (!back) break;
      if (i >= 500) out.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    }
    co_return out;
  });
  // A failed send or receive leaves the loop early, so a short vector means a broken connection
  // and no percentiles are printed.
  if (us.size() != static_cast<std::size_t>(n)) {
    std::printf("websocket echo stopped after %zu round trips\n", us.size());
    return;
  }
  std::printf("websocket echo round trip (%zu-byte text): median %.1f us, p99 %.1f us over %d messages\n",
              payload.size(), percentile(us, 0.5), percentile(us, 0.99), n);
}

}  // namespace

int main() {
  Runtime rt(RuntimeOptions{.workers = 4});
  HttpServer server(rt.executor());
  const std::string block(1 << 20, 'q');
  // The handler holds block by reference, so block must outlive every request to this route.
  server.route("GET", "/gib", [&block](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    if (!co_await ex.begin_stream(200, {}, kDownloadBytes)) co_return;
    for (std::uint64_t sent = 0; sent < kDownloadBytes; sent += block.size())
      if (!co_await ex.write(block)) co_return;
    co_await ex.finish();
  });
  server.route("GET", "/echo", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    auto ws = co_await ex.accept_websocket();
    if (!ws) co_return;
    for (;;) {
      auto ev = co_await ws->receive();
      // Anything other than a message, or an error, ends the echo loop and with it the handler.
      if (!ev || !std::holds_alternative<WsMessage>(*ev)) co_return;
      if (!co_await ws->send(std::get<WsMessage>(std::move(*ev)))) co_return;
    }
  });
  // Port 0 lets the system pick a free port; the URLs below are built from the one returned.
  auto port = server.listen(0);
  if (!port) {
    std::printf("cannot listen: %s\n", port.error().message.c_str());
    return 1;
  }
  download(rt, fmt::format("http://127.0.0.1:{}/gib", *port));
  echo_round_trip(rt, *port, 20000);
  return 0;
}
