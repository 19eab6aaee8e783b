/*
 * Sends reads, writes and teardowns to whichever stream the variant holds, plain TCP or TLS, with
 * the handler already type-erased by the header's templates. The constructor picks the
 * alternative, and each later call looks it up again. A read takes one extra step while a record
 * is armed: its handler is wrapped, so the bytes are copied before the layer above learns of them.
 */
#include "net/net_stream.hpp"

#include <algorithm>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace ql::net::detail {

namespace {

// Completes a read after copying what it brought into the record; a read
// that takes the record past its limit completes with message_size.
struct RecordedRead {
  std::shared_ptr<NetStream::ReadRecord> record;
  NetStream::ReadBuffers buffers;
  NetStream::IoHandler inner;

  // With a limit of 100 and 90 bytes recorded, a read of 25 appends 10 and fails, though inner
  // still gets n = 25. A read of exactly 10 fills the record and succeeds.
  void operator()(boost::system::error_code ec, std::size_t n) {
    std::size_t left = n;
    for (const auto& piece : buffers) {
      if (left == 0) break;
      const std::size_t take = std::min(left, piece.size());
      // The inner min keeps the unsigned subtraction from wrapping if the record already exceeds
      // its limit.
      const std::size_t room = record->limit - std::min(record->limit, record->bytes.size());
      record->bytes.append(static_cast<const char*>(piece.data()), std::min(take, room));
      left -= take;
      if (take > room) {
        // An error the read itself reported takes precedence over message_size.
        if (!ec) ec = boost::asio::error::message_size;
        break;
      }
    }
    inner(ec, n);
  }
};

}  // namespace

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
  // The wrapper shares ownership of the record, so a read under way still fills it after
  // record_reads disarms or replaces it.
  if (record_) {
    // The handler keeps its executor and cancellation slot; the wrapper
    // only copies what was read into the record first.
    auto executor = handler.get_executor();
    auto slot = handler.get_cancellation_slot();
    // RecordedRead has no associated slot of its own; without this binding, a cancellation would
    // not reach the read.
    handler = IoHandler(boost::asio::bind_cancellation_slot(
                            slot, boost::asio::bind_executor(executor, RecordedRead{record_, buffers, std::move(handler)})),
                        executor);
  }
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
