// Audio uploads to the outside transcription providers, on 127.0.0.1: the
// process's peak resident memory while it sends
//  - a 25 MiB file through the OpenAI file route (its largest accepted),
//  - a 200 MiB file through the Groq file route,
// both streamed from disk, and for comparison the same 25 MiB through the
// bytes route after reading the file into memory (what the caller of a
// bytes route holds). The file routes must hold their memory constant
// whatever the file's size.
//
// The provider is a child process (an https server under a throwaway CA
// that reads each upload and answers {"text":"ok"}), so its memory is not
// counted here. Peak figures come from VmHWM, reset before each upload.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "providers/api_keys.hpp"
#include "cloud/http_clients.hpp"
#include "providers/provider_services.hpp"
#include "providers/provider_transcription.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "net/endpoint.hpp"
#include "net/http_server.hpp"
#include "net/tls.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "support/net/test_ca.hpp"

#include "process_memory.hpp"

using namespace ql;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

using ql::bench::reset_peak;
using ql::bench::status_kib;

// The provider: answers every upload once its body is in.
[[noreturn]] void serve(const test::TlsIdentity& identity, int port_pipe) {
  Runtime rt(RuntimeOptions{.workers = 2, .blocking_threads = 1});
  net::ServerOptions options;
  options.tls = *net::make_server_tls_context(identity.cert_chain_pem, identity.key_pem);
  options.check_host = false;
  options.max_request_body = 300 * kMiB;
  options.request_timeout = std::chrono::minutes(5);
  net::HttpServer server(rt.executor(), options);
  auto answer = [](const net::ServerRequest&, net::ServerExchange& ex) -> Task<void> {
    net::Headers headers;
    headers.add("Content-Type", "application/json");
    co_await ex.respond(200, headers, R"({"text":"ok"})");
  };
  server.route("POST", "/v1/audio/transcriptions", answer);
  server.route("POST", "/openai/v1/audio/transcriptions", answer);
  auto port = server.listen(0);
  const std::uint16_t value = port ? *port : 0;
  (void)!::write(port_pipe, &value, sizeof value);
  ::close(port_pipe);
  for (;;) ::pause();
}

fs::path sized_file(const fs::path& path, std::uint64_t size) {
  std::ofstream(path, std::ios::binary).put('\0');
  fs::resize_file(path, size);
  return path;
}

void report(const char* what, std::uint64_t bytes, long before, long peak, double seconds, bool ok) {
  std::printf("%-44s %6.1f MiB in %5.2f s (%6.1f MiB/s): resident %ld KiB before, peak %ld KiB (+%ld KiB)%s\n", what,
              static_cast<double>(bytes) / kMiB, seconds, static_cast<double>(bytes) / kMiB / seconds, before, peak,
              peak - before, ok ? "" : "  FAILED");
}

}  // namespace

int main() {
  // The certificates and the provider's process come before any thread.
  test::TestCa ca;
  const auto identity = ca.issue({"api.openai.com", "api.groq.com"});
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return 1;
  const pid_t provider = ::fork();
  if (provider == 0) {
    ::close(pipe_ends[0]);
    serve(identity, pipe_ends[1]);
  }
  ::close(pipe_ends[1]);
  std::uint16_t port = 0;
  if (::read(pipe_ends[0], &port, sizeof port) != sizeof port || port == 0) {
    std::printf("the provider did not start\n");
    return 1;
  }
  ::close(pipe_ends[0]);

  int status = 0;
  {
    net::ScopedEndpointOverride openai("api.openai.com", port);
    net::ScopedEndpointOverride groq("api.groq.com", port);
    Runtime rt(RuntimeOptions{.workers = 2, .blocking_threads = 2});
    EventBus events;
    auto keys = std::make_shared<providers::ApiKeyStore>(
        providers::ApiKeyStoreOptions{std::make_shared<platform::SimCredentialStore>(), rt.clock_ptr(), {}});
    (void)keys->save_api_key(providers::CloudProvider::OpenAi, "sk-bench", std::nullopt);
    (void)keys->save_api_key(providers::CloudProvider::Groq, "gsk-bench", std::nullopt);
    // No clients of its own: the calls use the process's, put in place below.
    const auto services = providers::make_provider_services(rt, events, nullptr, keys);
    cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{ca.cert_pem()}})};
    auto client = cloud::provider_http_client();

    const fs::path folder = fs::temp_directory_path() / ("provider-upload-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto small = sized_file(folder / "meeting.m4a", providers::kOpenAiMaxUploadBytes);
    const auto large = sized_file(folder / "meeting.wav", 200 * kMiB);

    // A first small upload sets up the connection pool and TLS state.
    (void)rt.block_on(providers::groq_transcribe_audio(services, client, "warm", "warm.wav"));

    const auto measure = [&](const char* what, std::uint64_t bytes, auto&& upload) {
      reset_peak();
      const long before = status_kib("VmRSS");
      const auto start = SteadyClock::now();
      const bool ok = upload();
      const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
      report(what, bytes, before, status_kib("VmHWM"), seconds, ok);
    };
    for (int round = 1; round <= 2; ++round) {
      std::printf("round %d\n", round);
      measure("OpenAI file route, 25 MiB, from disk", providers::kOpenAiMaxUploadBytes, [&] {
        return rt.block_on(providers::openai_transcribe_file(services, client, small), std::chrono::minutes(5)).has_value();
      });
      measure("Groq file route, 200 MiB, from disk", 200 * kMiB, [&] {
        return rt.block_on(providers::groq_transcribe_file(services, client, large), std::chrono::minutes(5)).has_value();
      });
      measure("Groq bytes route, 25 MiB, read into memory", providers::kOpenAiMaxUploadBytes, [&] {
        std::string audio(providers::kOpenAiMaxUploadBytes, '\0');
        std::ifstream(small, std::ios::binary).read(audio.data(), static_cast<std::streamsize>(audio.size()));
        return rt
            .block_on(providers::groq_transcribe_audio(services, client, std::move(audio), "meeting.wav"),
                      std::chrono::minutes(5))
            .has_value();
      });
    }
    fs::remove_all(folder);
  }
  ::kill(provider, SIGTERM);
  ::waitpid(provider, &status, 0);
  return 0;
}
