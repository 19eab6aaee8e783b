// The WebSocket client against loopback fakes (and the server end through
// them): refused upgrades, header order, close codes, pings, TLS trust and
// the bounded send queue.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>

#include "net/endpoint.hpp"
#include "net/net_test_util.hpp"
#include "net/websocket.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/test_ca.hpp"

namespace ql::net {
namespace {

using ql::test::FakeReply;
using ql::test::FakeServer;
using namespace std::chrono_literals;

class WebSocketTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = test::make_net_runtime();

  NetResult<WebSocket> connect(WsConnectOptions options) {
    return rt->block_on([&]() -> Task<NetResult<WebSocket>> {
      co_return co_await connect_websocket(rt->executor(), std::move(options));
    });
  }
  NetResult<WsEvent> receive(WebSocket& ws) {
    return rt->block_on([&]() -> Task<NetResult<WsEvent>> { co_return co_await ws.receive(); }, 10'000ms);
  }
};

TEST_F(WebSocketTest, RefusedUpgradeReportsStatusAndBody) {
  FakeServer fake;
  fake.refuse_websocket("/v1/listen", FakeReply::json(402, R"({"err_code":"INSUFFICIENT_CREDITS"})"));
  auto ws = connect({.url = fake.ws_url("/v1/listen")});
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().kind, NetErrorKind::UpgradeRefused);
  EXPECT_EQ(ws.error().status, 402);
  EXPECT_EQ(ws.error().body, R"({"err_code":"INSUFFICIENT_CREDITS"})");
  EXPECT_NE(ws.error().message.find("402 Payment Required"), std::string::npos) << ws.error().message;
}

// A handshake nobody answers is a time-out, not a refusal; a refusal with
// a long body still reports its own status.
TEST_F(WebSocketTest, HandshakeTimeOutsAndLongRefusalsAreToldApart) {
  FakeServer fake;
  fake.refuse_websocket("/silent", FakeReply{.hang = true});
  auto silent = connect({.url = fake.ws_url("/silent"), .handshake_timeout = 300ms});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, NetErrorKind::Timeout) << silent.error().message;
  EXPECT_FALSE(silent.error().status.has_value());

  fake.refuse_websocket("/long", FakeReply::text(403, std::string(256 * 1024, 'x')));
  auto refused = connect({.url = fake.ws_url("/long")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, NetErrorKind::UpgradeRefused) << refused.error().message;
  EXPECT_EQ(refused.error().status, 403);
}

// A refusal far larger than any explanation keeps its status, and only the
// start of its body is read, whether its length is announced or chunked.
TEST_F(WebSocketTest, HugeRefusalsKeepTheirStatusAndAreReadOnlyInPart) {
  FakeServer fake;
  const std::string body = R"({"err_code":"INSUFFICIENT_CREDITS"})" + std::string(9 * 1024 * 1024, ' ');
  FakeReply chunked;
  chunked.status = 402;
  for (std::size_t at = 0; at < body.size(); at += 1024 * 1024) chunked.chunks.push_back(body.substr(at, 1024 * 1024));
  fake.refuse_websocket("/announced", FakeReply::json(402, body));
  fake.refuse_websocket("/chunked", chunked);
  for (const char* path : {"/announced", "/chunked"}) {
    SCOPED_TRACE(path);
    auto ws = connect({.url = fake.ws_url(path)});
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error().kind, NetErrorKind::UpgradeRefused) << ws.error().message;
    EXPECT_EQ(ws.error().status, 402);
    EXPECT_NE(ws.error().message.find("402 Payment Required"), std::string::npos) << ws.error().message;
    EXPECT_TRUE(ws.error().body.starts_with(R"({"err_code":"INSUFFICIENT_CREDITS"})"));
    EXPECT_LT(ws.error().body.size(), 256u * 1024);
  }
}

// Messages read ahead of a receiver that does not take them stop at the
// byte budget (and one message past it), however many the peer sends.
TEST_F(WebSocketTest, ReadAheadIsBoundedInBytes) {
  FakeServer fake;
  fake.on_websocket("/flood", [](WebSocket ws, ServerRequest) -> Task<void> {
    const std::string block(256 * 1024, 'f');
    for (int i = 0; i < 40; ++i)
      if (!co_await ws.send(WsMessage::binary(block))) co_return;
  });
  WsConnectOptions options{.url = fake.ws_url("/flood")};
  options.options.receive_queue_bytes = 1024 * 1024;
  auto ws = connect(options);
  ASSERT_TRUE(ws) << ws.error().message;
  // The reader stops once it is past the budget: wait for that (a loaded
  // machine may take a while), then see that it takes no more.
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (ws->read_ahead_bytes() <= 1024u * 1024u && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(5ms);
  EXPECT_GT(ws->read_ahead_bytes(), 1024u * 1024u);
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(ws->read_ahead_bytes(), 1024u * 1024u + 256u * 1024u);
  // Taking messages lets the rest in, in order, to the last.
  int got = 0;
  while (got < 40) {
    auto ev = receive(*ws);
    ASSERT_TRUE(ev) << ev.error().message;
    ASSERT_TRUE(std::holds_alternative<WsMessage>(*ev));
    ++got;
  }
  EXPECT_EQ(ws->read_ahead_bytes(), 0u);
  ws->abort();
}

TEST_F(WebSocketTest, UpgradeHeadersArriveInTheOrderSentWithACustomHost) {
  FakeServer fake;
  fake.on_websocket("/v1/listen", FakeServer::echo());
  Headers headers{{"Authorization", "Token abc"},
                  {"Host", "api.deepgram.test"},
                  {"Connection", "Upgrade"},
                  {"Upgrade", "websocket"},
                  {"Sec-WebSocket-Version", "13"},
                  {"Sec-WebSocket-Key", "ignored"},
                  {"X-Trace", "t1"}};
  auto ws = connect({.url = fake.ws_url("/v1/listen?encoding=linear16&sample_rate=16000"), .headers = headers});
  ASSERT_TRUE(ws) << ws.error().message;
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  std::vector<std::string> names;
  for (const auto& h : seen[0].headers) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "Host", "Connection", "Upgrade", "Sec-WebSocket-Version",
                                             "Sec-WebSocket-Key", "X-Trace"}));
  EXPECT_EQ(seen[0].headers.get("Host"), "api.deepgram.test");
  EXPECT_EQ(seen[0].query, "encoding=linear16&sample_rate=16000");
  // The key is a fresh one, not the caller's placeholder.
  EXPECT_NE(seen[0].headers.get("Sec-WebSocket-Key"), "ignored");
  EXPECT_EQ(seen[0].headers.get("Sec-WebSocket-Key")->size(), 24u);
}

TEST_F(WebSocketTest, MessagesEchoAndPingsGetPongs) {
  FakeServer fake;
  fake.on_websocket("/echo", FakeServer::echo());
  auto ws = connect({.url = fake.ws_url("/echo")});
  ASSERT_TRUE(ws) << ws.error().message;
  auto round = rt->block_on([&]() -> Task<std::vector<WsMessage>> {
    std::vector<WsMessage> back;
    co_await ws->send(WsMessage::text("{\"type\":\"start\"}"));
    co_await ws->send(WsMessage::binary(std::string("\x00\x01\xff", 3)));
    EXPECT_TRUE(ws->post(WsMessage::text("posted")));
    for (int i = 0; i < 3; ++i) {
      auto ev = co_await ws->receive();
      if (!ev) break;
      if (auto* m = std::get_if<WsMessage>(&*ev)) back.push_back(*m);
    }
    co_return back;
  });
  EXPECT_EQ(round, (std::vector<WsMessage>{WsMessage::text("{\"type\":\"start\"}"),
                                           WsMessage::binary(std::string("\x00\x01\xff", 3)), WsMessage::text("posted")}));
  auto pinged = rt->block_on([&]() -> Task<NetResult<void>> { co_return co_await ws->ping(); });
  ASSERT_TRUE(pinged);
  // The pong comes back through the read side; an echo round trip after the
  // ping proves it has been read.
  rt->block_on([&]() -> Task<void> {
    co_await ws->send(WsMessage::text("after"));
    (void)co_await ws->receive();
  });
  EXPECT_EQ(ws->pongs(), 1u);
}

TEST_F(WebSocketTest, ServerCloseCodeAndReasonReachTheCaller) {
  FakeServer fake;
  fake.on_websocket("/live", FakeServer::close_with(4003, "session expired", {"hello"}));
  auto ws = connect({.url = fake.ws_url("/live")});
  ASSERT_TRUE(ws) << ws.error().message;
  auto first = receive(*ws);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<WsMessage>(*first), WsMessage::text("hello"));
  auto closed = receive(*ws);
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(std::get<WsClose>(*closed), (WsClose{4003, "session expired"}));
  auto after = receive(*ws);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, NetErrorKind::Closed);
  auto send = rt->block_on([&]() -> Task<NetResult<void>> { co_return co_await ws->send(WsMessage::text("late")); });
  EXPECT_FALSE(send);
}

TEST_F(WebSocketTest, ClientCloseReachesTheServerScript) {
  FakeServer fake;
  auto seen = std::make_shared<std::promise<WsClose>>();
  fake.on_websocket("/c", [seen](WebSocket ws, ServerRequest) -> Task<void> {
    for (;;) {
      auto ev = co_await ws.receive();
      if (!ev) co_return;
      if (auto* c = std::get_if<WsClose>(&*ev)) {
        seen->set_value(*c);
        co_return;
      }
    }
  });
  auto ws = connect({.url = fake.ws_url("/c")});
  ASSERT_TRUE(ws);
  auto closed = rt->block_on([&]() -> Task<NetResult<void>> { co_return co_await ws->close(4001, "bye"); });
  ASSERT_TRUE(closed) << closed.error().message;
  auto fut = seen->get_future();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fut.get(), (WsClose{4001, "bye"}));
  auto echo = receive(*ws);
  ASSERT_TRUE(echo) << echo.error().message;
  EXPECT_EQ(std::get<WsClose>(*echo).code, 4001);
}

TEST_F(WebSocketTest, SecureSocketNeedsTheTestCaTrusted) {
  ql::test::TestCa ca;
  FakeServer fake({.ca = &ca, .names = {"stream.quillory.test"}});
  fake.on_websocket("/ws", FakeServer::echo());
  ScopedEndpointOverride seam("stream.quillory.test", fake.port());
  const std::string url = "wss://stream.quillory.test/ws";

  auto untrusted = connect({.url = url});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, NetErrorKind::Tls) << untrusted.error().message;

  auto ws = connect({.url = url, .trust = {.extra_ca_pem = {ca.cert_pem()}}});
  ASSERT_TRUE(ws) << ws.error().message;
  auto back = rt->block_on([&]() -> Task<NetResult<WsEvent>> {
    co_await ws->send(WsMessage::text("over tls"));
    co_return co_await ws->receive();
  });
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<WsMessage>(*back).data, "over tls");
  EXPECT_EQ(fake.requests().back().headers.get("Host"), "stream.quillory.test");
}

TEST_F(WebSocketTest, FullSendQueueRefusesInsteadOfGrowing) {
  FakeServer fake;
  // A peer that never reads: the socket buffers fill, then the queue.
  fake.on_websocket("/stuck", [&fake](WebSocket, ServerRequest) -> Task<void> { co_await fake.sleep(30s); });
  WsConnectOptions options{.url = fake.ws_url("/stuck")};
  options.options.send_queue = 4;
  auto ws = connect(options);
  ASSERT_TRUE(ws) << ws.error().message;
  const std::string block(256 * 1024, 'a');
  int accepted = 0;
  NetResult<void> last;
  for (int i = 0; i < 4000 && last; ++i) {
    last = ws->post(WsMessage::binary(block));
    if (last) ++accepted;
    else break;
    if (i % 8 == 7) std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(last) << "the queue never filled";
  EXPECT_EQ(last.error().kind, NetErrorKind::QueueFull);
  EXPECT_LT(accepted, 4000);
  ws->abort();
}

// The first frame of a message as a plain socket reads it off the wire.
struct RawFrame {
  bool fin = false;
  int opcode = 0;
  std::uint64_t length = 0;
};

// A plain socket's reads give up after a while instead of hanging the test.
void bound_reads(boost::asio::ip::tcp::socket& socket) {
  const timeval limit{20, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

RawFrame read_frame_head(boost::asio::ip::tcp::socket& socket, boost::asio::streambuf& pending) {
  auto take = [&](std::size_t n) {
    if (pending.size() < n) boost::asio::read(socket, pending, boost::asio::transfer_at_least(n - pending.size()));
    std::string bytes(static_cast<const char*>(pending.data().data()), n);
    pending.consume(n);
    return bytes;
  };
  const std::string head = take(2);
  RawFrame frame{(head[0] & 0x80) != 0, head[0] & 0x0f, static_cast<std::uint64_t>(head[1] & 0x7f)};
  if (frame.length == 126 || frame.length == 127) {
    const std::string wide = take(frame.length == 126 ? 2 : 8);
    frame.length = 0;
    for (unsigned char c : wide) frame.length = frame.length << 8 | c;
  }
  return frame;
}

// A long message leaves in one frame from either end: the live audio frames
// are one text frame each on the wire, and a fragmented one would cost a
// send and a wake-up of the peer per few kilobytes.
TEST_F(WebSocketTest, ALongMessageLeavesAsOneFrameFromEitherEnd) {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  const std::string message(200 * 1024, 'a');

  // Client to server: a plain socket takes the upgrade and reads the frame.
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // The accepted socket outlives the reader: closed as soon as the frame
  // was read, it could end the connection before the sender heard that its
  // write completed.
  tcp::socket accepted(io);
  auto client_frame = std::async(std::launch::async, [&]() -> RawFrame {
    tcp::socket& socket = accepted;
    pollfd waiting{acceptor.native_handle(), POLLIN, 0};
    if (::poll(&waiting, 1, 20'000) != 1) return RawFrame{};
    acceptor.accept(socket);
    bound_reads(socket);
    asio::streambuf pending;
    asio::read_until(socket, pending, "\r\n\r\n");
    const std::string request(static_cast<const char*>(pending.data().data()), pending.size());
    pending.consume(request.find("\r\n\r\n") + 4);
    const auto key_at = request.find("Sec-WebSocket-Key: ") + 19;
    boost::beast::websocket::detail::sec_ws_accept_type accept;
    boost::beast::websocket::detail::make_sec_ws_accept(accept, request.substr(key_at, request.find("\r\n", key_at) - key_at));
    asio::write(socket, asio::buffer(fmt::format("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                                 "Connection: Upgrade\r\nSec-WebSocket-Accept: {}\r\n\r\n",
                                                 std::string_view(accept.data(), accept.size()))));
    const RawFrame frame = read_frame_head(socket, pending);
    // The mask and the payload are taken too, so that the sender's write completes.
    const std::size_t rest = frame.length + 4;
    if (pending.size() < rest) asio::read(socket, pending, asio::transfer_at_least(rest - pending.size()));
    return frame;
  });
  auto ws = connect({.url = fmt::format("ws://127.0.0.1:{}/raw", acceptor.local_endpoint().port())});
  ASSERT_TRUE(ws) << ws.error().message;
  const auto sent_whole =
      rt->block_on([&]() -> Task<NetResult<void>> { co_return co_await ws->send(WsMessage::text(message)); });
  ASSERT_TRUE(sent_whole) << sent_whole.error().message;
  ASSERT_EQ(client_frame.wait_for(20s), std::future_status::ready);
  const RawFrame sent = client_frame.get();
  EXPECT_TRUE(sent.fin);
  EXPECT_EQ(sent.opcode, 1);
  EXPECT_EQ(sent.length, message.size());
  ws->abort();

  // Server to client: a plain socket upgrades and reads what the server sends.
  FakeServer fake;
  fake.on_websocket("/long", [message](WebSocket server, ServerRequest) -> Task<void> {
    (void)co_await server.send(WsMessage::binary(message));
    (void)co_await server.receive();
  });
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), fake.port()));
  bound_reads(socket);
  asio::write(socket, asio::buffer(fmt::format("GET /long HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                               "Sec-WebSocket-Version: 13\r\n\r\n")));
  asio::streambuf pending;
  asio::read_until(socket, pending, "\r\n\r\n");
  const std::string answer(static_cast<const char*>(pending.data().data()), pending.size());
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 101")) << answer;
  pending.consume(answer.find("\r\n\r\n") + 4);
  const RawFrame received = read_frame_head(socket, pending);
  EXPECT_TRUE(received.fin);
  EXPECT_EQ(received.opcode, 2);
  EXPECT_EQ(received.length, message.size());
}

TEST_F(WebSocketTest, ConnectFailuresAreReported) {
  std::uint16_t dead_port;
  {
    FakeServer gone;
    dead_port = gone.port();
  }
  auto refused = connect({.url = fmt::format("ws://127.0.0.1:{}/x", dead_port)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, NetErrorKind::Connect);
  auto wrong = connect({.url = "https://127.0.0.1/x"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, NetErrorKind::InvalidRequest);
}

}  // namespace
}  // namespace ql::net
