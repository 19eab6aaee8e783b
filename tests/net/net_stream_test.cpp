// The erased stream under the server and the WebSockets: bytes written as a
// long, ragged buffer sequence (empty pieces, more pieces than one call
// takes, more bytes than the socket buffers hold) arrive whole and in order
// in a ragged read sequence, over plain TCP and over TLS.

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "net/net_stream.hpp"
#include "net/net_test_util.hpp"
#include "net/tls.hpp"
#include "support/net/test_ca.hpp"

namespace ql::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using detail::NetStream;
using namespace std::chrono_literals;

// Cuts `total` bytes into pieces of sizes from `sizes`, cycling, with an
// empty piece after every third.
template <class Buffer, class Byte>
std::vector<Buffer> ragged_pieces(Byte* data, std::size_t total, const std::vector<std::size_t>& sizes) {
  std::vector<Buffer> out;
  std::size_t at = 0;
  for (std::size_t i = 0; at < total; ++i) {
    std::size_t n = std::min(sizes[i % sizes.size()], total - at);
    out.emplace_back(data + at, n);
    at += n;
    if (i % 3 == 2) out.emplace_back(data + at, 0);
  }
  return out;
}

class NetStreamTest : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<Runtime> rt = test::make_net_runtime();
  ql::test::TestCa ca;
  std::shared_ptr<asio::ssl::context> server_tls;
  std::shared_ptr<asio::ssl::context> client_tls;

  // A connected pair: (client end, server end), handshaken when TLS.
  std::pair<std::unique_ptr<NetStream>, std::unique_ptr<NetStream>> connect_pair(bool tls) {
    tcp::acceptor acceptor(rt->executor(), tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    tcp::socket client_socket(asio::make_strand(rt->executor()));
    client_socket.connect(acceptor.local_endpoint());
    tcp::socket server_socket(asio::make_strand(rt->executor()));
    acceptor.accept(server_socket);
    if (!tls)
      return {std::make_unique<NetStream>(beast::tcp_stream(std::move(client_socket))),
              std::make_unique<NetStream>(beast::tcp_stream(std::move(server_socket)))};
    auto id = ca.issue({"stream.quillory.test"});
    auto server_ctx = make_server_tls_context(id.cert_chain_pem, id.key_pem);
    auto client_ctx = make_client_tls_context({.extra_ca_pem = {ca.cert_pem()}});
    EXPECT_TRUE(server_ctx && client_ctx);
    server_tls = *server_ctx;
    client_tls = *client_ctx;
    auto client = std::make_unique<NetStream>(beast::tcp_stream(std::move(client_socket)), *client_tls);
    auto server = std::make_unique<NetStream>(beast::tcp_stream(std::move(server_socket)), *server_tls);
    EXPECT_TRUE(client->is_tls());
    auto accepted = spawn(rt->executor(), [s = server.get()]() -> Task<boost::system::error_code> {
      auto [ec] = co_await s->tls().async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
      co_return ec;
    });
    auto shaken = rt->block_on([c = client.get()]() -> Task<boost::system::error_code> {
      auto [ec] = co_await c->tls().async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
      co_return ec;
    }, 10'000ms);
    EXPECT_FALSE(shaken) << shaken.message();
    auto accept = rt->block_on(accepted.join(), 10'000ms);
    EXPECT_FALSE(accept) << accept.message();
    return {std::move(client), std::move(server)};
  }
};

TEST_P(NetStreamTest, RaggedBufferSequencesArriveWholeAndInOrder) {
  auto [client, server] = connect_pair(GetParam());
  ASSERT_TRUE(client && server);
  EXPECT_EQ(client->is_tls(), GetParam());

  // Far more than the socket buffers hold, so writes and reads stop short.
  std::string sent(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  std::string got(sent.size(), '\0');
  auto out = ragged_pieces<asio::const_buffer>(sent.data(), sent.size(), {1, 4096, 70'000, 3, 250'000});
  auto in = ragged_pieces<asio::mutable_buffer>(got.data(), got.size(), {9'000, 1, 333'333, 2});
  ASSERT_GT(out.size(), NetStream::WriteBuffers::kMaxPieces);
  ASSERT_GT(in.size(), NetStream::ReadBuffers::kMaxPieces);

  auto reader = spawn(rt->executor(), [s = server.get(), &in]() -> Task<std::size_t> {
    auto [ec, n] = co_await asio::async_read(*s, in, asio::as_tuple(asio::use_awaitable));
    co_return ec ? 0 : n;
  });
  auto written = rt->block_on([c = client.get(), &out]() -> Task<std::size_t> {
    auto [ec, n] = co_await asio::async_write(*c, out, asio::as_tuple(asio::use_awaitable));
    co_return ec ? 0 : n;
  }, 30'000ms);
  EXPECT_EQ(written, sent.size());
  EXPECT_EQ(rt->block_on(reader.join(), 30'000ms), sent.size());
  EXPECT_TRUE(got == sent) << "the bytes differ";
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, NetStreamTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace ql::net
