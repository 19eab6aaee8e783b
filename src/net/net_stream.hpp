#pragma once
// Internal to the net library: a connection's byte stream, plain TCP or TLS
// over TCP, behind one type.
//
// The HTTP and WebSocket layers are templates over their stream, and every
// asynchronous operation of theirs is instantiated once per stream type and
// once more for each layer under it (TLS wraps each of them in its own
// operation over TCP). Written against this one type, those layers are
// compiled once; the two concrete streams see only the two handler types
// below, whatever operation sits above them. The price is one recycled
// allocation per read or write, far below the cost of the system call.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "core/runtime.hpp"

namespace ql::net::detail {

// Up to kMaxPieces non-empty buffers of a buffer sequence, by value. A read
// or write of "some" bytes may stop short of the whole sequence, so a longer
// one is served over several calls by the layer above.
template <class Buffer>
class StreamBuffers {
 public:
  static constexpr std::size_t kMaxPieces = 16;
  using value_type = Buffer;
  using const_iterator = const Buffer*;

  template <class Sequence>
  explicit StreamBuffers(const Sequence& sequence) {
    for (auto it = boost::asio::buffer_sequence_begin(sequence), end = boost::asio::buffer_sequence_end(sequence);
         it != end && count_ < kMaxPieces; ++it) {
      Buffer piece(*it);
      if (piece.size() > 0) pieces_[count_++] = piece;
    }
  }
  const Buffer* begin() const { return pieces_.data(); }
  const Buffer* end() const { return pieces_.data() + count_; }

 private:
  std::array<Buffer, kMaxPieces> pieces_{};
  std::size_t count_ = 0;
};

// A completion handler of one signature behind one type. It carries the
// wrapped handler's executor and cancellation slot, so the operation below
// completes on the same strand and is cancelled by the same signal.
// (Asio's own any_completion_handler is not used: in this Boost version its
// executor cannot be required to track work, which the TLS layer asks for.)
template <class... Args>
class ErasedHandler {
 public:
  using executor_type = Executor;
  using cancellation_slot_type = boost::asio::cancellation_slot;

  template <class Handler>
  ErasedHandler(Handler handler, const Executor& fallback)
      : executor_(boost::asio::get_associated_executor(handler, fallback)),
        slot_(boost::asio::get_associated_cancellation_slot(handler, boost::asio::cancellation_slot())),
        impl_(new Impl<Handler>(std::move(handler))) {}

  executor_type get_executor() const noexcept { return executor_; }
  cancellation_slot_type get_cancellation_slot() const noexcept { return slot_; }

  void operator()(Args... args) {
    Base* impl = impl_.release();
    impl->complete(std::move(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void complete(Args... args) = 0;
  };
  template <class Handler>
  struct Impl final : Base {
    explicit Impl(Handler h) : handler(std::move(h)) {}
    // The memory goes back before the handler runs, as Asio's own
    // operations do, so that the next operation it starts can reuse it.
    void complete(Args... args) override {
      Handler local(std::move(handler));
      delete this;
      std::move(local)(std::move(args)...);
    }
    Handler handler;
  };

  Executor executor_;
  boost::asio::cancellation_slot slot_;
  std::unique_ptr<Base> impl_;
};

class NetStream {
 public:
  using executor_type = Executor;
  using TcpStream = boost::beast::tcp_stream;
  using TlsStream = boost::beast::ssl_stream<TcpStream>;
  using IoHandler = ErasedHandler<boost::system::error_code, std::size_t>;
  using TeardownHandler = ErasedHandler<boost::system::error_code>;
  using ReadBuffers = StreamBuffers<boost::asio::mutable_buffer>;
  using WriteBuffers = StreamBuffers<boost::asio::const_buffer>;

  // A plain connection.
  explicit NetStream(TcpStream tcp);
  // A TLS connection over `tcp` (its handshake is still to be done).
  NetStream(TcpStream tcp, boost::asio::ssl::context& context);
  NetStream(NetStream&&) noexcept;
  NetStream& operator=(NetStream&&) = delete;
  ~NetStream();

  executor_type get_executor() noexcept;
  // The TCP stream under any TLS: where the time-outs and the socket are
  // (and what beast::get_lowest_layer finds).
  TcpStream& next_layer() noexcept;
  bool is_tls() const noexcept { return stream_.index() == 1; }
  // The TLS layer, for its handshake and settings; only when is_tls().
  TlsStream& tls() noexcept { return *std::get_if<TlsStream>(&stream_); }

  template <class MutableBufferSequence, class Token>
  auto async_read_some(const MutableBufferSequence& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ReadBuffers& b) { start_read(b, IoHandler(std::move(handler), get_executor())); }, token,
        ReadBuffers(buffers));
  }
  template <class ConstBufferSequence, class Token>
  auto async_write_some(const ConstBufferSequence& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const WriteBuffers& b) { start_write(b, IoHandler(std::move(handler), get_executor())); }, token,
        WriteBuffers(buffers));
  }

  // While a record is armed, every byte read is appended to it, and a read
  // that takes the total past `limit` fails with message_size: a peer
  // cannot make the layer above read without bound, and the caller can look
  // at what arrived after that layer gave up (the head of an answer whose
  // body was too large, say). Null disarms.
  struct ReadRecord {
    std::size_t limit = 0;
    std::string bytes;
  };
  void record_reads(std::shared_ptr<ReadRecord> record) { record_ = std::move(record); }

  // The WebSocket close handshake's last step, as for the stream inside
  // (TLS shutdown, or the TCP half-close and drain).
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, NetStream& stream, Handler&& handler) {
    stream.start_teardown(role, TeardownHandler(std::forward<Handler>(handler), stream.get_executor()));
  }

 private:
  void start_teardown(boost::beast::role_type role, TeardownHandler handler);
  void start_read(const ReadBuffers& buffers, IoHandler handler);
  void start_write(const WriteBuffers& buffers, IoHandler handler);

  std::variant<TcpStream, TlsStream> stream_;
  std::shared_ptr<ReadRecord> record_;
};

}  // namespace ql::net::detail
