/*
 * Runs an HTTP server on its own runtime and answers from scripts that tests register by method
 * and path. Registration calls fill scripts_ under mutex_. For each request the server starts
 * handle(), which records it, picks a script under the same lock, then lets go of the lock to run
 * a responder, drive a WebSocket or send the reply through answer(). arrived_ is signalled both
 * when a request is recorded and when a handler ends, so wait_for_requests() and stop() share it.
 * Setting stopping_ cuts sleeps short, which is how delayed or hanging replies end at shutdown.
 */
#include "support/net/fake_server.hpp"

#include <stdexcept>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "net/tls.hpp"

namespace ql::test {

FakeReply FakeReply::text(std::uint16_t status, std::string body) {
  FakeReply r;
  r.status = status;
  r.headers.add("Content-Type", "text/plain");
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::json(std::uint16_t status, std::string body) {
  FakeReply r;
  r.status = status;
  r.headers.add("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

// status stays at its default of 200. An empty event list leaves chunks empty, so answer() then
// sends a plain empty body instead of a stream.
FakeReply FakeReply::sse(std::vector<std::string> events, std::chrono::milliseconds interval) {
  FakeReply r;
  r.headers.add("Content-Type", "text/event-stream");
  r.headers.add("Cache-Control", "no-cache");
  for (auto& e : events) r.chunks.push_back("data: " + e + "\n\n");
  r.chunk_interval = interval;
  return r;
}

FakeReply FakeReply::ndjson(std::vector<std::string> lines, std::chrono::milliseconds interval) {
  FakeReply r;
  r.headers.add("Content-Type", "application/x-ndjson");
  for (auto& l : lines) r.chunks.push_back(l + "\n");
  r.chunk_interval = interval;
  return r;
}

FakeServer::FakeServer(FakeServerOptions options) : tls_(options.ca != nullptr) {
  // The runtime comes first because the server is built on its executor; scripts run on its two
  // workers, not on the test's thread.
  rt_ = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .blocking_threads = 1});
  net::ServerOptions server_options;
  // It plays a remote service: reached under that service's name through
  // the endpoint override, taking uploads of any size a test sends.
  server_options.check_host = false;
  server_options.max_request_body = 64 * 1024 * 1024;
  server_options.max_connections = 256;
  // A remote service keeps a connection that is slow to send its request
  // far longer than the program's own servers do; here the client shares a
  // loaded machine (and often its process) with the server, and a TLS
  // handshake can take seconds to be scheduled.
  server_options.head_timeout = std::chrono::seconds(60);
  if (options.ca) {
    auto id = options.ca->issue(options.names);
    auto ctx = net::make_server_tls_context(id.cert_chain_pem, id.key_pem);
    if (!ctx) throw std::runtime_error("fake server TLS: " + ctx.error().message);
    server_options.tls = *ctx;
  }
  server_ = std::make_unique<net::HttpServer>(rt_->executor(), server_options);
  // The fallback captures this, so the fake has to stay at one address while it serves; the
  // deleted copy operations keep it there.
  server_->fallback([this](const net::ServerRequest& r, net::ServerExchange& ex) { return handle(r, ex); });
  auto port = server_->listen(options.port);
  if (!port) throw std::runtime_error("fake server: " + port.error().message);
  // Keeps the port listen() reports, not the one asked for, since asking for 0 yields a free port
  // that url() and port() must know.
  port_ = *port;
}

FakeServer::~FakeServer() {
  stop();
  // Let the closed connections unwind on their strands.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // stop() has to run before this, as handlers need live threads to notice stopping_. The runtime
  // goes before the server because suspended handlers still refer to the server's exchanges, and
  // their Done guards lock mutex_, which is alive until this destructor body ends.
  rt_.reset();  // joins the fake's threads; their coroutines are destroyed
  server_.reset();
}

// May run twice, once from a test and again from the destructor; the second pass finds sockets_
// already emptied by the first.
void FakeServer::stop() {
  // Set before the sockets are swapped out, so no accepted socket slips through: a handler that
  // takes the lock before the swap has its socket aborted below, and one that takes it later sees
  // stopping_ and leaves.
  stopping_ = true;
  server_->stop();
  std::vector<net::WebSocket> sockets;
  {
    std::lock_guard lock(mutex_);
    sockets.swap(sockets_);
  }
  for (auto& ws : sockets) ws.abort();
  sockets.clear();
  {
    // Handlers notice the stop within one sleep slice; a bounded wait keeps
    // a stuck script from hanging the test.
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return active_handlers_ == 0; });
  }
}

std::string FakeServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
}

std::string FakeServer::ws_url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "wss" : "ws", port_, path);
}

// Call with mutex_ held. A missing entry is created empty, and references stay valid as other
// scripts are added, since std::map does not move its nodes.
FakeServer::Script& FakeServer::script_for(const std::string& method, const std::string& path) {
  return scripts_[{method, path}];
}

void FakeServer::on(std::string method, std::string path, FakeReply reply) {
  // The responder holds its own copy of the reply and returns a fresh copy per request, so the
  // same answer can be given any number of times.
  on(std::move(method), std::move(path), FakeResponder([reply](const net::ServerRequest&) { return reply; }));
}

void FakeServer::on(std::string method, std::string path, FakeResponder responder) {
  std::lock_guard lock(mutex_);
  // Replaces only the responder; replies already queued and WebSocket settings for the same key
  // stay in force.
  script_for(method, path).responder = std::move(responder);
}

// The returned function refers to this fake and must not be called after the fake is gone.
FakeRouter FakeServer::router() {
  return [this](std::string method, std::string path, FakeResponder responder) {
    on(std::move(method), std::move(path), std::move(responder));
  };
}

void FakeServer::enqueue(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  script_for(method, path).queued.push_back(std::move(reply));
}

void FakeServer::on_websocket(std::string path, FakeWsScript script, net::Headers accept_headers, FakeWsGate gate) {
  std::lock_guard lock(mutex_);
  // Upgrades are filed under "GET", the method a WebSocket handshake uses, so one path can hold
  // both a WebSocket script and ordinary GET replies.
  auto& s = script_for("GET", path);
  s.ws = std::move(script);
  s.ws_gate = std::move(gate);
  s.ws_headers = std::move(accept_headers);
  // handle() looks at a refusal before a script, so an earlier refuse_websocket() would otherwise
  // keep winning.
  s.ws_refusal.reset();
}

void FakeServer::refuse_websocket(std::string path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  auto& s = script_for("GET", path);
  s.ws.reset();
  s.ws_refusal = std::move(reply);
}

std::vector<net::ServerRequest> FakeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeServer::requests_in_hand() const {
  std::lock_guard lock(mutex_);
  return active_handlers_;
}

std::vector<std::string> FakeServer::unanswered() const {
  std::lock_guard lock(mutex_);
  return unanswered_;
}

bool FakeServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Counts from the start of the fake's life, not from this call: after three requests, waiting
  // for one more means passing 4. Returns true at once if the count is already reached.
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

Task<void> FakeServer::handle(const net::ServerRequest& request, net::ServerExchange& exchange) {
  {
    std::lock_guard lock(mutex_);
    ++active_handlers_;
  }
  // Counts the handler out on every way out of handle(), including an exception or the coroutine
  // being destroyed while suspended. The wait in stop() and requests_in_hand() both depend on this
  // count.
  struct Done {
    FakeServer* fake;
    ~Done() {
      std::lock_guard lock(fake->mutex_);
      --fake->active_handlers_;
      fake->arrived_.notify_all();
    }
  } done{this};
  std::optional<FakeReply> reply;
  std::optional<FakeResponder> responder;
  std::optional<FakeWsScript> ws;
  net::Headers ws_headers;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    arrived_.notify_all();
    // Tries the exact path, then the patterns, for one method. An exact entry wins even when its
    // queue is used up and it has no responder: the request then gets the 404, not the pattern's
    // answer.
    auto find = [&](const std::string& method) -> Script* {
      auto it = scripts_.find({method, request.path});
      if (it != scripts_.end()) return &it->second;
      // A pattern "<prefix>/*": the longest one whose prefix the path
      // continues.
      Script* best = nullptr;
      std::size_t best_length = 0;
      for (auto& [key, script] : scripts_) {
        const auto& [m, pattern] = key;
        if (m != method || !pattern.ends_with("/*")) continue;
        const std::string_view prefix(pattern.data(), pattern.size() - 1);
        if (request.path.size() > prefix.size() && request.path.starts_with(prefix) && prefix.size() > best_length) {
          best = &script;
          best_length = prefix.size();
        }
      }
      return best;
    };
    // The method outranks the path: a pattern under the request's own method is chosen before an
    // exact path registered for "*". HEAD borrows the GET script when it has none.
    Script* s = find(request.method);
    if (!s && request.method == "HEAD") s = find("GET");
    if (!s) s = find("*");
    // Upgrades are settled before the queue, so queued replies are left for ordinary requests. The
    // gate runs with mutex_ held and, unlike a responder, must not call methods of this fake that
    // lock it.
    if (s && request.is_websocket_upgrade && (s->ws || s->ws_refusal)) {
      if (s->ws_refusal) {
        reply = *s->ws_refusal;
      } else if (auto refused = s->ws_gate ? s->ws_gate(request) : std::nullopt) {
        reply = std::move(*refused);
      } else {
        // Copied into this coroutine's frame. A script such as close_with() reads its captures
        // while suspended, so they must outlive a later on_websocket() that replaces the stored
        // one.
        ws = *s->ws;
        ws_headers = s->ws_headers;
      }
    } else if (s && !s->queued.empty()) {
      reply = std::move(s->queued.front());
      s->queued.pop_front();
    } else if (s && s->responder) {
      responder = s->responder;
    }
  }
  if (responder) {
    // One at a time, as scripts expect; outside the lock above, so a
    // responder may read the requests or change the scripts.
    std::lock_guard lock(responder_mutex_);
    reply = (*responder)(request);
  }
  if (ws) {
    auto socket = co_await exchange.accept_websocket(std::move(ws_headers));
    if (!socket) co_return;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) co_return;
      sockets_.push_back(*socket);
    }
    // The script is given the socket by move, so a second handle stays here to drop the connection
    // once the script returns.
    net::WebSocket keep = *socket;
    co_await (*ws)(std::move(*socket), request);
    keep.abort();
    co_return;
  }
  if (!reply) {
    {
      std::lock_guard lock(mutex_);
      unanswered_.push_back(fmt::format("{} {}", request.method, request.path));
    }
    reply = FakeReply::text(404, fmt::format("no script for {} {}", request.method, request.path));
  }
  co_await answer(*reply, exchange);
}

Task<void> FakeServer::sleep(std::chrono::milliseconds d) {
  // Slices of at most 20 ms, so a shutting-down fake is not held up; the
  // timer belongs to the waiting coroutine.
  auto until = std::chrono::steady_clock::now() + d;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  // A 50 ms wait becomes slices of about 20, 20 and 10 ms, with stopping_ checked before each.
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(until - std::chrono::steady_clock::now(),
                                                                      std::chrono::milliseconds(20)));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

// The flags are tested in a fixed order: the delay applies to every kind of reply, then hang beats
// hang_up, which beats hang_after_head, and only then do chunks or the body go out. A reply with
// both delay and hang_up thus waits, then drops the connection.
Task<void> FakeServer::answer(const FakeReply& reply, net::ServerExchange& exchange) {
  if (reply.delay.count() > 0) co_await sleep(reply.delay);
  if (reply.hang) {
    while (!stopping_) co_await sleep(std::chrono::hours(1));
    co_return;
  }
  if (reply.hang_up) {
    exchange.close_connection();
    co_return;
  }
  if (reply.hang_after_head) {
    auto begun = co_await exchange.begin_stream(reply.status, reply.headers, std::nullopt);
    (void)begun;
    while (!stopping_) co_await sleep(std::chrono::hours(1));
    co_return;
  }
  // Without chunks, stream_length and chunk_interval have no effect.
  if (reply.chunks.empty()) {
    co_await exchange.respond(reply.status, reply.headers, reply.body);
    co_return;
  }
  auto begun = co_await exchange.begin_stream(reply.status, reply.headers, reply.stream_length);
  if (!begun) co_return;
  std::uint64_t sent = 0;
  for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
    // Pauses fall between pieces, not before the first: three chunks at 100 ms take two pauses.
    if (i > 0 && reply.chunk_interval.count() > 0) co_await sleep(reply.chunk_interval);
    if (stopping_) co_return;
    if (!co_await exchange.write(reply.chunks[i])) co_return;
    sent += reply.chunks[i].size();
  }
  // With 10 bytes announced and chunks of 3 and 2, sent is 5, so the connection is closed and the
  // client sees a short body. When the sum reaches the announced length, finish() ends the stream
  // normally.
  if (reply.stream_length && sent < *reply.stream_length) {
    exchange.close_connection();
    co_return;
  }
  co_await exchange.finish();
}

bool FakeServer::send_text(net::WebSocket ws, std::string text) {
  // Blocks the calling thread until the send succeeds or fails.
  return rt_->block_on(ws.send(net::WsMessage::text(std::move(text)))).has_value();
}

bool FakeServer::send_ping(net::WebSocket ws) { return rt_->block_on(ws.ping()).has_value(); }

void FakeServer::start_close(net::WebSocket ws, std::uint16_t code, std::string reason) {
  // The closure itself is handed to spawn_detached, not a started task: a coroutine lambda reads
  // its captures from the closure object, which must therefore live as long as the coroutine.
  auto body = [ws, code, reason = std::move(reason)]() mutable -> Task<void> {
    (void)co_await ws.close(code, std::move(reason));
  };
  spawn_detached(rt_->executor(), std::move(body), "fake-server-close");
}

void FakeServer::start_send_texts(net::WebSocket ws, std::vector<std::string> texts) {
  auto body = [ws, texts = std::move(texts)]() mutable -> Task<void> {
    // Each send is awaited before the next, which keeps the order; the first failure drops the
    // remaining texts.
    for (auto& text : texts)
      if (!co_await ws.send(net::WsMessage::text(std::move(text)))) co_return;
  };
  spawn_detached(rt_->executor(), std::move(body), "fake-server-send");
}

void FakeServer::start_send_texts_then_close(net::WebSocket ws, std::vector<std::string> texts, std::uint16_t code,
                                             std::string reason) {
  // A failed send returns early, so the close is then not attempted.
  auto body = [ws, texts = std::move(texts), code, reason = std::move(reason)]() mutable -> Task<void> {
    for (auto& text : texts)
      if (!co_await ws.send(net::WsMessage::text(std::move(text)))) co_return;
    (void)co_await ws.close(code, std::move(reason));
  };
  spawn_detached(rt_->executor(), std::move(body), "fake-server-send-close");
}

FakeWsScript FakeServer::echo() {
  return [](net::WebSocket ws, net::ServerRequest) -> Task<void> {
    for (;;) {
      auto ev = co_await ws.receive();
      if (!ev) co_return;
      auto* message = std::get_if<net::WsMessage>(&*ev);
      if (!message) co_return;  // the peer closed; the reply close was sent
      if (!co_await ws.send(std::move(*message))) co_return;
    }
  };
}

FakeWsScript FakeServer::close_with(std::uint16_t code, std::string reason, std::vector<std::string> messages) {
  // The script can run for several connections, so it copies its messages and reason where the
  // one-shot senders above move theirs. After the close it discards whatever arrives until a
  // receive fails.
  return [code, reason, messages](net::WebSocket ws, net::ServerRequest) -> Task<void> {
    for (const auto& m : messages)
      if (!co_await ws.send(net::WsMessage::text(m))) co_return;
    co_await ws.close(code, reason);
    // Wait for the peer's answering close frame.
    while (co_await ws.receive()) {
    }
  };
}

}  // namespace ql::test
