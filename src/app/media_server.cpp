#include "app/media_server.hpp"

#include <fmt/format.h>

#include "app/loopback_token.hpp"
#include "app/media_asset.hpp"
#include "core/logger.hpp"
#include "net/http_server.hpp"

namespace ql::app {

using net::ServerExchange;
using net::ServerRequest;

namespace {

constexpr std::string_view kMediaTokenHeader = "x-ql-token";

}  // namespace

struct MediaServer::State {
  State(Runtime& rt, MediaServerOptions o)
      : options(std::move(o)),
        server(rt.executor(), net::ServerOptions{.max_connections = kMediaServerMaxConnections}) {
    if (options.token.empty()) options.token = make_loopback_token();
  }

  MediaServerOptions options;
  net::HttpServer server;

  // A media element sends no Origin; a fetch, a preflight or a
  // cross-origin element from the pages sends theirs. Anything else is
  // another site's page reaching for the port.
  bool origin_ok(const ServerRequest& r) const {
    auto o = r.headers.get("Origin");
    return !o || *o == options.page_origin;
  }

  std::optional<net::ServerRefusal> refusal(const ServerRequest& r) const {
    std::optional<net::ServerRefusal> refused;
    if (!origin_ok(r))
      refused = net::ServerRefusal{403, "Forbidden"};
    else if (!loopback_token_matches(r, options.token, kMediaTokenHeader))
      refused = net::ServerRefusal{401, "Unauthorized"};
    if (refused)
      QL_WARN("[Media]", "Refused {} {}: {}", r.method, r.path,
              refused->status == 403 ? "foreign origin" : "missing or wrong token");
    return refused;
  }

  // What answers to the pages' own origin carry. No Cache-Control: with
  // "no-store" WebKitGTK's media engine loads a file's head and then never
  // gets further than 0:00 (it keeps what it reads in its own cache).
  net::Headers access_headers(const ServerRequest& r) const {
    net::Headers h;
    if (r.headers.get("Origin")) h.add("Access-Control-Allow-Origin", options.page_origin);
    h.add("Vary", "Origin");
    return h;
  }

  Task<void> serve(const ServerRequest& r, ServerExchange& ex) {
    co_await serve_media_over_http(options.scope.get(), r, ex, access_headers(r));
  }

  // A page asks before a request it may not send unasked (a Range on a
  // cross-origin element): only GET and HEAD, only the Range header.
  Task<void> preflight(const ServerRequest& r, ServerExchange& ex) {
    net::Headers h = access_headers(r);
    h.add("Access-Control-Allow-Methods", "GET, HEAD");
    h.add("Access-Control-Allow-Headers", "Range");
    h.add("Access-Control-Max-Age", "600");
    (void)co_await ex.respond(204, std::move(h), std::string());
  }
};

MediaServer::MediaServer(Runtime& runtime, MediaServerOptions options)
    : state_(std::make_shared<State>(runtime, std::move(options))) {}

MediaServer::~MediaServer() { stop(); }

net::NetResult<std::uint16_t> MediaServer::start() {
  std::weak_ptr<State> weak = state_;
  auto routed = [weak](Task<void> (State::*handler)(const ServerRequest&, ServerExchange&)) {
    return [weak, handler](const ServerRequest& r, ServerExchange& ex) -> Task<void> {
      auto s = weak.lock();
      if (!s) {
        ex.close_connection();
        co_return;
      }
      co_await ((*s).*handler)(r, ex);
    };
  };
  auto& server = state_->server;
  server.guard([weak](const ServerRequest& head) -> std::optional<net::ServerRefusal> {
    auto s = weak.lock();
    if (!s) return net::ServerRefusal{503, "Service Unavailable"};
    return s->refusal(head);
  });
  const std::string route = fmt::format("{}/*", kMediaRoutePrefix);
  server.route("GET", route, routed(&State::serve));
  server.route("OPTIONS", route, routed(&State::preflight));
  return server.listen(0);
}

void MediaServer::stop() { state_->server.stop(); }

std::string MediaServer::origin() const { return fmt::format("http://127.0.0.1:{}", state_->server.port()); }

const std::string& MediaServer::token() const { return state_->options.token; }

}  // namespace ql::app
