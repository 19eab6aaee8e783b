#include "net/net_stream.hpp"

#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace ql::net::detail {

NetStream::NetStream(TcpStream tcp) : stream_(std::in_place_type<TcpStream>, std::move(tcp)) {}
NetStream::NetStream(TcpStream tcp, boost::asio::ssl::context& context)
    : stream_(std::in_place_type<TlsStream>, std::move(tcp), context) {}
NetStream::NetStream(NetStream&&) noexcept = default;
NetStream::~NetStream() = default;

NetStream::executor_type NetStream::get_executor() noexcept { return next_layer().get_executor(); }

NetStream::TcpStream& NetStream::next_layer() noexcept {
  if (auto* tls = std::get_if<TlsStream>(&stream_)) return tls->next_layer();
  return *std::get_if<TcpStream>(&stream_);
}

void NetStream::start_read(const ReadBuffers& buffers, IoHandler handler) {
  if (auto* tls = std::get_if<TlsStream>(&stream_))
    tls->async_read_some(buffers, std::move(handler));
  else
    std::get_if<TcpStream>(&stream_)->async_read_some(buffers, std::move(handler));
}

void NetStream::start_write(const WriteBuffers& buffers, IoHandler handler) {
  if (auto* tls = std::get_if<TlsStream>(&stream_))
    tls->async_write_some(buffers, std::move(handler));
  else
    std::get_if<TcpStream>(&stream_)->async_write_some(buffers, std::move(handler));
}

void NetStream::start_teardown(boost::beast::role_type role, TeardownHandler handler) {
  using boost::beast::websocket::async_teardown;
  if (auto* tls = std::get_if<TlsStream>(&stream_))
    async_teardown(role, *tls, std::move(handler));
  else
    async_teardown(role, *std::get_if<TcpStream>(&stream_), std::move(handler));
}

}  // namespace ql::net::detail
