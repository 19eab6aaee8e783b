#pragma once
// Internal to the net library: the server's shared state and the entry
// point of its connection sessions.

#include <atomic>
#include <map>
#include <mutex>

#include <boost/asio/ip/tcp.hpp>

#include "net/http_server.hpp"

namespace ql::net {

namespace detail {
struct ServerSessionBase {
  virtual ~ServerSessionBase() = default;
  virtual void close() = 0;
};
}  // namespace detail

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  struct Route {
    std::string method;
    std::string path;
    bool prefix = false;
    ServerHandler handler;
  };

  State(Executor e, ServerOptions o) : executor(std::move(e)), options(std::move(o)) {}

  const ServerHandler* find(const ServerRequest& req) const {
    for (const auto& r : routes) {
      bool method_ok = r.method == "*" || r.method == req.method || (r.method == "GET" && req.method == "HEAD");
      bool path_ok = r.prefix ? req.path.starts_with(r.path) : req.path == r.path;
      if (method_ok && path_ok) return &r.handler;
    }
    return fallback ? &fallback : nullptr;
  }

  void track(std::uint64_t id, std::weak_ptr<detail::ServerSessionBase> s) {
    std::lock_guard lock(mutex);
    sessions[id] = std::move(s);
  }
  void untrack(std::uint64_t id) {
    std::lock_guard lock(mutex);
    sessions.erase(id);
  }

  Executor executor;
  ServerOptions options;
  std::vector<Route> routes;
  ServerHandler fallback;
  mutable std::mutex mutex;
  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  bool stopped = false;
  std::atomic<std::uint64_t> next_connection{0};
  std::map<std::uint64_t, std::weak_ptr<detail::ServerSessionBase>> sessions;
};


namespace detail {
// "Content-Type: text/plain", for the server's own short answers.
inline Headers server_text_headers() {
  Headers h;
  h.add("Content-Type", "text/plain");
  return h;
}

// Serves one accepted connection (over TLS when the server has a TLS
// context) until it ends.
void start_server_session(std::shared_ptr<HttpServer::State> state, std::uint64_t id,
                          boost::asio::ip::tcp::socket socket);
}  // namespace detail

}  // namespace ql::net
