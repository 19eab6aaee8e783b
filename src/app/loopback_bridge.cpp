#include "app/loopback_bridge.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/loopback_token.hpp"
#include "app/media_asset.hpp"
#include "core/logger.hpp"
#include "json/outside.hpp"
#include "net/http_server.hpp"
#include "net/websocket.hpp"

namespace ql::app {

using net::ServerExchange;
using net::ServerRequest;

namespace {

constexpr std::string_view kBridgeTokenHeader = "x-ql-token";

nlohmann::json bridge_error_body(std::string_view text) { return {{"ok", false}, {"error", text}}; }

net::Headers bridge_json_headers() {
  net::Headers h;
  h.add("Content-Type", "application/json");
  h.add("Cache-Control", "no-store");
  return h;
}

Task<void> bridge_refuse(ServerExchange& ex, std::uint16_t status, std::string text) {
  net::Headers h;
  h.add("Content-Type", "text/plain");
  co_await ex.respond(status, std::move(h), std::move(text));
}

// The asset table's entries other than pages (scripts, styles, fonts,
// images) are the program's public code: a page loads them without naming
// the token, which therefore never needs a cookie.
bool bridge_public_asset(const config::EmbeddedAssets* assets, const ServerRequest& r) {
  if (!assets || (r.method != "GET" && r.method != "HEAD")) return false;
  const auto* entry = config::find_asset(*assets, r.path);
  return entry && entry->media_type != "text/html";
}

}  // namespace

struct LoopbackBridge::State : std::enable_shared_from_this<LoopbackBridge::State> {
  State(Runtime& rt, LoopbackBridgeOptions o)
      : runtime(rt), options(std::move(o)), server(rt.executor(), net::ServerOptions{.max_connections = kBridgeMaxConnections}) {
    if (options.token.empty()) options.token = make_loopback_token();
  }

  Runtime& runtime;
  LoopbackBridgeOptions options;
  net::HttpServer server;
  BridgeInvoker invoker;
  PageEmitHandler page_emit;
  ControlHandler control;
  WindowOperationHandler window_operation;
  mutable std::mutex mutex;
  // A page joins before its upgrade is answered: once it sees its socket
  // open, it may make another page emit at once, and that event must reach
  // it too. Events for a page whose socket is not yet open wait in `held`
  // (name, record).
  struct Page {
    std::optional<net::WebSocket> ws;
    std::vector<std::pair<std::string, std::string>> held;
  };
  std::map<std::uint64_t, Page> pages;
  std::uint64_t next_page = 0;
  // Set by stop(): a page that asks to join afterwards is refused, and one
  // whose upgrade completes afterwards is closed at once, instead of joining
  // a list that nobody will close again.
  bool stopped = false;

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", server.port()); }

  // A foreign Origin is refused; requests without one (the harness, a
  // top-level navigation) pass.
  bool origin_ok(const ServerRequest& r) const {
    auto o = r.headers.get("Origin");
    return !o || *o == origin();
  }

  bool token_ok(const ServerRequest& r) const { return loopback_token_matches(r, options.token, kBridgeTokenHeader); }

  // Checked on every request's head, before any body is read: 403 for a
  // foreign Origin, 401 for a missing or wrong token.
  std::optional<net::ServerRefusal> refusal(const ServerRequest& r) const {
    std::optional<net::ServerRefusal> refused;
    if (!origin_ok(r))
      refused = net::ServerRefusal{403, "Forbidden"};
    else if (!bridge_public_asset(options.assets, r) && !token_ok(r))
      refused = net::ServerRefusal{401, "Unauthorized"};
    if (refused)
      QL_WARN("[TestBridge]", "Refused {} {}: {}", r.method, r.path,
              refused->status == 403 ? "foreign origin" : "missing or wrong token");
    return refused;
  }

  void broadcast(const std::string& name, const nlohmann::ordered_json& payload) {
    // Written as text, so the payload's members keep the order they were
    // built in.
    const std::string text =
        fmt::format(R"({{"event":{},"payload":{}}})", nlohmann::json(name).dump(), payload.dump());
    std::vector<net::WebSocket> to;
    {
      std::lock_guard lock(mutex);
      for (auto& [id, page] : pages) {
        if (page.ws) to.push_back(*page.ws);
        else page.held.emplace_back(name, text);
      }
    }
    for (auto& ws : to) deliver(ws, name, text);
  }

  static void deliver(net::WebSocket& ws, std::string_view name, const std::string& text) {
    if (auto posted = ws.post(net::WsMessage::text(text)); !posted)
      QL_WARN("[TestBridge]", "Event {} not delivered to a page: {}", name, posted.error().message);
  }

  Task<void> serve_page_asset(const ServerRequest& r, ServerExchange& ex) {
    auto answer = config::serve_asset(*options.assets, r.path);
    if (answer.status != 200) co_return co_await bridge_refuse(ex, static_cast<std::uint16_t>(answer.status), "Not Found");
    net::Headers h;
    h.add("Content-Type", answer.media_type);
    h.add("Content-Security-Policy", answer.content_security_policy);
    h.add("Cache-Control", "no-store");
    co_await ex.respond(200, std::move(h), std::move(answer.body));
  }

  Task<void> serve_media(const ServerRequest& r, ServerExchange& ex) {
    co_await serve_media_over_http(options.scope.get(), r, ex);
  }

  Task<void> invoke(const ServerRequest& r, ServerExchange& ex) {
    auto body = json::parse_outside(r.body);
    if (!body || !body->is_object() || !body->contains("cmd") || !(*body)["cmd"].is_string())
      co_return co_await respond_json(ex, 400, bridge_error_body("the body must be {cmd, args, label}"));
    std::string cmd = (*body)["cmd"].get<std::string>();
    nlohmann::json args = body->value("args", nlohmann::json::object());
    if (args.is_null()) args = nlohmann::json::object();
    std::string label = body->contains("label") && (*body)["label"].is_string() ? (*body)["label"].get<std::string>() : "";
    if (!invoker) co_return co_await respond_json(ex, 503, bridge_error_body("no command handler"));
    auto rx = invoker(cmd, std::move(args), std::move(label));
    auto& clock = runtime.clock();
    const auto limit = options.reply_limit ? options.reply_limit(cmd) : options.invoke_timeout;
    auto reply = co_await rx.recv(&clock, clock.now() + limit);
    if (!reply) {
      const char* why = reply.error() == RecvError::TimedOut ? "the command did not answer in time"
                                                             : "the command ended without an answer";
      co_return co_await respond_json(ex, 200, bridge_error_body(fmt::format("{}: {}", cmd, why)));
    }
    // The same wire form as the desktop host's, the value's members in the
    // order the command wrote them.
    co_await ex.respond(200, bridge_json_headers(), platform::reply_wire_text(*reply));
  }

  Task<void> window_message(const ServerRequest& r, ServerExchange& ex) {
    auto message = json::parse_outside_ordered(r.body);
    if (!message || !message->is_object())
      co_return co_await respond_json(ex, 400, bridge_error_body("the body must be {label, op, ...}"));
    auto label = message->find("label");
    auto op = message->find("op");
    if (label == message->end() || !label->is_string() || op == message->end() || !op->is_string())
      co_return co_await respond_json(ex, 400, bridge_error_body("the body must be {label, op, ...}"));
    if (!window_operation) co_return co_await respond_json(ex, 503, bridge_error_body("no window handler"));
    // The label names the page's window: the one its operations act on.
    auto done = window_operation(label->get<std::string>(), *message);
    if (!done) co_return co_await respond_json(ex, 200, bridge_error_body(done.error().message));
    co_await respond_json(ex, 200, nlohmann::json{{"ok", true}, {"value", std::move(done->value)}});
    if (done->after_reply) done->after_reply();
  }

  Task<void> control_message(const ServerRequest& r, ServerExchange& ex) {
    auto message = json::parse_outside(r.body);
    if (!message || !message->is_object())
      co_return co_await respond_json(ex, 400, bridge_error_body("the body must be an object"));
    if (!control) co_return co_await respond_json(ex, 503, bridge_error_body("no control handler"));
    // A message of the wrong shape (a member of another type than the
    // handler reads) is the harness's mistake: it gets its error, as text.
    Result<nlohmann::json> answer = fail("the control message could not be handled");
    try {
      answer = control(*message);
    } catch (const std::exception& e) {
      answer = fail(fmt::format("the control message could not be handled: {}", e.what()));
    }
    if (!answer) co_return co_await respond_json(ex, 200, bridge_error_body(answer.error().message));
    nlohmann::json body = {{"ok", true}, {"value", std::move(*answer)}};
    co_await respond_json(ex, 200, body);
  }

  Task<void> events(const ServerRequest& r, ServerExchange& ex) {
    if (!r.is_websocket_upgrade) co_return co_await bridge_refuse(ex, 400, "a WebSocket upgrade is expected");
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex);
      if (!stopped) {
        id = ++next_page;
        pages.emplace(id, Page{});
      }
    }
    if (id == 0) co_return co_await bridge_refuse(ex, 503, "the bridge has stopped");
    net::WsOptions socket_options;
    socket_options.max_message_bytes = kBridgeEventMessageLimit;
    socket_options.receive_queue_bytes = 4 * kBridgeEventMessageLimit;
    auto ws = co_await ex.accept_websocket({}, socket_options);
    {
      std::lock_guard lock(mutex);
      auto page = pages.find(id);
      // Gone when stop() came first: nobody would close this page again.
      if (!ws || page == pages.end()) {
        if (ws) ws->abort();
        if (page != pages.end()) pages.erase(page);
        co_return;
      }
      // In order, and before any later event: those find the socket set
      // only once the lock is released.
      for (const auto& [name, text] : page->second.held) deliver(*ws, name, text);
      page->second.held.clear();
      page->second.ws = *ws;
    }
    for (;;) {
      auto ev = co_await ws->receive();
      if (!ev) break;
      auto* m = std::get_if<net::WsMessage>(&*ev);
      if (!m) break;  // the page closed
      // Refused past the nesting bound before anything copies it; the
      // payload keeps the page's member order.
      auto record = json::parse_outside_ordered(m->data);
      auto emit = record && record->is_object() ? record->find("emit") : nlohmann::ordered_json::iterator();
      if (!record || !record->is_object() || emit == record->end() || !emit->is_string()) {
        QL_WARN("[TestBridge]", "A page sent a malformed event record");
        continue;
      }
      const std::string name = emit->get<std::string>();
      auto member = record->find("payload");
      const nlohmann::ordered_json payload = member == record->end() ? nlohmann::ordered_json() : std::move(*member);
      if (page_emit) page_emit(name, payload);
      else broadcast(name, payload);
    }
    std::lock_guard lock(mutex);
    pages.erase(id);
  }

  static Task<void> respond_json(ServerExchange& ex, std::uint16_t status, nlohmann::json body) {
    co_await ex.respond(status, bridge_json_headers(), body.dump());
  }
};

LoopbackBridge::LoopbackBridge(Runtime& runtime, LoopbackBridgeOptions options)
    : state_(std::make_shared<State>(runtime, std::move(options))) {}

LoopbackBridge::~LoopbackBridge() { stop(); }

void LoopbackBridge::set_invoker(BridgeInvoker invoker) { state_->invoker = std::move(invoker); }
void LoopbackBridge::set_window_operation_handler(WindowOperationHandler handler) {
  state_->window_operation = std::move(handler);
}
void LoopbackBridge::set_page_emit_handler(PageEmitHandler handler) { state_->page_emit = std::move(handler); }
void LoopbackBridge::set_control_handler(ControlHandler handler) { state_->control = std::move(handler); }

net::NetResult<std::uint16_t> LoopbackBridge::start() {
  std::weak_ptr<State> weak = state_;
  auto routed = [weak](Task<void> (State::*handler)(const ServerRequest&, ServerExchange&)) {
    return [weak, handler](const ServerRequest& r, ServerExchange& ex) -> Task<void> {
      auto s = weak.lock();
      if (!s) co_return co_await bridge_refuse(ex, 503, "the bridge has stopped");
      co_await ((*s).*handler)(r, ex);
    };
  };
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = false;
  }
  auto& server = state_->server;
  // Origin and token are checked on the head of every request, before its
  // body is read.
  server.guard([weak](const ServerRequest& head) -> std::optional<net::ServerRefusal> {
    auto s = weak.lock();
    if (!s) return net::ServerRefusal{503, "the bridge has stopped"};
    return s->refusal(head);
  });
  server.route("POST", "/invoke", routed(&State::invoke), {.max_body = kBridgeInvokeBodyLimit});
  server.route("POST", "/control", routed(&State::control_message), {.max_body = kBridgeControlBodyLimit});
  server.route("POST", "/window", routed(&State::window_message), {.max_body = kBridgeControlBodyLimit});
  server.route("GET", "/events", routed(&State::events));
  server.route("GET", "/asset/*", routed(&State::serve_media));
  server.route("GET", "/*", routed(&State::serve_page_asset));
  return server.listen(0);
}

void LoopbackBridge::stop() {
  state_->server.stop();
  std::map<std::uint64_t, State::Page> pages;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    pages.swap(state_->pages);
  }
  for (auto& [id, page] : pages)
    if (page.ws) page.ws->abort();
}

void LoopbackBridge::broadcast(const std::string& name, const nlohmann::ordered_json& payload) {
  state_->broadcast(name, payload);
}

const std::string& LoopbackBridge::token() const { return state_->options.token; }
std::uint16_t LoopbackBridge::port() const { return state_->server.port(); }
std::string LoopbackBridge::origin() const { return state_->origin(); }
std::size_t LoopbackBridge::connected_pages() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(
      std::ranges::count_if(state_->pages, [](const auto& entry) { return entry.second.ws.has_value(); }));
}

}  // namespace ql::app
