#pragma once
// Internal to the net library: the server's shared state and the entry
// point of its connection sessions.

#include <atomic>
#include <map>
#include <mutex>

#include <boost/asio/ip/tcp.hpp>

#include "core/channel.hpp"
#include "net/http_server.hpp"

namespace ql::net {

namespace detail {
struct ServerSessionBase {
  virtual ~ServerSessionBase() = default;
  virtual void close() = 0;
  // Closes the connection when, checked on its own strand, it still waits
  // for a request head and the peer has sent nothing that is still unread.
  // Called from any thread.
  virtual void evict_if_idle() = 0;
  // Since when (steady-clock ticks) the connection waits for a request
  // head; 0 while it handles a request, and after an upgrade.
  std::atomic<std::int64_t> awaiting_head_since{0};
};
}  // namespace detail

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  struct Route {
    std::string method;
    std::string path;
    bool prefix = false;
    ServerHandler handler;
    RouteOptions options;
  };

  State(Executor e, ServerOptions o) : executor(std::move(e)), options(std::move(o)) {
    auto [tx, rx] = make_channel<bool>(1);
    slot_freed_tx = std::move(tx);
    slot_freed_rx = std::move(rx);
  }

  // The route for `req`, or the fallback; nullptr when neither.
  const Route* find(const ServerRequest& req) const {
    for (const auto& r : routes) {
      bool method_ok = r.method == "*" || r.method == req.method || (r.method == "GET" && req.method == "HEAD");
      bool path_ok = r.prefix ? req.path.starts_with(r.path) : req.path == r.path;
      if (method_ok && path_ok) return &r;
    }
    return fallback.handler ? &fallback : nullptr;
  }

  std::size_t body_limit(const Route* route) const {
    if (route == nullptr) return 0;
    if (route->options.max_body) return *route->options.max_body;
    return route->method == "GET" ? 0 : options.max_request_body;
  }

  void track(std::uint64_t id, std::weak_ptr<detail::ServerSessionBase> s) {
    std::lock_guard lock(mutex);
    sessions[id] = std::move(s);
  }
  void untrack(std::uint64_t id) {
    std::lock_guard lock(mutex);
    sessions.erase(id);
  }

  // The connection that has waited longest for a request head, when it has
  // waited since `cutoff` or longer; null when none has.
  std::shared_ptr<detail::ServerSessionBase> longest_idle_since(std::int64_t cutoff) const {
    std::lock_guard lock(mutex);
    std::shared_ptr<detail::ServerSessionBase> found;
    std::int64_t found_since = 0;
    for (const auto& [id, weak] : sessions) {
      auto s = weak.lock();
      if (!s) continue;
      const auto since = s->awaiting_head_since.load();
      if (since == 0 || since > cutoff) continue;
      if (!found || since < found_since) {
        found = std::move(s);
        found_since = since;
      }
    }
    return found;
  }

  // Called when a connection ends: wakes an accept loop that waits for a
  // free slot.
  void release_connection() {
    open.fetch_sub(1);
    (void)slot_freed_tx.try_send(true);
  }

  Executor executor;
  ServerOptions options;
  std::vector<Route> routes;
  Route fallback;
  ServerGuard server_guard;
  mutable std::mutex mutex;
  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  bool stopped = false;
  std::atomic<std::uint64_t> next_connection{0};
  std::atomic<std::uint64_t> idle_dropped{0};
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> cap{0};
  Sender<bool> slot_freed_tx;
  Receiver<bool> slot_freed_rx;
  std::map<std::uint64_t, std::weak_ptr<detail::ServerSessionBase>> sessions;
};

namespace detail {
// "Content-Type: text/plain", for the server's own short answers.
inline Headers server_text_headers() {
  Headers h;
  h.add("Content-Type", "text/plain");
  return h;
}

// One open connection's place under the server's cap; given back when the
// last holder goes (the session, or the WebSocket it became).
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<HttpServer::State> state) : state_(std::move(state)) {}
  ~ConnectionSlot() { state_->release_connection(); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::shared_ptr<HttpServer::State> state_;
};

// Serves one accepted connection (over TLS when the server has a TLS
// context) until it ends. `slot` is its place under the cap.
void start_server_session(std::shared_ptr<HttpServer::State> state, std::uint64_t id,
                          boost::asio::ip::tcp::socket socket, std::shared_ptr<ConnectionSlot> slot);
}  // namespace detail

}  // namespace ql::net
