#pragma once
// A loopback fake of an outside web service, for GoogleTest. It listens on
// 127.0.0.1 (plain or TLS under the test CA), records every request exactly
// as it arrived (method, path, query, headers in order, body bytes, TCP
// connection) and answers from a script: status, headers, body, a delay, a
// hang, a chunked body, server-sent events, NDJSON, or a WebSocket exchange
// (including a refused upgrade and server-initiated closes).
//
//   FakeServer fake;
//   fake.on("PUT", "/v3/rest/upload", FakeReply::text(308, ""));
//   ScopedEndpointOverride seam("api.quillory.com", fake.port());
//   ... client code calls https://api.quillory.com/v3/rest/upload ...
//   EXPECT_EQ(fake.requests().at(0).method, "PUT");
//
// Scripts may be changed at any time; the fake runs on its own threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime.hpp"
#include "net/http_server.hpp"
#include "support/net/test_ca.hpp"

namespace ql::test {

struct FakeReply {
  std::uint16_t status = 200;
  net::Headers headers;
  std::string body;
  // When not empty, the body goes out chunked, one piece per write, with
  // `chunk_interval` between pieces (and `body` is not used).
  std::vector<std::string> chunks;
  std::chrono::milliseconds chunk_interval{0};
  // With `chunks`: announce this Content-Length instead of sending the body
  // chunked. When the chunks hold fewer bytes, the connection is dropped
  // after the last one (a body cut short).
  std::optional<std::uint64_t> stream_length;
  // Waits this long before answering.
  std::chrono::milliseconds delay{0};
  // Never answers (the connection stays open until the fake ends).
  bool hang = false;
  // Sends status and headers, then stalls with the body unsent.
  bool hang_after_head = false;
  // Closes the connection without answering.
  bool hang_up = false;

  static FakeReply text(std::uint16_t status, std::string body);
  static FakeReply json(std::uint16_t status, std::string body);
  // One "data: <event>\n\n" per event, chunked, as text/event-stream.
  static FakeReply sse(std::vector<std::string> events, std::chrono::milliseconds interval = {});
  // One line per value, chunked, as application/x-ndjson.
  static FakeReply ndjson(std::vector<std::string> lines, std::chrono::milliseconds interval = {});
};

using FakeResponder = std::function<FakeReply(const net::ServerRequest&)>;
// Runs one accepted WebSocket; the connection is dropped when it returns
// (after a close handshake, if the script made one).
using FakeWsScript = std::function<Task<void>(net::WebSocket, net::ServerRequest)>;
// Looks at an upgrade before it is accepted: a reply refuses it with that
// answer instead of 101.
using FakeWsGate = std::function<std::optional<FakeReply>(const net::ServerRequest&)>;

// Registers an answer for `method` `path`: FakeServer::on, or a composite
// fake's own registration (which may put hooks in front of it).
using FakeRouter = std::function<void(std::string method, std::string path, FakeResponder responder)>;

struct FakeServerOptions {
  // Serve https/wss with a certificate of `ca` for `names` (and 127.0.0.1).
  const TestCa* ca = nullptr;
  std::vector<std::string> names{"localhost"};
  // The port to listen on (0: a free one).
  std::uint16_t port = 0;
};

class FakeServer {
 public:
  explicit FakeServer(FakeServerOptions options = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Stops serving, as a server that went away: the port takes no more
  // connections (they are refused), accepted sockets are dropped and open
  // connections closed. What was recorded stays readable.
  void stop();
  // "http://127.0.0.1:<port>" + path (https with a CA).
  std::string url(std::string_view path = "/") const;
  // "ws://127.0.0.1:<port>" + path (wss with a CA).
  std::string ws_url(std::string_view path = "/") const;

  // Answers every `method` `path` request with `reply` ("*" for any method).
  // A path ending in "/*" answers every path below its prefix that has no
  // script of its own (the longest such prefix wins).
  void on(std::string method, std::string path, FakeReply reply);
  void on(std::string method, std::string path, FakeResponder responder);
  // A router that registers with on().
  FakeRouter router();
  // Answers the next request of `method` `path` with `reply`; queued replies
  // go first, in order, before any on() script.
  void enqueue(std::string method, std::string path, FakeReply reply);
  // Accepts upgrades on `path` (those `gate` lets through) and runs
  // `script` on each.
  void on_websocket(std::string path, FakeWsScript script, net::Headers accept_headers = {}, FakeWsGate gate = {});
  // Answers upgrades on `path` with `reply` instead of 101.
  void refuse_websocket(std::string path, FakeReply reply);

  // Every request so far, in arrival order.
  std::vector<net::ServerRequest> requests() const;
  // "<method> <path>" of each request that no script answered (its answer
  // was 404 "no script for ..."), in arrival order.
  std::vector<std::string> unanswered() const;
  // The requests that arrived and whose answer is not yet sent in full: a
  // request is in requests() before its script has read the state it
  // answers from, so a check that changes a script for the next request
  // waits until this is 0.
  int requests_in_hand() const;
  // Waits (real time, up to `limit`) until at least `n` requests arrived.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  // TCP connections accepted so far.
  std::uint64_t connections() const { return server_->connections_accepted(); }
  Runtime& runtime() { return *rt_; }

  // Sends a text frame on an accepted socket, from the test's thread.
  bool send_text(net::WebSocket ws, std::string text);
  // Sends a ping control frame on an accepted socket, from the test's thread.
  bool send_ping(net::WebSocket ws);
  // Starts a server-side close of an accepted socket. The close completes
  // only once the client answers it, so it is not waited for: a client
  // driven by the test's own thread can answer.
  void start_close(net::WebSocket ws, std::uint16_t code, std::string reason);
  // Starts sending text frames on an accepted socket, in order, without
  // waiting: for a handler that runs on the fake's own threads.
  void start_send_texts(net::WebSocket ws, std::vector<std::string> texts);
  // The same, then a server-side close with `code` and `reason` once the
  // last frame is out.
  void start_send_texts_then_close(net::WebSocket ws, std::vector<std::string> texts, std::uint16_t code,
                                   std::string reason);
  // Waits `d` of real time inside a script (the fake's delays are real: it
  // plays a remote service); ends early when the fake shuts down.
  Task<void> sleep(std::chrono::milliseconds d);
  // A script that echoes every message back until the peer closes.
  static FakeWsScript echo();
  // A script that sends `messages`, then closes with `code` and `reason`.
  static FakeWsScript close_with(std::uint16_t code, std::string reason, std::vector<std::string> messages = {});

 private:
  struct Script {
    std::optional<FakeResponder> responder;
    std::deque<FakeReply> queued;
    std::optional<FakeWsScript> ws;
    FakeWsGate ws_gate;
    net::Headers ws_headers;
    std::optional<FakeReply> ws_refusal;
  };
  Task<void> handle(const net::ServerRequest& request, net::ServerExchange& exchange);
  Task<void> answer(const FakeReply& reply, net::ServerExchange& exchange);
  Script& script_for(const std::string& method, const std::string& path);

  // Shutting down: sleeps end, accepted sockets are dropped, and the
  // destructor waits for running handlers before the runtime goes.
  std::atomic<bool> stopping_{false};
  int active_handlers_ = 0;
  std::vector<net::WebSocket> sockets_;
  bool tls_ = false;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  // Held while a responder runs (taken after mutex_ is let go).
  std::mutex responder_mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::pair<std::string, std::string>, Script> scripts_;
  std::vector<net::ServerRequest> requests_;
  std::vector<std::string> unanswered_;
  // Declared last: stopped first, so no handler outlives the state above.
  std::unique_ptr<Runtime> rt_;
  std::unique_ptr<net::HttpServer> server_;
};

}  // namespace ql::test
