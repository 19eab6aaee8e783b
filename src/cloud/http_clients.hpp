#pragma once
// The process-wide HTTP clients of the cloud-facing subsystems, each built
// once, on first use, and shared by every request until the process ends:
//
//   provider_http_client()       the outside AI providers (OpenAI, Groq,
//                                Anthropic: chat, transcription, model
//                                lists, key checks)
//   shared_http_client(env)      the Quillory cloud's REST and GraphQL
//                                calls; production and staging share one
//                                client (one pool), local has its own
//   oauth_http_client(env)       the identity provider's token requests;
//                                again one for production and staging and
//                                one for local; never follows a redirect
//
// Every client: TCP keep-alive probes after 60 s idle, pooled connections
// closed after 90 s idle. The cloud and OAuth clients keep the HTTP client's
// default connect and idle-read time-outs (a request that must end sooner
// sets its own total limit). The provider client waits at most 15 s for a
// connection and at most 120 s for the next byte, and sets no limit on a
// call as a whole: a reply may stream, or an upload go on, for as long as
// bytes keep moving, but a provider that stops answering cannot hold its
// caller (a summary, a dictation clean-up) for ever. Server certificates are always verified, in every environment; a
// local stack without a trusted certificate is reached over plain http on
// this computer only (see normalize_local_api_base).
//
// A handle (net::HttpClient) is cheap to copy; copies share the client and
// its connection pool, and dropping every handle never closes the client.

#include <functional>
#include <memory>
#include <mutex>

#include "cloud/environment.hpp"
#include "net/http_client.hpp"

namespace ql::cloud {

inline constexpr std::chrono::seconds kCloudTcpKeepAliveIdle{60};
inline constexpr std::chrono::seconds kCloudPoolIdleLimit{90};
// The shared cloud and provider clients follow up to this many redirects.
inline constexpr unsigned kCloudMaxRedirects = 10;
// The provider client's limits (see above).
inline constexpr std::chrono::seconds kProviderConnectTimeout{15};
inline constexpr std::chrono::seconds kProviderIdleTimeout{120};

// The settings of the shared cloud and provider clients, trusting the
// system's anchors plus `trust`.
net::HttpClientOptions cloud_client_options(net::TlsTrust trust = {});
// The same with redirects never followed: a 3xx reaches the caller as it is.
net::HttpClientOptions oauth_client_options(net::TlsTrust trust = {});
// The cloud settings with the provider client's time-outs.
net::HttpClientOptions provider_client_options(net::TlsTrust trust = {});

// One client built by the first get() and handed out ever after; callers
// that arrive during the build wait for it. A build that throws fails that
// get() with "Failed to build <what>: <reason>" and the next get() tries
// again. Safe for concurrent use by multiple threads.
class LazyHttpClient {
 public:
  using Build = std::function<net::HttpClient(const net::HttpClientOptions&)>;
  LazyHttpClient(std::string what, net::HttpClientOptions options, Build build);
  net::HttpClient get();

 private:
  std::string what_;
  net::HttpClientOptions options_;
  Build build_;
  std::mutex mutex_;
  std::unique_ptr<net::HttpClient> client_;
};

// The five clients of one process. The program uses the one process-wide
// set (cloud_http_clients()); a test may put a set of its own in place
// (ScopedCloudHttpClients) to trust its test CA or count builds.
class CloudHttpClients {
 public:
  // `build` makes a client from its options (the real constructor unless a
  // test counts or delays builds).
  explicit CloudHttpClients(net::TlsTrust trust = {}, LazyHttpClient::Build build = {});

  net::HttpClient provider();
  net::HttpClient shared(QuilloryEnvironment environment);
  net::HttpClient oauth(QuilloryEnvironment environment);

 private:
  LazyHttpClient provider_;
  LazyHttpClient shared_remote_;
  LazyHttpClient shared_local_;
  LazyHttpClient oauth_remote_;
  LazyHttpClient oauth_local_;
};

// The set in use.
std::shared_ptr<CloudHttpClients> cloud_http_clients();

// Puts `clients` in place for its lifetime and restores the previous set
// (for tests; the program never replaces its clients).
class ScopedCloudHttpClients {
 public:
  explicit ScopedCloudHttpClients(std::shared_ptr<CloudHttpClients> clients);
  ~ScopedCloudHttpClients();
  ScopedCloudHttpClients(const ScopedCloudHttpClients&) = delete;
  ScopedCloudHttpClients& operator=(const ScopedCloudHttpClients&) = delete;

 private:
  std::shared_ptr<CloudHttpClients> previous_;
};

// Shorthands for the set in use.
net::HttpClient provider_http_client();
net::HttpClient shared_http_client(QuilloryEnvironment environment);
net::HttpClient oauth_http_client(QuilloryEnvironment environment);
// The name the sign-in subsystem knows the shared client by.
inline net::HttpClient cloud_http_client(QuilloryEnvironment environment) { return shared_http_client(environment); }

}  // namespace ql::cloud
