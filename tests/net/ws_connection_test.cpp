// The WebSocket connection's reader and writer over an in-memory stream on
// the manual runtime: the test decides which handler the connection's strand
// runs next, so an interleaving that a socket gives only rarely, under load,
// happens on every run.

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include "net/ws_connection.hpp"

namespace ql::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using WsMemoryStream = websocket::stream<beast::test::stream>;
using namespace std::chrono_literals;

// Frames as the peer (a server: unmasked) puts them on the wire.
const std::string kPeerTextX("\x81\x01x", 3);
const std::string kPeerClose1000("\x88\x02\x03\xe8", 4);

class WsConnectionTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = Runtime::manual();
  // One strand under both ends, as a real connection's stream has.
  Executor strand = ql::detail::task_strand(rt->executor());
  WsMemoryStream client{beast::test::stream(strand)};
  WsMemoryStream peer{beast::test::stream(strand)};

  void SetUp() override {
    client.next_layer().connect(peer.next_layer());
    auto accepted = spawn(rt->executor(), [this]() -> Task<boost::system::error_code> {
      auto [ec] = co_await peer.async_accept(asio::as_tuple(asio::use_awaitable));
      co_return ec;
    });
    auto shaken = rt->block_on([this]() -> Task<boost::system::error_code> {
      auto [ec] = co_await client.async_handshake("localhost", "/", asio::as_tuple(asio::use_awaitable));
      co_return ec;
    }, 5'000ms);
    ASSERT_FALSE(shaken) << shaken.message();
    auto accept = rt->block_on(accepted.join(), 5'000ms);
    ASSERT_FALSE(accept) << accept.message();
  }
};

// Our close is written while the peer's last message and its own close frame
// arrive in one read: the reader takes the message and asks for the next one
// with the peer's close frame already buffered, and the close's write
// completion is queued on the strand ahead of whatever that read defers.
// The close must still end, and the receiver must get the message and then
// the peer's close.
TEST_F(WsConnectionTest, CloseRacingAPeerCloseFrameBufferedBehindAMessageEnds) {
  auto conn = std::make_shared<detail::WsConnection<WsMemoryStream>>(std::move(client), WsOptions{});
  conn->start();
  WebSocket ws(conn);
  rt->run_until_idle();  // the reader now waits for its first frame

  auto closed = rt->block_on([&]() -> Task<NetResult<void>> {
    auto [reply_tx, reply_rx] = make_oneshot<NetResult<void>>();
    detail::WsOutFrame frame;
    frame.kind = detail::WsOutFrame::Kind::Close;
    frame.code = 1000;
    frame.reply = std::move(reply_tx);
    // Queues the writer's turn on the connection's strand (it starts the
    // close there), and then, before it runs, the reader's completion.
    (void)co_await conn->out_tx.send(std::move(frame));
    asio::write(peer.next_layer(), asio::buffer(kPeerTextX + kPeerClose1000));
    auto reply = co_await reply_rx.recv();
    if (!reply) co_return net_fail(NetErrorKind::Closed, "the writer dropped the close");
    co_return std::move(*reply);
  }, 5'000ms);
  ASSERT_TRUE(closed) << closed.error().message;

  auto next = [&] {
    return rt->block_on([&]() -> Task<NetResult<WsEvent>> { co_return co_await ws.receive(); }, 5'000ms);
  };
  auto first = next();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, WsEvent(WsMessage::text("x")));
  auto second = next();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, WsEvent(WsClose{1000, ""}));
  auto after = next();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, NetErrorKind::Closed);
}

}  // namespace
}  // namespace ql::net
