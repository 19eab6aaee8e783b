#pragma once
// A small HTTP/1.1 and WebSocket server for the local services (and the
// loopback fakes of the tests). It listens on 127.0.0.1 only.
//
//   HttpServer server(rt.executor());
//   server.route("GET", "/health", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
//     co_await ex.respond(200, {{"Content-Type", "text/plain"}}, "OK");
//   });
//   auto port = server.listen(8765);   // fails when the port is taken
//
// A handler answers once: respond(), or begin_stream()/write()/finish() for a
// streamed body, or accept_websocket() for an upgrade. A handler that
// answers nothing gets a 500; close_connection() hangs up instead.
//
// Before a single byte of a body is read, the server checks the request
// head: a path holding control characters (400), a Host other than the
// server's own address (403, unless switched off), the guards (the server's,
// then the route's), and the route's body limit (413). A request refused
// there never has its body read or copied; its connection is closed after
// the answer. A bounded number of connections is open at once. A connection
// that sends no complete request head in time is closed, and while the
// server is full it drops the connection that has waited longest for a
// head (at least kServerIdleEvictionAge) to make room; only when every
// open connection is busy does it stop accepting until one ends. Sockets
// that send nothing can therefore never keep a client out.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "net/headers.hpp"
#include "net/net_error.hpp"
#include "net/websocket.hpp"

namespace ql::net {

struct ServerRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // decoded path
  std::string query;   // raw query text, without "?"
  Headers headers;     // in the order sent
  std::string body;    // exact bytes
  // Counts TCP connections from 1; requests on one kept-alive connection
  // share it.
  std::uint64_t connection_id = 0;
  bool is_websocket_upgrade = false;
};

// The answering side of one request. Not synchronised: used by its handler.
class ServerExchange {
 public:
  virtual ~ServerExchange() = default;
  // A whole answer (Content-Length set from the body).
  virtual Task<NetResult<void>> respond(std::uint16_t status, Headers headers, std::string body) = 0;
  // Starts a streamed answer: with a length the body is sent as is, without
  // one it is sent chunked.
  virtual Task<NetResult<void>> begin_stream(std::uint16_t status, Headers headers,
                                             std::optional<std::uint64_t> length = std::nullopt) = 0;
  virtual Task<NetResult<void>> write(std::string_view data) = 0;
  virtual Task<NetResult<void>> finish() = 0;
  // Completes a WebSocket upgrade (with extra response headers).
  virtual Task<NetResult<WebSocket>> accept_websocket(Headers response_headers = {}, WsOptions options = {}) = 0;
  // Drops the connection after the handler instead of answering.
  virtual void close_connection() = 0;
};

using ServerHandler = std::function<Task<void>(const ServerRequest&, ServerExchange&)>;

// A request turned away on its head: the status and a short plain text.
struct ServerRefusal {
  std::uint16_t status = 403;
  std::string text = "Forbidden";
};
// Looks at a request's head (its `body` still empty and unread); a refusal
// is answered at once. Runs on the connection's strand; must not wait.
using ServerGuard = std::function<std::optional<ServerRefusal>(const ServerRequest& head)>;

struct RouteOptions {
  // The largest body the route takes; a longer one is answered 413 unread.
  // Unset: 0 for a "GET" route, ServerOptions::max_request_body otherwise.
  std::optional<std::size_t> max_body;
  // Checked after the server's guard, before the body is read.
  ServerGuard guard;
};

// How long a connection must have waited for a request head before a full
// server drops it for a newcomer: a client that has just connected is
// given time to send its request.
inline constexpr std::chrono::milliseconds kServerIdleEvictionAge{500};

struct ServerOptions {
  // Serve https/wss with this context (from make_server_tls_context).
  std::shared_ptr<boost::asio::ssl::context> tls;
  // The body limit of routes that name none, and of the fallback.
  std::size_t max_request_body = 1024 * 1024;
  // A new connection that sends no complete request head (and, over TLS,
  // no handshake) for this long is closed.
  std::chrono::milliseconds head_timeout{5'000};
  // A kept-alive connection that sends no complete next request for this
  // long is closed; so is an answer that cannot be written for this long.
  std::chrono::milliseconds request_timeout{30'000};
  // Open connections (WebSocket ones included); while this many are open
  // the server drops idle ones (see above) or stops accepting. Lowered at
  // listen() to a quarter of the process's descriptor limit, so the server
  // never exhausts it.
  std::size_t max_connections = 64;
  // Accept only requests whose Host is "127.0.0.1:<port>" or
  // "localhost:<port>": a page that reaches the port under another name (a
  // rebinding DNS name) is refused. Off for a server that plays a remote
  // service reached through the endpoint override.
  bool check_host = true;
};

// Safe for concurrent use; routes are added before listen().
class HttpServer {
 public:
  explicit HttpServer(Executor executor, ServerOptions options = {});
  // Stops accepting and closes every connection.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // `method` "*" matches any method, and a GET route answers HEAD too.
  // `path` matches exactly, or as a prefix when it ends with "/*".
  void route(std::string method, std::string path, ServerHandler handler, RouteOptions options = {});
  // Handles requests no route matches (default: 404 "Not Found").
  void fallback(ServerHandler handler, RouteOptions options = {});
  // Checked on every request's head, before its route's own guard. Set
  // before listen().
  void guard(ServerGuard guard);

  // Binds 127.0.0.1:`port` (0 picks a free port) and starts accepting.
  // Returns the bound port; fails with Bind when the port is taken.
  NetResult<std::uint16_t> listen(std::uint16_t port = 0);
  std::uint16_t port() const;
  // Stops accepting and closes every open connection.
  void stop();
  std::uint64_t connections_accepted() const;
  // Connections dropped while the server was full because they sent no
  // request head.
  std::uint64_t idle_connections_dropped() const;
  // Connections open now (WebSocket ones included).
  std::size_t open_connections() const;
  // The connection cap in force (after listen(): lowered to fit the
  // descriptor limit).
  std::size_t max_connections() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// One "Range: bytes=..." request against a body of `size` bytes.
struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};
// nullopt: no usable single range (answer with the whole body); a range
// with first > last: not satisfiable (416).
std::optional<ByteRange> parse_single_range(std::string_view header, std::uint64_t size);

// Answers `request` with the file at `path`, honouring a single
// "Range: bytes=a-b" (206 with Content-Range, or 416 when it cannot be
// satisfied) and HEAD. The file is read piece by piece. Only a regular file
// is served: it is opened without following a last symbolic link and
// without waiting (a FIFO or a device under that name answers 404 at once).
// `extra` headers go with a 200 or 206 answer (access control, caching).
Task<NetResult<void>> serve_file(const ServerRequest& request, ServerExchange& exchange,
                                 const std::filesystem::path& path, std::string content_type, Headers extra = {});
// The same answer from a file already opened and judged by the caller (a
// descriptor it keeps open until the answer is done): nothing is looked up
// by name again, so what is sent is the file that was checked. `name` only
// names it in an error. A descriptor that is not a regular file answers 404.
Task<NetResult<void>> serve_open_file(const ServerRequest& request, ServerExchange& exchange, int fd,
                                      const std::filesystem::path& name, std::string content_type, Headers extra = {});

}  // namespace ql::net
