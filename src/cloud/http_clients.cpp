/*
 * Holds the HTTP clients the process uses and the options they are built with. CloudHttpClients
 * groups lazily built clients, chosen by purpose and, except for the provider's, by whether the
 * environment is local. The group in use sits in one slot behind a mutex; the free functions at
 * the end fetch it anew for each call, and ScopedCloudHttpClients replaces it for as long as it
 * lives.
 */
#include "cloud/http_clients.hpp"

#include <stdexcept>

namespace ql::cloud {
namespace {

net::HttpClient build_real(const net::HttpClientOptions& options) { return net::HttpClient(options); }

struct ClientsSlot {
  std::mutex mutex;
  std::shared_ptr<CloudHttpClients> clients = std::make_shared<CloudHttpClients>();
};

ClientsSlot& clients_slot() {
  // Created on first use, and the language guarantees a single initialisation even when several
  // threads arrive together.
  static ClientsSlot slot;
  return slot;
}

bool is_local(QuilloryEnvironment environment) { return environment == QuilloryEnvironment::Local; }

}  // namespace

net::HttpClientOptions cloud_client_options(net::TlsTrust trust) {
  net::HttpClientOptions options;
  options.redirects = net::RedirectPolicy::limited(kCloudMaxRedirects);
  options.trust = std::move(trust);
  options.tcp_keepalive_idle = kCloudTcpKeepAliveIdle;
  options.pool_idle_limit = kCloudPoolIdleLimit;
  return options;
}

net::HttpClientOptions oauth_client_options(net::TlsTrust trust) {
  // Starting from the cloud options keeps trust, keep-alive and pool limits the same; only the
  // redirect rule differs.
  auto options = cloud_client_options(std::move(trust));
  options.redirects = net::RedirectPolicy::none();
  return options;
}

net::HttpClientOptions provider_client_options(net::TlsTrust trust) {
  auto options = cloud_client_options(std::move(trust));
  options.timeouts.connect = kProviderConnectTimeout;
  options.timeouts.idle_read = kProviderIdleTimeout;
  // The idle limit bounds every wait; a whole-reply limit would cut a long
  // upload or a long streamed answer that is still moving.
  options.timeouts.whole_response = net::Millis{0};
  return options;
}

LazyHttpClient::LazyHttpClient(std::string what, net::HttpClientOptions options, Build build)
    : what_(std::move(what)), options_(std::move(options)), build_(build ? std::move(build) : Build(build_real)) {}

net::HttpClient LazyHttpClient::get() {
  // Held during the build as well, so simultaneous first callers end up with one client.
  std::lock_guard lock(mutex_);
  if (!client_) {
    // If the build throws, `client_` stays empty and the next call tries again. `what_` names the
    // client in the error, as in "Failed to build OAuth HTTP client: ...".
    try {
      client_ = std::make_unique<net::HttpClient>(build_(options_));
    } catch (const std::exception& e) {
      throw std::runtime_error("Failed to build " + what_ + ": " + e.what());
    }
  }
  return *client_;
}

// The remote and local members get equal options but remain separate clients. `trust` and `build`
// are copied for each member, so neither may be moved from along the way.
CloudHttpClients::CloudHttpClients(net::TlsTrust trust, LazyHttpClient::Build build)
    : provider_("HTTP client", provider_client_options(trust), build),
      shared_remote_("HTTP client", cloud_client_options(trust), build),
      shared_local_("HTTP client", cloud_client_options(trust), build),
      oauth_remote_("OAuth HTTP client", oauth_client_options(trust), build),
      oauth_local_("OAuth HTTP client", oauth_client_options(trust), build) {}

net::HttpClient CloudHttpClients::provider() { return provider_.get(); }

net::HttpClient CloudHttpClients::shared(QuilloryEnvironment environment) {
  return is_local(environment) ? shared_local_.get() : shared_remote_.get();
}

net::HttpClient CloudHttpClients::oauth(QuilloryEnvironment environment) {
  return is_local(environment) ? oauth_local_.get() : oauth_remote_.get();
}

std::shared_ptr<CloudHttpClients> cloud_http_clients() {
  auto& slot = clients_slot();
  std::lock_guard lock(slot.mutex);
  // The returned owner keeps the group alive for its caller even if the slot is changed meanwhile.
  return slot.clients;
}

// Nested scopes must end in reverse order, since each puts back what it found. If A is replaced by
// B and A's scope ends first, the end of B's scope would put A's clients back.
ScopedCloudHttpClients::ScopedCloudHttpClients(std::shared_ptr<CloudHttpClients> clients) {
  auto& slot = clients_slot();
  std::lock_guard lock(slot.mutex);
  previous_ = std::exchange(slot.clients, std::move(clients));
}

ScopedCloudHttpClients::~ScopedCloudHttpClients() {
  auto& slot = clients_slot();
  std::lock_guard lock(slot.mutex);
  slot.clients = std::move(previous_);
}

// The group is held only by a temporary here, so the client is returned by value and not as a
// reference into it.
net::HttpClient provider_http_client() { return cloud_http_clients()->provider(); }
net::HttpClient shared_http_client(QuilloryEnvironment environment) {
  return cloud_http_clients()->shared(environment);
}
net::HttpClient oauth_http_client(QuilloryEnvironment environment) { return cloud_http_clients()->oauth(environment); }

}  // namespace ql::cloud
