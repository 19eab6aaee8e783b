// One HTTP/1.1 connection of the server, plain or TLS: written once, for the
// net library's one stream type.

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
  ServerSession(std::shared_ptr<ServerState> s, std::uint64_t i, NetStream st)
      : server(std::move(s)), id(i), stream(std::move(st)), strand(stream.get_executor()) {}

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
  beast::tcp_stream& tcp() { return stream.next_layer(); }

  std::shared_ptr<ServerState> server;
  std::uint64_t id;
  NetStream stream;
  Executor strand;
  beast::flat_buffer buffer;
  bool upgraded = false;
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
    co_return co_await accept_server_websocket(std::move(session_.stream), request_, std::move(response_headers),
                                               options, session_.server->options.tls);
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

ServerRequest server_request_from(const http::request<http::string_body>& req, std::uint64_t connection_id) {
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
  r.body = req.body();
  r.connection_id = connection_id;
  r.is_websocket_upgrade = beast::websocket::is_upgrade(req);
  return r;
}

Task<void> run_server_session(std::shared_ptr<ServerSession> s) {
  auto& opt = s->server->options;
  if (s->stream.is_tls()) {
    s->tcp().expires_after(opt.request_timeout);
    auto [ec] = co_await s->stream.tls().async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      s->server->untrack(s->id);
      co_return;
    }
  }
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(opt.max_request_body);
    s->tcp().expires_after(opt.request_timeout);
    auto [ec, n] = co_await http::async_read(s->stream, s->buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    s->tcp().expires_never();
    auto req = parser.release();
    auto request = server_request_from(req, s->id);
    ServerExchangeImpl exchange(*s, req);
    const ServerHandler* handler = s->server->find(request);
    try {
      if (handler)
        co_await (*handler)(request, exchange);
      else
        co_await exchange.respond(404, server_text_headers(), std::string("Not Found"));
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

void start_server_session(std::shared_ptr<HttpServer::State> state, std::uint64_t id, tcp::socket socket) {
  beast::tcp_stream tcp_stream(std::move(socket));
  auto stream = state->options.tls ? NetStream(std::move(tcp_stream), *state->options.tls)
                                   : NetStream(std::move(tcp_stream));
  auto s = std::make_shared<ServerSession>(state, id, std::move(stream));
  state->track(id, s);
  asio::co_spawn(s->strand, run_server_session(s), asio::detached);
}

}  // namespace ql::net::detail
