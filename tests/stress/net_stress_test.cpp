// The network kit raced on the multi-threaded runtime with the real clock:
// many tasks through one HTTP client (reading, dropping and stopping
// bodies), concurrent WebSocket senders racing a close, a server stopped
// while it serves, a server at its connection cap, and a WebSocket reader
// held to its byte budget by a slow receiver.

#include <atomic>
#include <set>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "net/websocket.hpp"
#include "stress_support.hpp"
#include "support/net/fake_server.hpp"

namespace ql::stress {
namespace {

using ql::test::FakeReply;
using ql::test::FakeServer;
using namespace ql::net;

class NetStress : public StressTest {};

// 8 tasks x 30 requests on one client: each either reads its echoed body
// whole, drops a streamed answer after its first piece, or stops a stream
// from another thread. Every request ends, answers never cross, and the
// client stays usable.
TEST_F(NetStress, ManyTasksShareOneClient) {
  FakeServer fake;
  fake.on("POST", "/echo", ql::test::FakeResponder([](const ServerRequest& r) {
            return FakeReply::text(200, r.query + ":" + r.body);
          }));
  FakeReply stream;
  for (int i = 0; i < 64; ++i) stream.chunks.push_back(std::string(8 * 1024, 's'));
  stream.chunk_interval = 1ms;
  fake.on("GET", "/stream", stream);
  HttpClient client({.timeouts = {.idle_read = 10'000ms}, .body_buffer_limit = 64 * 1024});
  std::atomic<int> echoed{0}, dropped{0}, stopped{0}, wrong{0};

  std::vector<JoinHandle<void>> tasks;
  for (int t = 0; t < 8; ++t) {
    tasks.push_back(spawn(rt.executor(), [&, t]() -> Task<void> {
      for (int i = 0; i < 30; ++i) {
        const int kind = (t + i) % 3;
        if (kind == 0) {
          auto tag = fmt::format("t={}&i={}", t, i);
          HttpRequest request{.method = "POST", .url = fake.url("/echo?" + tag), .body = tag};
          auto res = co_await client.send(std::move(request));
          if (!res) {
            ++wrong;
            continue;
          }
          auto body = co_await res->text();
          if (body && *body == tag + ":" + tag) ++echoed;
          else ++wrong;
        } else if (kind == 1) {
          HttpRequest request{.url = fake.url("/stream")};
          auto res = co_await client.send(std::move(request));
          if (res) (void)co_await res->chunk();
          ++dropped;  // the response goes out of scope mid-body
        } else {
          std::stop_source stop;
          HttpRequest request{.url = fake.url("/stream")};
          auto res = co_await client.send(std::move(request));
          if (!res) {
            ++wrong;
            continue;
          }
          std::jthread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            stop.request_stop();
          });
          auto read = co_await res->read_body([](std::string_view) {}, stop.get_token());
          // Either the whole body beat the stop, or the stop ended it.
          if (read || read.error().kind == NetErrorKind::Stopped) ++stopped;
          else ++wrong;
        }
      }
    }));
  }
  for (auto& task : tasks) rt.block_on(task.join(), kHangLimit);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(echoed.load() + dropped.load() + stopped.load(), 240);
  auto after = rt.block_on([&]() -> Task<NetResult<std::string>> {
    HttpRequest request{.method = "POST", .url = fake.url("/echo?last"), .body = "x"};
    auto res = co_await client.send(std::move(request));
    if (!res) co_return std::unexpected(res.error());
    co_return co_await res->text();
  }, kHangLimit);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(*after, "last:x");
}

// Four senders per socket race each other and then a close: every send ends
// (written, or refused as closed), no echo arrives twice, and nothing waits
// forever. A close drops what the peer had not yet echoed (neither end sends
// data after a close frame), so the full count is checked only on rounds
// that close once every echo is in.
TEST_F(NetStress, ConcurrentWebSocketSendersRaceAClose) {
  FakeServer fake;
  fake.on_websocket("/echo", FakeServer::echo());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    auto ws = rt.block_on([&]() -> Task<NetResult<WebSocket>> {
      WsConnectOptions options{.url = fake.ws_url("/echo")};
      co_return co_await connect_websocket(rt.executor(), std::move(options));
    }, kHangLimit);
    ASSERT_TRUE(ws) << ws.error().message;
    std::atomic<int> sent{0};
    std::atomic<int> received{0};
    // Which wait did not end, with the counts at that moment: a hang here
    // is rare and only under load, so its report must say where it was.
    auto wait_for = [&](const char* step, auto&& task) {
      try {
        return rt.block_on(std::forward<decltype(task)>(task), kHangLimit);
      } catch (const std::runtime_error& e) {
        ADD_FAILURE() << step << " did not end: " << e.what() << " (sent " << sent.load() << ", received "
                      << received.load() << ")";
        throw;
      }
    };
    std::vector<JoinHandle<void>> senders;
    for (int s = 0; s < 4; ++s)
      senders.push_back(spawn(rt.executor(), [&, s]() -> Task<void> {
        for (int i = 0; i < 25; ++i)
          if (co_await ws->send(WsMessage::text(fmt::format("{}-{}", s, i)))) ++sent;
      }));
    auto receiver = spawn(rt.executor(), [&]() -> Task<int> {
      std::set<std::string> seen;
      for (;;) {
        auto ev = co_await ws->receive();
        if (!ev || std::holds_alternative<WsClose>(*ev)) co_return static_cast<int>(seen.size());
        if (!seen.insert(std::get<WsMessage>(*ev).data).second) co_return -1;  // a duplicate
        ++received;
      }
    });
    auto close = [&] {
      wait_for("the close", [&]() -> Task<void> { (void)co_await ws->close(1000, "done"); });
    };
    // Close part-way through the sends on half of the rounds.
    if (round % 2) {
      pause_thread_for(jitter(2000));
      close();
    }
    for (auto& s : senders) wait_for("a sender", s.join());
    if (round % 2 == 0) {
      const auto limit = std::chrono::steady_clock::now() + kHangLimit;
      while (received.load() < 100 && std::chrono::steady_clock::now() < limit) pause_thread_for(200us);
      close();
    }
    int got = wait_for("the receiver", receiver.join());
    EXPECT_GE(got, 0) << "an echo arrived twice";
    EXPECT_LE(got, sent.load());
    if (round % 2 == 0) {
      EXPECT_EQ(got, 100);
    }
  }
}

// Twenty clients stream from a server that is stopped while they read:
// every request ends, with its body or an error, and the server's threads
// are free.
TEST_F(NetStress, ServerStoppedWhileServing) {
  for (int round = 0; round < 5; ++round) {
    auto server = std::make_unique<HttpServer>(rt.executor());
    server->route("GET", "/slow", [this](const ServerRequest&, ServerExchange& ex) -> Task<void> {
      if (!co_await ex.begin_stream(200, {})) co_return;
      for (int i = 0; i < 50; ++i) {
        co_await sleep_for(clock, 200us);
        if (!co_await ex.write(std::string(1024, 'w'))) co_return;
      }
      co_await ex.finish();
    });
    auto port = server->listen(0);
    ASSERT_TRUE(port);
    HttpClient client;
    std::atomic<int> ended{0};
    std::vector<JoinHandle<void>> readers;
    for (int c = 0; c < 20; ++c)
      readers.push_back(spawn(rt.executor(), [&]() -> Task<void> {
        HttpRequest request{.url = fmt::format("http://127.0.0.1:{}/slow", *port)};
        auto res = co_await client.send(std::move(request));
        if (res) (void)co_await res->text();
        ++ended;
      }));
    pause_thread_for(jitter(3000));
    server->stop();
    for (auto& r : readers) rt.block_on(r.join(), kHangLimit);
    EXPECT_EQ(ended.load(), 20);
    server.reset();
  }
}

// Forty clients, plain requests and WebSocket upgrades mixed, against a
// server that holds at most four connections: every one is served in turn,
// refusals and all, and every place under the cap comes back.
TEST_F(NetStress, ConnectionCapHoldsUnderConcurrentClients) {
  HttpServer server(rt.executor(), ServerOptions{.max_connections = 4});
  server.route("POST", "/echo", [](const ServerRequest& r, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, r.body);
  }, RouteOptions{.max_body = 64});
  server.route("GET", "/ws", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    auto ws = co_await ex.accept_websocket();
    if (!ws) co_return;
    auto ev = co_await ws->receive();
    if (ev && std::holds_alternative<WsMessage>(*ev)) (void)co_await ws->send(std::get<WsMessage>(std::move(*ev)));
    (void)co_await ws->close();
  });
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  std::atomic<int> served{0}, refused{0}, wrong{0};
  std::vector<JoinHandle<void>> clients;
  for (int c = 0; c < 40; ++c)
    clients.push_back(spawn(rt.executor(), [&, c]() -> Task<void> {
      if (c % 3 == 0) {
        auto ws = co_await connect_websocket(rt.executor(), {.url = fmt::format("ws://127.0.0.1:{}/ws", *port)});
        if (!ws) {
          ++wrong;
          co_return;
        }
        (void)co_await ws->send(WsMessage::text(std::to_string(c)));
        auto back = co_await ws->receive();
        if (back && std::holds_alternative<WsMessage>(*back) && std::get<WsMessage>(*back).data == std::to_string(c))
          ++served;
        else
          ++wrong;
        co_return;
      }
      HttpClient client;
      // Every fifth body is past the route's limit: refused on its head.
      std::string body = c % 5 == 0 ? std::string(100, 'x') : std::to_string(c);
      auto res = co_await client.send({.method = "POST", .url = fmt::format("http://127.0.0.1:{}/echo", *port), .body = body});
      if (!res) {
        ++wrong;
        co_return;
      }
      auto text = co_await res->text();
      if (res->status() == 413) ++refused;
      else if (res->status() == 200 && text && *text == body) ++served;
      else ++wrong;
    }));
  for (auto& c : clients) rt.block_on(c.join(), kHangLimit);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(served.load() + refused.load(), 40);
  EXPECT_GT(refused.load(), 0);
  const auto limit = std::chrono::steady_clock::now() + kHangLimit;
  while (server.open_connections() > 0 && std::chrono::steady_clock::now() < limit) pause_thread_for(1ms);
  EXPECT_EQ(server.open_connections(), 0u);
}

// A peer floods a socket whose receiver takes messages slowly from another
// task: the reader waits at its byte budget and goes on as the receiver
// takes, every message arrives once and in order, and an abort midway ends
// a reader that waits for room.
TEST_F(NetStress, ReadAheadBudgetFollowsASlowReceiver) {
  FakeServer fake;
  fake.on_websocket("/flood", [](WebSocket ws, ServerRequest) -> Task<void> {
    for (int i = 0; i < 300; ++i)
      if (!co_await ws.send(WsMessage::binary(fmt::format("{:06}", i) + std::string(16 * 1024, 'f')))) co_return;
    (void)co_await ws.close();
  });
  for (int round = 0; round < 6; ++round) {
    WsConnectOptions options{.url = fake.ws_url("/flood")};
    options.options.receive_queue_bytes = 64 * 1024;
    auto ws = rt.block_on(connect_websocket(rt.executor(), std::move(options)), kHangLimit);
    ASSERT_TRUE(ws) << ws.error().message;
    const bool abort_midway = round % 2 == 1;
    auto receiver = spawn(rt.executor(), [&, ws = *ws]() mutable -> Task<int> {
      int next = 0;
      for (;;) {
        if (abort_midway && next == 100) {
          ws.abort();
          co_return next;
        }
        auto ev = co_await ws.receive();
        if (!ev || !std::holds_alternative<WsMessage>(*ev)) co_return next;
        if (std::get<WsMessage>(*ev).data.substr(0, 6) != fmt::format("{:06}", next)) co_return -1;
        ++next;
        if (next % 16 == 0) co_await sleep_for(clock, 200us);
        if (ws.read_ahead_bytes() > 64 * 1024 + 17 * 1024) co_return -2;
      }
    });
    int got = rt.block_on(receiver.join(), kHangLimit);
    EXPECT_EQ(got, abort_midway ? 100 : 300) << "round " << round;
  }
}

}  // namespace
}  // namespace ql::stress
