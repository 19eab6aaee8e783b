#include "net/http_server.hpp"

#include <fstream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include "net/server_state.hpp"

namespace ql::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using ServerState = HttpServer::State;

Task<void> run_accept_loop(std::shared_ptr<ServerState> state, std::shared_ptr<tcp::acceptor> acceptor) {
  for (;;) {
    // Each connection runs on its own strand.
    Executor strand = asio::make_strand(state->executor);
    auto [ec, socket] = co_await acceptor->async_accept(strand, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
      continue;  // a failed accept (out of descriptors) leaves the listener up
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto id = state->next_connection.fetch_add(1) + 1;
    detail::start_server_session(state, id, std::move(socket));
  }
}

}  // namespace

HttpServer::HttpServer(Executor executor, ServerOptions options)
    : state_(std::make_shared<State>(std::move(executor), std::move(options))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::route(std::string method, std::string path, ServerHandler handler) {
  State::Route r;
  r.method = std::move(method);
  if (path.size() >= 2 && path.ends_with("/*")) {
    r.prefix = true;
    path.pop_back();
  }
  r.path = std::move(path);
  r.handler = std::move(handler);
  state_->routes.push_back(std::move(r));
}

void HttpServer::fallback(ServerHandler handler) { state_->fallback = std::move(handler); }

NetResult<std::uint16_t> HttpServer::listen(std::uint16_t port) {
  auto acceptor = std::make_shared<tcp::acceptor>(asio::make_strand(state_->executor));
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::system::error_code ec;
  auto fail_bind = [&](std::string_view step) {
    return net_fail(NetErrorKind::Bind, fmt::format("cannot listen on 127.0.0.1:{}: {} ({})", port, ec.message(), step));
  };
  acceptor->open(ep.protocol(), ec);
  if (ec) return fail_bind("open");
  acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  acceptor->bind(ep, ec);
  if (ec) return fail_bind("bind");
  acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail_bind("listen");
  auto bound = acceptor->local_endpoint(ec).port();
  {
    std::lock_guard lock(state_->mutex);
    state_->acceptor = acceptor;
    state_->port = bound;
    state_->stopped = false;
  }
  asio::co_spawn(acceptor->get_executor(), run_accept_loop(state_, acceptor), asio::detached);
  return bound;
}

std::uint16_t HttpServer::port() const {
  std::lock_guard lock(state_->mutex);
  return state_->port;
}

std::uint64_t HttpServer::connections_accepted() const { return state_->next_connection.load(); }

void HttpServer::stop() {
  std::shared_ptr<tcp::acceptor> acceptor;
  std::vector<std::shared_ptr<detail::ServerSessionBase>> open;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    acceptor = std::move(state_->acceptor);
    for (auto& [id, weak] : state_->sessions)
      if (auto s = weak.lock()) open.push_back(std::move(s));
  }
  if (acceptor)
    asio::post(acceptor->get_executor(), [acceptor] {
      boost::system::error_code ignored;
      acceptor->close(ignored);
    });
  for (auto& s : open) s->close();
}

// ---- files ----

std::optional<ByteRange> parse_single_range(std::string_view header, std::uint64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  auto spec = header.substr(6);
  if (spec.find(',') != std::string_view::npos) return std::nullopt;  // several ranges: send it all
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto parse = [](std::string_view s) -> std::optional<std::uint64_t> {
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  };
  auto a = spec.substr(0, dash);
  auto b = spec.substr(dash + 1);
  if (a.empty()) {  // the last N bytes
    auto n = parse(b);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) return ByteRange{1, 0};
    return ByteRange{size - std::min(*n, size), size - 1};
  }
  auto first = parse(a);
  if (!first) return std::nullopt;
  if (*first >= size) return ByteRange{1, 0};
  std::uint64_t last = size - 1;
  if (!b.empty()) {
    auto l = parse(b);
    if (!l || *l < *first) return std::nullopt;
    last = std::min(*l, size - 1);
  }
  return ByteRange{*first, last};
}

Task<NetResult<void>> serve_file(const ServerRequest& request, ServerExchange& exchange,
                                 const std::filesystem::path& path, std::string content_type) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) co_return co_await exchange.respond(404, detail::server_text_headers(), std::string("Not Found"));
  std::uint64_t first = 0;
  std::uint64_t count = size;
  std::uint16_t status = 200;
  Headers headers;
  headers.add("Content-Type", content_type);
  headers.add("Accept-Ranges", "bytes");
  if (auto range_header = request.headers.get("Range")) {
    if (auto range = parse_single_range(*range_header, size)) {
      if (range->first > range->last) {
        Headers unsatisfiable;
        unsatisfiable.add("Content-Range", fmt::format("bytes */{}", size));
        co_return co_await exchange.respond(416, std::move(unsatisfiable), std::string());
      }
      first = range->first;
      count = range->last - range->first + 1;
      status = 206;
      headers.add("Content-Range", fmt::format("bytes {}-{}/{}", range->first, range->last, size));
    }
  }
  auto begun = co_await exchange.begin_stream(status, std::move(headers), count);
  if (!begun) co_return begun;
  in.seekg(static_cast<std::streamoff>(first));
  std::string piece(64 * 1024, '\0');
  while (count > 0 && request.method != "HEAD") {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.size()));
    in.read(piece.data(), static_cast<std::streamsize>(want));
    auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) co_return net_fail(NetErrorKind::Io, fmt::format("cannot read {}", path.string()));
    auto w = co_await exchange.write(std::string_view(piece.data(), got));
    if (!w) co_return w;
    count -= got;
  }
  co_return co_await exchange.finish();
}

}  // namespace ql::net
