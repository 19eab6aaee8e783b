// A 1 GiB recording sent to an upload session on 127.0.0.1 by the upload's
// transfer (64 pieces of 16 MiB, each streamed from disk), beside curl
// sending the same file to the same server in one PUT and in the same
// pieces (one curl process each). Reported: the time,
// the throughput and this process's peak resident memory during the
// transfer, which must stay near one piece whatever the file's size.
//
// The server is a child process (plain http, as the local environment
// allows) that keeps only a count of the bytes it took: its memory is not
// counted here. Peak figures come from VmHWM, reset before each run.
//
// Usage: bench_upload_transfer [size in MiB, default 1024]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "cloud/cloud_services.hpp"
#include "cloud/http_clients.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "net/http_server.hpp"
#include "upload/upload_transfer.hpp"

#include "process_memory.hpp"

using namespace ql;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

using ql::bench::reset_peak;
using ql::bench::status_kib;

// The session: every piece is counted and answered 308 until `total` bytes
// came, then 200; "/whole" takes one PUT of any size (curl's).
[[noreturn]] void serve(std::uint64_t total, int port_pipe) {
  Runtime rt(RuntimeOptions{.workers = 2, .blocking_threads = 1});
  net::ServerOptions options;
  options.check_host = false;
  options.max_request_body = total + kMiB;
  options.request_timeout = std::chrono::minutes(10);
  net::HttpServer server(rt.executor(), options);
  auto held = std::make_shared<std::atomic<std::uint64_t>>(0);
  server.route("PUT", "/session", [held, total](const net::ServerRequest& r, net::ServerExchange& ex) -> Task<void> {
    const auto now = held->fetch_add(r.body.size()) + r.body.size();
    net::Headers headers;
    if (now < total) headers.add("Range", fmt::format("bytes=0-{}", now - 1));
    co_await ex.respond(now < total ? 308 : 200, headers, "");
  });
  server.route("PUT", "/whole", [](const net::ServerRequest&, net::ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, "");
  });
  auto port = server.listen(0);
  const std::uint16_t value = port ? *port : 0;
  (void)!::write(port_pipe, &value, sizeof value);
  ::close(port_pipe);
  for (;;) ::pause();
}

// A file of `size` bytes of a repeating pattern (written, not sparse, so
// both senders read real pages).
fs::path pattern_file(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(kMiB, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
  for (std::uint64_t written = 0; written < size; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
  return path;
}

void report(const char* what, std::uint64_t bytes, long before, long peak, double seconds, bool ok) {
  std::printf("%-40s %7.1f MiB in %6.2f s (%7.1f MiB/s): resident %ld KiB before, peak %ld KiB (+%ld KiB)%s\n", what,
              static_cast<double>(bytes) / kMiB, seconds, static_cast<double>(bytes) / kMiB / seconds, before, peak,
              peak - before, ok ? "" : "  FAILED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024) * kMiB;
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    serve(size, pipe_ends[1]);
  }
  ::close(pipe_ends[1]);
  std::uint16_t port = 0;
  if (::read(pipe_ends[0], &port, sizeof port) != sizeof port || port == 0) {
    std::printf("the server did not start\n");
    return 1;
  }
  ::close(pipe_ends[0]);

  const fs::path folder = fs::temp_directory_path() / ("upload-transfer-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const auto file = pattern_file(folder / "meeting.m4a", size);
  {
    Runtime rt(RuntimeOptions{.workers = 2, .blocking_threads = 2});
    EventBus events;
    SettingsStores settings;
    auto http = std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{});
    auto cloud = cloud::make_cloud_services(rt, events, settings, http);
    auto client = cloud.cloud_client(cloud::QuilloryEnvironment::Local);
    const std::string base = fmt::format("http://127.0.0.1:{}", port);

    for (int round = 1; round <= 2; ++round) {
      std::printf("round %d\n", round);
      reset_peak();
      long before = status_kib("VmRSS");
      auto start = SteadyClock::now();
      // The server answers the later rounds' pieces 200 (it holds the
      // total already): accepted like its 308s.
      auto sent = rt.block_on(
          upload::upload_file_chunks(
              cloud, client, upload::ChunkUpload{std::nullopt, base + "/session", file, "audio/mp4", size, 0, {}}),
          std::chrono::minutes(20));
      bool ok = sent.has_value();
      if (!ok) std::printf("%s\n", sent.error().message.c_str());
      report("upload transfer, 16 MiB pieces", size, before, status_kib("VmHWM"),
             std::chrono::duration<double>(SteadyClock::now() - start).count(), ok);
      before = status_kib("VmRSS");
      start = SteadyClock::now();
      const auto command = fmt::format("curl -s -o /dev/null -X PUT -H 'Content-Type: audio/mp4' -T '{}' '{}/whole'",
                                       file.string(), base);
      ok = std::system(command.c_str()) == 0;
      report("curl, one PUT (its own process)", size, before, status_kib("VmHWM"),
             std::chrono::duration<double>(SteadyClock::now() - start).count(), ok);
      // The same pieces as the transfer, one curl each (dd cuts them out).
      before = status_kib("VmRSS");
      start = SteadyClock::now();
      ok = true;
      for (std::uint64_t offset = 0; offset < size && ok; offset += upload::kUploadPieceSize) {
        const auto length = std::min(upload::kUploadPieceSize, size - offset);
        const auto piece = fmt::format(
            "dd if='{}' bs=1M skip={} count={} status=none | curl -s -o /dev/null -X PUT -H 'Content-Type: audio/mp4' "
            "-H 'Content-Range: bytes {}-{}/{}' --data-binary @- '{}/session'",
            file.string(), offset / kMiB, length / kMiB, offset, offset + length - 1, size, base);
        ok = std::system(piece.c_str()) == 0;
      }
      report("curl, 16 MiB pieces (a process each)", size, before, status_kib("VmHWM"),
             std::chrono::duration<double>(SteadyClock::now() - start).count(), ok);
    }
  }
  fs::remove_all(folder);
  int status = 0;
  ::kill(child, SIGTERM);
  ::waitpid(child, &status, 0);
  return 0;
}
