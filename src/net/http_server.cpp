#include "net/http_server.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include "core/logger.hpp"
#include "net/server_state.hpp"

namespace ql::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using ServerState = HttpServer::State;

bool server_stopped(ServerState& state) {
  std::lock_guard lock(state.mutex);
  return state.stopped;
}

// Out of descriptors (the process's or the system's): accepting again at
// once fails the same way, so the loop waits for a connection to end or for
// a short pause, whichever comes first.
bool accept_out_of_descriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory;
}

Task<void> run_accept_loop(std::shared_ptr<ServerState> state, std::shared_ptr<tcp::acceptor> acceptor) {
  using namespace std::chrono_literals;
  asio::steady_timer pause(acceptor->get_executor());
  asio::steady_timer idle_check(acceptor->get_executor());
  auto backoff = 50ms;
  bool warned = false;
  for (;;) {
    // At the cap: accept nothing until a connection ends (the kernel keeps
    // the newcomers in the listen queue meanwhile). A connection that has
    // sent no request head for a while is asked to make room; the check
    // is made again every so often, for idle connections age.
    while (state->open.load() >= state->cap.load()) {
      if (server_stopped(*state)) co_return;
      const auto cutoff = std::chrono::steady_clock::now() - kServerIdleEvictionAge;
      if (auto idle = state->longest_idle_since(cutoff.time_since_epoch().count())) idle->evict_if_idle();
      idle_check.expires_after(kServerIdleEvictionAge / 2);
      idle_check.async_wait([state](const boost::system::error_code& ec) {
        if (!ec) (void)state->slot_freed_tx.try_send(true);
      });
      (void)co_await state->slot_freed_rx.recv();
      idle_check.cancel();
    }
    if (server_stopped(*state)) co_return;
    // Each connection runs on its own strand.
    Executor strand = asio::make_strand(state->executor);
    auto [ec, socket] = co_await acceptor->async_accept(strand, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open() || server_stopped(*state)) co_return;
      if (accept_out_of_descriptors(ec)) {
        if (!warned)
          QL_WARN("[HttpServer]", "Cannot accept on port {}: {}; pausing until a connection ends", state->port,
                  ec.message());
        warned = true;
        pause.expires_after(backoff);
        (void)co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        backoff = std::min<std::chrono::milliseconds>(backoff * 2, 1s);
      }
      continue;  // the listener stays up
    }
    // A connection the kernel handed over while the server was stopping
    // closes with its socket.
    if (server_stopped(*state)) co_return;
    backoff = 50ms;
    warned = false;
    socket.set_option(tcp::no_delay(true), ec);
    state->open.fetch_add(1);
    auto slot = std::make_shared<detail::ConnectionSlot>(state);
    auto id = state->next_connection.fetch_add(1) + 1;
    detail::start_server_session(state, id, std::move(socket), std::move(slot));
  }
}

// A quarter of the descriptors this process may open: the rest stay for
// files, devices and outgoing connections.
std::size_t connection_cap_for_descriptors(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::max<std::size_t>(wanted, 1);
  auto fit = static_cast<std::size_t>(limit.rlim_cur / 4);
  return std::max<std::size_t>(std::min(wanted, fit), 1);
}

}  // namespace

HttpServer::HttpServer(Executor executor, ServerOptions options)
    : state_(std::make_shared<State>(std::move(executor), std::move(options))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::route(std::string method, std::string path, ServerHandler handler, RouteOptions options) {
  State::Route r;
  r.method = std::move(method);
  if (path.size() >= 2 && path.ends_with("/*")) {
    r.prefix = true;
    path.pop_back();
  }
  r.path = std::move(path);
  r.handler = std::move(handler);
  r.options = std::move(options);
  state_->routes.push_back(std::move(r));
}

void HttpServer::fallback(ServerHandler handler, RouteOptions options) {
  state_->fallback.method = "*";
  state_->fallback.handler = std::move(handler);
  state_->fallback.options = std::move(options);
}

void HttpServer::guard(ServerGuard guard) { state_->server_guard = std::move(guard); }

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
  state_->cap.store(connection_cap_for_descriptors(state_->options.max_connections));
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

std::uint64_t HttpServer::idle_connections_dropped() const { return state_->idle_dropped.load(); }

std::size_t HttpServer::open_connections() const { return state_->open.load(); }

std::size_t HttpServer::max_connections() const {
  auto cap = state_->cap.load();
  return cap ? cap : state_->options.max_connections;
}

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
  // An accept loop waiting for a free slot looks again and ends.
  (void)state_->slot_freed_tx.try_send(true);
  // The port stops taking connections before stop() returns: shutting a
  // listening socket's reading side ends its listening at once (and fails
  // the pending accept), while the socket itself closes on its executor,
  // where the accept loop uses it.
  if (acceptor) {
    ::shutdown(acceptor->native_handle(), SHUT_RD);
    asio::post(acceptor->get_executor(), [acceptor] {
      boost::system::error_code ignored;
      acceptor->close(ignored);
    });
  }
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

namespace {

// A file descriptor closed when it goes.
struct ServedFile {
  int fd = -1;
  ~ServedFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Task<NetResult<void>> serve_file(const ServerRequest& request, ServerExchange& exchange,
                                 const std::filesystem::path& path, std::string content_type, Headers extra) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer, holding a runtime worker; for a regular file it changes nothing.
  ServedFile file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) co_return co_await exchange.respond(404, detail::server_text_headers(), std::string("Not Found"));
  co_return co_await serve_open_file(request, exchange, file.fd, path, std::move(content_type), std::move(extra));
}

Task<NetResult<void>> serve_open_file(const ServerRequest& request, ServerExchange& exchange, int fd,
                                      const std::filesystem::path& path, std::string content_type, Headers extra) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    co_return co_await exchange.respond(404, detail::server_text_headers(), std::string("Not Found"));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t first = 0;
  std::uint64_t count = size;
  std::uint16_t status = 200;
  Headers headers = std::move(extra);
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
  std::string piece(64 * 1024, '\0');
  auto offset = static_cast<off_t>(first);
  while (count > 0 && request.method != "HEAD") {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.size()));
    auto got = ::pread(fd, piece.data(), want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      co_return net_fail(NetErrorKind::Io, fmt::format("cannot read {}: {}", path.string(),
                                                       got < 0 ? std::strerror(errno) : "the file shrank"));
    auto w = co_await exchange.write(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    if (!w) co_return w;
    count -= static_cast<std::uint64_t>(got);
    offset += got;
  }
  co_return co_await exchange.finish();
}

}  // namespace ql::net
