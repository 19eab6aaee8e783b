#include "net/websocket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/http.hpp>

#include "net/endpoint.hpp"
#include "net/reason_phrase.hpp"
#include "net/ws_accept.hpp"
#include "net/ws_connection.hpp"

namespace ql::net {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct WebSocket::Handle {
  explicit Handle(std::shared_ptr<detail::WsConnectionBase> c) : impl(std::move(c)) {}
  ~Handle() { impl->shutdown(); }
  std::shared_ptr<detail::WsConnectionBase> impl;
};

WebSocket::WebSocket(std::shared_ptr<detail::WsConnectionBase> impl)
    : handle_(std::make_shared<Handle>(std::move(impl))), impl_(handle_->impl.get()) {}

namespace {

NetError ws_closed_error() { return NetError{NetErrorKind::Closed, "WebSocket is closed", std::nullopt, {}}; }

Task<NetResult<void>> ws_queue_and_wait(detail::WsConnectionBase& c, detail::WsOutFrame frame) {
  auto [reply_tx, reply_rx] = make_oneshot<NetResult<void>>();
  frame.reply = std::move(reply_tx);
  auto queued = co_await c.out_tx.send(std::move(frame));
  if (!queued) co_return std::unexpected(ws_closed_error());
  auto result = co_await reply_rx.recv();
  if (!result) co_return std::unexpected(ws_closed_error());
  co_return std::move(*result);
}

detail::WsOutFrame ws_data_frame(WsMessage message) {
  detail::WsOutFrame frame;
  frame.kind = message.kind == WsMessageKind::Text ? detail::WsOutFrame::Kind::Text : detail::WsOutFrame::Kind::Binary;
  frame.data = std::move(message.data);
  return frame;
}

}  // namespace

Task<NetResult<void>> WebSocket::send(WsMessage message) {
  if (!impl_) co_return std::unexpected(ws_closed_error());
  co_return co_await ws_queue_and_wait(*impl_, ws_data_frame(std::move(message)));
}

NetResult<void> WebSocket::post(WsMessage message) {
  if (!impl_) return std::unexpected(ws_closed_error());
  auto queued = impl_->out_tx.try_send(ws_data_frame(std::move(message)));
  if (queued) return {};
  if (queued.error() == SendError::Full)
    return net_fail(NetErrorKind::QueueFull, "WebSocket send queue is full");
  return std::unexpected(ws_closed_error());
}

Task<NetResult<void>> WebSocket::ping(std::string payload) {
  if (!impl_) co_return std::unexpected(ws_closed_error());
  detail::WsOutFrame frame;
  frame.kind = detail::WsOutFrame::Kind::Ping;
  frame.data = std::move(payload);
  co_return co_await ws_queue_and_wait(*impl_, std::move(frame));
}

Task<NetResult<void>> WebSocket::close(std::uint16_t code, std::string reason) {
  if (!impl_) co_return std::unexpected(ws_closed_error());
  detail::WsOutFrame frame;
  frame.kind = detail::WsOutFrame::Kind::Close;
  frame.code = code;
  frame.data = std::move(reason);
  co_return co_await ws_queue_and_wait(*impl_, std::move(frame));
}

Task<NetResult<WsEvent>> WebSocket::receive() {
  if (!impl_) co_return std::unexpected(ws_closed_error());
  auto& c = *impl_;
  if (c.receive_ended) co_return std::unexpected(c.receive_error.value_or(ws_closed_error()));
  auto ev = co_await c.in_rx.recv();
  if (!ev) {
    c.receive_ended = true;
    co_return std::unexpected(ws_closed_error());
  }
  if (auto* m = std::get_if<WsMessage>(&*ev)) {
    c.took(m->data.size());
    co_return WsEvent(std::move(*m));
  }
  if (auto* ping = std::get_if<WsPing>(&*ev)) co_return WsEvent(std::move(*ping));
  c.receive_ended = true;
  if (auto* closed = std::get_if<WsClose>(&*ev)) co_return WsEvent(std::move(*closed));
  c.receive_error = std::get<NetError>(std::move(*ev));
  co_return std::unexpected(*c.receive_error);
}

void WebSocket::abort() {
  if (impl_) impl_->shutdown();
}

std::uint64_t WebSocket::pongs() const { return impl_ ? impl_->pongs.load() : 0; }

std::size_t WebSocket::read_ahead_bytes() const { return impl_ ? impl_->queued_bytes.load() : 0; }

// ---- client ----

namespace {

websocket::stream_base::timeout ws_timeouts(const WsOptions& options) {
  websocket::stream_base::timeout t{};
  t.handshake_timeout = websocket::stream_base::none();
  t.idle_timeout = options.idle_timeout
                       ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(*options.idle_timeout)
                       : websocket::stream_base::none();
  t.keep_alive_pings = options.idle_timeout.has_value();
  return t;
}

bool ws_is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Puts the upgrade request's headers in the caller's order. Beast has set
// Host, Upgrade, Connection, Sec-WebSocket-Key and Sec-WebSocket-Version;
// the caller's list decides where each goes, and whatever it does not list
// follows it (Host first, as usual).
void ws_order_upgrade_headers(websocket::request_type& req, const Headers& wanted) {
  static constexpr std::array<std::string_view, 5> kRequired{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                                             "Sec-WebSocket-Version"};
  std::vector<std::pair<std::string, std::string>> beast_values;
  for (auto name : kRequired) beast_values.emplace_back(name, std::string(req[std::string(name)]));
  auto beast_value = [&](std::string_view name) -> std::optional<std::string> {
    for (auto& [n, v] : beast_values)
      if (iequals_ascii(n, name)) return v;
    return std::nullopt;
  };
  req.clear();
  if (!wanted.contains("Host")) req.insert("Host", *beast_value("Host"));
  for (const auto& h : wanted) {
    if (iequals_ascii(h.name, "Sec-WebSocket-Key")) {
      req.insert("Sec-WebSocket-Key", *beast_value("Sec-WebSocket-Key"));
    } else if (auto v = beast_value(h.name); v && !iequals_ascii(h.name, "Host")) {
      // The protocol's own values stay, at the caller's position.
      req.insert(h.name, *v);
    } else {
      req.insert(h.name, h.value);
    }
  }
  for (auto name : kRequired)
    if (!wanted.contains(name) && name != "Host") req.insert(std::string(name), *beast_value(name));
}

using WsStream = websocket::stream<detail::NetStream>;

// How much of an upgrade's answer is read: its head and what a refusal says
// in its body. A refusal longer than this keeps its status and the start of
// its body instead of being read to its end.
constexpr std::size_t kUpgradeAnswerLimit = 256 * 1024;

NetError upgrade_refused(int status, std::string body) {
  return NetError{NetErrorKind::UpgradeRefused,
                  fmt::format("WebSocket upgrade refused: HTTP status {}", status_text(static_cast<std::uint16_t>(status))),
                  status, std::move(body)};
}

// The refusal in the first bytes of an answer that was cut off at the
// limit: its status and what arrived of its body (decoded), when the head
// arrived whole and is not the upgrade.
std::optional<NetError> refusal_in(const std::string& bytes) {
  beast::http::response_parser<beast::http::string_body> parser;
  parser.eager(true);
  // Only `bytes` is ever put, so the body stays bounded by them; a limit
  // here would refuse the announced length before any of the body is kept.
  parser.body_limit(boost::none);
  boost::system::error_code ec;
  asio::const_buffer rest(bytes.data(), bytes.size());
  while (rest.size() > 0 && !ec) {
    const std::size_t used = parser.put(rest, ec);
    if (used == 0) break;
    rest += used;
  }
  if (!parser.is_header_done()) return std::nullopt;
  const int status = parser.get().result_int();
  if (status == 101) return std::nullopt;
  return upgrade_refused(status, parser.get().body());
}

Task<NetResult<WebSocket>> ws_handshake(WsStream ws, const Endpoint& ep, const WsConnectOptions& opt,
                                        std::shared_ptr<void> keep_alive = nullptr) {
  // The handshake is bounded by the TCP stream's own timer; once upgraded the
  // WebSocket layer runs without one unless asked (its idle timer can outlive
  // the stream it watches under a multi-threaded runtime).
  beast::get_lowest_layer(ws).expires_after(opt.handshake_timeout);
  ws.set_option(ws_timeouts(opt.options));
  Headers wanted = opt.headers;
  ws.set_option(websocket::stream_base::decorator(
      [wanted](websocket::request_type& req) { ws_order_upgrade_headers(req, wanted); }));
  websocket::response_type res;
  auto host = std::string(opt.headers.get("Host").value_or(ep.host_header()));
  auto answer = std::make_shared<detail::NetStream::ReadRecord>();
  answer->limit = kUpgradeAnswerLimit;
  ws.next_layer().record_reads(answer);
  auto [ec] = co_await ws.async_handshake(res, host, ep.target, asio::as_tuple(asio::use_awaitable));
  ws.next_layer().record_reads(nullptr);
  beast::get_lowest_layer(ws).expires_never();
  if (ec) {
    // The answer is in `res` only when one was read whole: a time-out or a
    // broken connection is not a refusal, whatever status `res` holds.
    if (ec == websocket::error::upgrade_declined) co_return std::unexpected(upgrade_refused(res.result_int(), res.body()));
    // An answer cut off at the limit is judged by the head that arrived.
    if (ec == asio::error::message_size || ec == beast::http::error::body_limit)
      if (auto refusal = refusal_in(answer->bytes)) co_return std::unexpected(std::move(*refusal));
    if (ec == beast::error::timeout)
      co_return net_fail(NetErrorKind::Timeout,
                         fmt::format("WebSocket handshake timed out after {} ms", opt.handshake_timeout.count()));
    co_return std::unexpected(detail::ws_error(detail::ws_error_kind(ec), "WebSocket handshake failed", ec));
  }
  auto conn = std::make_shared<detail::WsConnection<WsStream>>(std::move(ws), opt.options);
  conn->keep_alive = std::move(keep_alive);
  conn->start();
  co_return WebSocket(conn);
}

}  // namespace

Task<NetResult<WebSocket>> connect_websocket(Executor executor, WsConnectOptions opt) {
  auto ep = resolve_endpoint(opt.url);
  if (!ep) co_return std::unexpected(ep.error());
  if (ep->scheme != "ws" && ep->scheme != "wss")
    co_return net_fail(NetErrorKind::InvalidRequest, fmt::format("not a WebSocket URL: {}", url_for_log(opt.url)));
  for (const auto& h : opt.headers)
    if (h.name.empty() || h.name.find_first_of("\r\n: ") != std::string::npos ||
        h.value.find_first_of("\r\n") != std::string::npos)
      co_return net_fail(NetErrorKind::InvalidRequest, "invalid header in the upgrade request");

  auto strand = asio::make_strand(executor);
  beast::tcp_stream tcp_stream(strand);
  tcp::resolver resolver(strand);
  tcp_stream.expires_after(opt.connect_timeout);
  auto [rec, results] = co_await resolver.async_resolve(ep->connect_host, std::to_string(ep->connect_port),
                                                        asio::as_tuple(asio::use_awaitable));
  if (rec)
    co_return std::unexpected(detail::ws_error(NetErrorKind::Connect,
                                               fmt::format("cannot resolve {}", ep->connect_host), rec));
  auto [cec, endpoint] = co_await tcp_stream.async_connect(results, asio::as_tuple(asio::use_awaitable));
  (void)endpoint;
  if (cec)
    co_return std::unexpected(detail::ws_error(cec == beast::error::timeout ? NetErrorKind::Timeout : NetErrorKind::Connect,
                                               fmt::format("cannot connect to {}", ep->host_header()), cec));
  tcp_stream.socket().set_option(tcp::no_delay(true));

  if (!ep->tls) {
    WsStream ws(std::move(tcp_stream));
    co_return co_await ws_handshake(std::move(ws), *ep, opt);
  }
  auto ctx = make_client_tls_context(opt.trust);
  if (!ctx) co_return std::unexpected(ctx.error());
  WsStream ws(std::move(tcp_stream), **ctx);
  auto& tls = ws.next_layer().tls();
  if (!ws_is_ip_literal(ep->host) && !SSL_set_tlsext_host_name(tls.native_handle(), ep->host.c_str()))
    co_return net_fail(NetErrorKind::Tls, "cannot set the TLS server name");
  tls.set_verify_callback(asio::ssl::host_name_verification(ep->host));
  auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (hec)
    co_return std::unexpected(detail::ws_error(hec == beast::error::timeout ? NetErrorKind::Timeout : NetErrorKind::Tls,
                                               "TLS handshake failed", hec));
  // The context must outlive the stream; the connection keeps a copy.
  co_return co_await ws_handshake(std::move(ws), *ep, opt, *ctx);
}

// ---- server end ----

namespace detail {

Task<NetResult<WebSocket>> accept_server_websocket(NetStream stream, const UpgradeRequest& request,
                                                   Headers response_headers, WsOptions options,
                                                   std::shared_ptr<void> keep_alive) {
  WsStream ws(std::move(stream));
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
  ws.set_option(ws_timeouts(options));
  ws.set_option(websocket::stream_base::decorator([response_headers](websocket::response_type& res) {
    for (const auto& h : response_headers) res.insert(h.name, h.value);
  }));
  auto [ec] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
  beast::get_lowest_layer(ws).expires_never();
  if (ec) co_return std::unexpected(ws_error(ws_error_kind(ec), "WebSocket accept failed", ec));
  auto conn = std::make_shared<WsConnection<WsStream>>(std::move(ws), options);
  conn->keep_alive = std::move(keep_alive);
  conn->start();
  co_return WebSocket(conn);
}

}  // namespace detail

}  // namespace ql::net
