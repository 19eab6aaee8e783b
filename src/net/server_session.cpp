// One HTTP/1.1 connection of the server, plain or TLS: written once, for the
// net library's one stream type.

#include <algorithm>
#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "core/logger.hpp"
#include "net/net_stream.hpp"
#include "net/reason_phrase.hpp"
#include "net/server_state.hpp"
#include "net/ws_accept.hpp"

namespace ql::net::detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

using ServerState = HttpServer::State;

struct ServerSession final : ServerSessionBase, std::enable_shared_from_this<ServerSession> {
  ServerSession(std::shared_ptr<ServerState> s, std::uint64_t i, NetStream st, std::shared_ptr<ConnectionSlot> sl)
      : server(std::move(s)), id(i), stream(std::move(st)), strand(stream.get_executor()), slot(std::move(sl)) {}

  // Called from any thread. The stream itself is touched only on its strand:
  // an upgrade moves it out into the WebSocket, after which it is empty.
  void close() override {
    auto self = this->shared_from_this();
    asio::post(strand, [self] {
      if (self->upgraded) return;
      boost::system::error_code ignored;
      self->stream.next_layer().socket().close(ignored);
    });
  }
  void evict_if_idle() override {
    auto self = this->shared_from_this();
    asio::post(strand, [self] {
      if (self->upgraded || self->awaiting_head_since.load() == 0) return;
      boost::system::error_code ec;
      // Bytes still unread may be a request the session has not got to
      // yet (a busy machine): only a peer that sent nothing is dropped.
      if (self->stream.next_layer().socket().available(ec) > 0 || ec) return;
      self->awaiting_head_since.store(0);
      self->server->idle_dropped.fetch_add(1);
      QL_DEBUG("[HttpServer]", "Full: dropping connection {}, which sent no request", self->id);
      self->stream.next_layer().socket().close(ec);
    });
  }
  beast::tcp_stream& tcp() { return stream.next_layer(); }
  // Marks the start and the end of a wait for a request head.
  void awaiting_head(bool waiting) {
    awaiting_head_since.store(waiting ? std::max<std::int64_t>(
                                            std::chrono::steady_clock::now().time_since_epoch().count(), 1)
                                      : 0);
  }

  std::shared_ptr<ServerState> server;
  std::uint64_t id;
  NetStream stream;
  Executor strand;
  beast::flat_buffer buffer;
  // Held until the connection ends; an upgrade hands it to the WebSocket.
  std::shared_ptr<ConnectionSlot> slot;
  bool upgraded = false;
};

// What the WebSocket an upgrade makes holds while it lives: the TLS context
// its stream uses, and the connection's place under the server's cap.
struct UpgradedConnection {
  std::shared_ptr<boost::asio::ssl::context> tls;
  std::shared_ptr<ConnectionSlot> slot;
};

class ServerExchangeImpl final : public ServerExchange {
 public:
  ServerExchangeImpl(ServerSession& s, http::request<http::string_body>& req)
      : session_(s), request_(req), head_(req.method() == http::verb::head) {}

  Task<NetResult<void>> respond(std::uint16_t status, Headers headers, std::string body) override {
    if (started_) co_return net_fail(NetErrorKind::Protocol, "the request was already answered");
    started_ = finished_ = true;
    http::response<http::string_body> res;
    res.version(11);
    set_status(res, status);
    for (const auto& h : headers) res.insert(h.name, h.value);
    res.keep_alive(request_.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    arm();
    boost::system::error_code ec;
    if (head_) {
      http::response_serializer<http::string_body> sr(res);
      auto [e, n] = co_await http::async_write_header(session_.stream, sr, asio::as_tuple(asio::use_awaitable));
      ec = e;
    } else {
      auto [e, n] = co_await http::async_write(session_.stream, res, asio::as_tuple(asio::use_awaitable));
      ec = e;
    }
    co_return done(ec);
  }

  Task<NetResult<void>> begin_stream(std::uint16_t status, Headers headers,
                                     std::optional<std::uint64_t> length) override {
    if (started_) co_return net_fail(NetErrorKind::Protocol, "the request was already answered");
    started_ = true;
    http::response<http::empty_body> res;
    res.version(11);
    set_status(res, status);
    for (const auto& h : headers) res.insert(h.name, h.value);
    res.keep_alive(request_.keep_alive());
    if (length) {
      res.content_length(*length);
    } else {
      chunked_ = true;
      res.chunked(true);
    }
    http::response_serializer<http::empty_body> sr(res);
    arm();
    auto [ec, n] = co_await http::async_write_header(session_.stream, sr, asio::as_tuple(asio::use_awaitable));
    if (head_) finished_ = true;
    co_return done(ec);
  }

  Task<NetResult<void>> write(std::string_view data) override {
    if (!started_ || finished_ || failed_) co_return net_fail(NetErrorKind::Protocol, "no open streamed answer");
    if (head_ || data.empty()) co_return NetResult<void>{};
    arm();
    boost::system::error_code ec;
    if (chunked_) {
      auto [e, n] = co_await asio::async_write(session_.stream, http::make_chunk(asio::buffer(data)),
                                               asio::as_tuple(asio::use_awaitable));
      ec = e;
    } else {
      auto [e, n] = co_await asio::async_write(session_.stream, asio::buffer(data), asio::as_tuple(asio::use_awaitable));
      ec = e;
    }
    co_return done(ec);
  }

  Task<NetResult<void>> finish() override {
    if (!started_ || failed_) co_return net_fail(NetErrorKind::Protocol, "no open streamed answer");
    if (finished_) co_return NetResult<void>{};
    finished_ = true;
    if (!chunked_) co_return NetResult<void>{};
    arm();
    auto [ec, n] = co_await asio::async_write(session_.stream, http::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
    co_return done(ec);
  }

  Task<NetResult<WebSocket>> accept_websocket(Headers response_headers, WsOptions options) override {
    if (started_) co_return net_fail(NetErrorKind::Protocol, "the request was already answered");
    if (!beast::websocket::is_upgrade(request_)) co_return net_fail(NetErrorKind::Protocol, "not a WebSocket upgrade");
    started_ = finished_ = true;
    session_.tcp().expires_never();
    session_.upgraded = true;
    auto keep = std::make_shared<UpgradedConnection>(session_.server->options.tls, std::move(session_.slot));
    co_return co_await accept_server_websocket(std::move(session_.stream), request_, std::move(response_headers),
                                               options, std::move(keep));
  }

  void close_connection() override { hang_up_ = true; }

  bool started() const { return started_; }
  bool finished() const { return finished_; }
  bool failed() const { return failed_; }
  bool hang_up() const { return hang_up_; }

 private:
  template <class Res>
  static void set_status(Res& res, std::uint16_t status) {
    res.result(status);
    res.reason(canonical_reason(status).value_or("Unknown"));
  }
  void arm() { session_.tcp().expires_after(session_.server->options.request_timeout); }
  NetResult<void> done(const boost::system::error_code& ec) {
    session_.tcp().expires_never();
    if (!ec) return {};
    failed_ = true;
    return net_fail(NetErrorKind::Io, fmt::format("cannot write the answer: {}", ec.message()));
  }

  ServerSession& session_;
  http::request<http::string_body>& request_;
  bool head_;
  bool started_ = false;
  bool finished_ = false;
  bool chunked_ = false;
  bool failed_ = false;
  bool hang_up_ = false;
};


namespace {

constexpr std::size_t kServerHeaderLimit = 16 * 1024;
// Body reads go through a buffer at least this large: a megabyte in
// 512-byte reads costs two thousand system calls.
constexpr std::size_t kServerBodyReadSize = 64 * 1024;
// After refusing a request whose body was announced, the server reads and
// drops at most this much of it (so that the client sees the answer rather
// than a reset) before it closes the connection.
constexpr std::size_t kServerDrainLimit = 1024 * 1024;
constexpr std::chrono::seconds kServerDrainTime{2};

using HeadParser = http::request_parser<http::string_body>;

ServerRequest server_request_head(const http::request<http::string_body>& req, std::uint64_t connection_id) {
  ServerRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  auto q = r.target.find('?');
  std::string raw_path = q == std::string::npos ? r.target : r.target.substr(0, q);
  r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
  if (auto parsed = boost::urls::parse_origin_form(r.target))
    r.path = std::string(parsed->path());
  else
    r.path = raw_path;
  for (const auto& f : req) r.headers.add(std::string(f.name_string()), std::string(f.value()));
  r.connection_id = connection_id;
  r.is_websocket_upgrade = beast::websocket::is_upgrade(req);
  return r;
}

// A decoded path with a NUL or another control character is never a file
// name or a route anyone meant.
bool server_path_has_control(std::string_view path) {
  return std::ranges::any_of(path, [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// "127.0.0.1:<port>" or "localhost:<port>" (ASCII case ignored).
bool server_host_is_own(std::string_view host, std::uint16_t port) {
  const auto suffix = fmt::format(":{}", port);
  if (!host.ends_with(suffix)) return false;
  host.remove_suffix(suffix.size());
  return host == "127.0.0.1" || iequals_ascii(host, "localhost");
}

// Every check made on a request's head, in order; the first refusal wins.
std::optional<ServerRefusal> server_refusal(const ServerState& server, const ServerRequest& head,
                                            const ServerState::Route* route, const HeadParser& parser) {
  if (server_path_has_control(head.path)) return ServerRefusal{400, "Bad Request"};
  if (server.options.check_host) {
    auto host = head.headers.get("Host");
    std::lock_guard lock(server.mutex);
    if (!host || !server_host_is_own(*host, server.port)) return ServerRefusal{403, "Invalid Host header"};
  }
  if (server.server_guard)
    if (auto refused = server.server_guard(head)) return refused;
  if (route == nullptr) return ServerRefusal{404, "Not Found"};
  if (route->options.guard)
    if (auto refused = route->options.guard(head)) return refused;
  const auto limit = server.body_limit(route);
  if (auto length = parser.content_length(); length && *length > limit) return ServerRefusal{413, "Payload Too Large"};
  if (parser.chunked() && limit == 0) return ServerRefusal{413, "Payload Too Large"};
  return std::nullopt;
}

bool server_body_announced(const HeadParser& parser) {
  return parser.chunked() || parser.content_length().value_or(0) > 0;
}

// Answers a refused request. When its body was announced and not read, the
// connection is closed after the answer: the body is never taken in (only
// up to kServerDrainLimit of it is read and dropped, so that the client
// reads the answer instead of a reset).
Task<void> server_refuse(ServerSession& s, const http::request<http::string_body>& req, const ServerRefusal& refusal,
                         bool body_pending) {
  http::response<http::string_body> res;
  res.version(11);
  res.result(refusal.status);
  res.reason(canonical_reason(refusal.status).value_or("Unknown"));
  res.set(http::field::content_type, "text/plain");
  res.keep_alive(req.keep_alive() && !body_pending);
  res.body() = refusal.text;
  res.prepare_payload();
  s.tcp().expires_after(s.server->options.request_timeout);
  auto [ec, n] = co_await http::async_write(s.stream, res, asio::as_tuple(asio::use_awaitable));
  if (ec || !body_pending || s.stream.is_tls()) co_return;
  boost::system::error_code ignored;
  s.tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
  s.tcp().expires_after(kServerDrainTime);
  std::array<char, 16 * 1024> sink{};
  std::size_t drained = 0;
  while (drained < kServerDrainLimit) {
    auto [rec, got] = co_await s.tcp().async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    if (rec) break;
    drained += got;
  }
}

// "Expect: 100-continue": the client waits for this before it sends the
// body, so a refused request costs it nothing.
Task<bool> server_continue(ServerSession& s, const http::request<http::string_body>& req) {
  auto expect = req[http::field::expect];
  if (!beast::iequals(expect, "100-continue")) co_return true;
  http::response<http::empty_body> res{http::status::continue_, 11};
  http::response_serializer<http::empty_body> sr(res);
  auto [ec, n] = co_await http::async_write_header(s.stream, sr, asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

Task<void> run_server_session(std::shared_ptr<ServerSession> s) {
  auto& opt = s->server->options;
  // A new connection gets a short time for its handshake and its first
  // request head: a socket that sends nothing holds a place under the cap.
  s->awaiting_head(true);
  if (s->stream.is_tls()) {
    s->tcp().expires_after(opt.head_timeout);
    auto [ec] = co_await s->stream.tls().async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      s->awaiting_head(false);
      s->server->untrack(s->id);
      co_return;
    }
  }
  for (bool first = true;; first = false) {
    HeadParser parser;
    parser.header_limit(kServerHeaderLimit);
    // The route's limit is applied once the head is read (the parser would
    // otherwise refuse a long Content-Length before the guards run).
    parser.body_limit(boost::none);
    s->tcp().expires_after(first ? opt.head_timeout : opt.request_timeout);
    s->awaiting_head(true);
    auto [ec, n] = co_await http::async_read_header(s->stream, s->buffer, parser, asio::as_tuple(asio::use_awaitable));
    s->awaiting_head(false);
    if (ec) break;
    ServerRequest request = server_request_head(parser.get(), s->id);
    const ServerState::Route* route = s->server->find(request);
    if (auto refused = server_refusal(*s->server, request, route, parser)) {
      const bool pending = server_body_announced(parser);
      QL_DEBUG("[HttpServer]", "Refused {} {}: {}", request.method, request.path, refused->status);
      co_await server_refuse(*s, parser.get(), *refused, pending);
      if (pending || !parser.get().keep_alive()) break;
      continue;
    }
    if (server_body_announced(parser)) {
      parser.body_limit(s->server->body_limit(route));
      if (!co_await server_continue(*s, parser.get())) break;
      s->buffer.reserve(kServerBodyReadSize);
    }
    if (!parser.is_done()) {
      auto [bec, bn] = co_await http::async_read(s->stream, s->buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (bec == http::error::body_limit) {
        co_await server_refuse(*s, parser.get(), ServerRefusal{413, "Payload Too Large"}, true);
        break;
      }
      if (bec) break;
    }
    s->tcp().expires_never();
    auto req = parser.release();
    request.body = std::move(req.body());
    ServerExchangeImpl exchange(*s, req);
    try {
      co_await route->handler(request, exchange);
    } catch (const std::exception& e) {
      QL_ERROR("[HttpServer]", "Handler for {} {} failed: {}", request.method, request.path, e.what());
    }
    if (s->upgraded) {
      s->server->untrack(s->id);
      co_return;
    }
    if (exchange.hang_up()) break;
    if (!exchange.started()) co_await exchange.respond(500, server_text_headers(), std::string("Internal Server Error"));
    if (!exchange.finished() || exchange.failed() || !req.keep_alive()) break;
    {
      std::lock_guard lock(s->server->mutex);
      if (s->server->stopped) break;
    }
  }
  boost::system::error_code ignored;
  s->tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
  s->tcp().socket().close(ignored);
  s->server->untrack(s->id);
}

}  // namespace

void start_server_session(std::shared_ptr<HttpServer::State> state, std::uint64_t id, tcp::socket socket,
                          std::shared_ptr<ConnectionSlot> slot) {
  beast::tcp_stream tcp_stream(std::move(socket));
  auto stream = state->options.tls ? NetStream(std::move(tcp_stream), *state->options.tls)
                                   : NetStream(std::move(tcp_stream));
  auto s = std::make_shared<ServerSession>(state, id, std::move(stream), std::move(slot));
  state->track(id, s);
  asio::co_spawn(s->strand, run_server_session(s), asio::detached);
}

}  // namespace ql::net::detail
