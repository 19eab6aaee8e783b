#pragma once
// Internal: the two loops behind a WebSocket, written once for every
// Beast stream type (plain or TLS, client or server end). Included only by
// the net library's own sources.

#include <atomic>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "core/channel.hpp"
#include "core/logger.hpp"
#include "core/oneshot.hpp"
#include "net/websocket.hpp"

namespace ql::net::detail {

struct WsOutFrame {
  enum class Kind { Text, Binary, Ping, Close };
  Kind kind = Kind::Text;
  std::string data;
  std::uint16_t code = 1000;
  std::optional<OneShotSender<NetResult<void>>> reply;
};

using WsInEvent = std::variant<WsMessage, WsClose, WsPing, NetError>;

class WsConnectionBase : public std::enable_shared_from_this<WsConnectionBase> {
 public:
  explicit WsConnectionBase(const WsOptions& options) {
    auto [otx, orx] = make_channel<WsOutFrame>(std::max<std::size_t>(options.send_queue, 1));
    out_tx = std::move(otx);
    out_rx = std::move(orx);
    auto [itx, irx] = make_channel<WsInEvent>(std::max<std::size_t>(options.receive_queue, 1));
    in_tx = std::move(itx);
    in_rx = std::move(irx);
    auto [rtx, rrx] = make_channel<bool>(1);
    room_tx = std::move(rtx);
    room_rx = std::move(rrx);
    byte_budget = options.receive_queue_bytes;
  }
  virtual ~WsConnectionBase() = default;
  // Starts the reader and writer loops on the connection's strand.
  virtual void start() = 0;
  // Drops the TCP connection; both loops end.
  virtual void shutdown() = 0;

  Sender<WsOutFrame> out_tx;
  Receiver<WsOutFrame> out_rx;  // moved into the writer
  Sender<WsInEvent> in_tx;      // the reader's; closed when it ends
  Receiver<WsInEvent> in_rx;
  std::atomic<std::uint64_t> pongs{0};
  // Bytes of messages read ahead and not yet received. Past `byte_budget`
  // the reader waits on `room_rx` until the receiver takes some: a receiver
  // that takes a message while the reader waits rings `room_tx`.
  std::size_t byte_budget = 0;
  std::atomic<std::size_t> queued_bytes{0};
  std::atomic<bool> reader_waiting{false};
  Sender<bool> room_tx;
  Receiver<bool> room_rx;

  // The receiving side took a message of `n` bytes.
  void took(std::size_t n) {
    queued_bytes.fetch_sub(n);
    if (reader_waiting.exchange(false)) (void)room_tx.try_send(true);
  }
  // What the stream needs alive as long as it lives (its TLS context).
  std::shared_ptr<void> keep_alive;
  // The receiving side, used by one receiver at a time.
  bool receive_ended = false;
  std::optional<NetError> receive_error;
};

inline NetError ws_error(NetErrorKind kind, std::string_view what, const boost::system::error_code& ec) {
  return NetError{kind, fmt::format("{}: {}", what, ec.message()), std::nullopt, {}};
}

inline NetErrorKind ws_error_kind(const boost::system::error_code& ec) {
  namespace beast = boost::beast;
  if (ec == beast::error::timeout) return NetErrorKind::Timeout;
  if (ec == beast::websocket::error::closed) return NetErrorKind::Closed;
  if (ec.category() == boost::asio::error::get_ssl_category()) return NetErrorKind::Tls;
  return NetErrorKind::Io;
}

// What a client masks its payload in before sending; a message longer than
// this leaves in more than one send.
inline constexpr std::size_t kWsWriteBufferBytes = 256 * 1024;

// `Stream` is a beast::websocket::stream whose executor is a strand.
template <class Stream>
class WsConnection final : public WsConnectionBase {
 public:
  WsConnection(Stream stream, const WsOptions& options)
      : WsConnectionBase(options), ws_(std::move(stream)), max_message_(std::max<std::size_t>(options.max_message_bytes, 1)) {
    ws_.read_message_max(max_message_);
    // A message goes out as one frame, and a client masks it in one piece:
    // with Beast's defaults a live audio frame (8000 samples as text, up to
    // 190 KB) left as some 45 fragments of 4 KB, one send each, and every
    // one of them woke the peer's reader.
    ws_.auto_fragment(false);
    ws_.write_buffer_bytes(kWsWriteBufferBytes);
    ws_.control_callback([this, report_pings = options.report_pings](boost::beast::websocket::frame_type kind,
                                                                       boost::beast::string_view payload) {
      if (kind == boost::beast::websocket::frame_type::pong) pongs.fetch_add(1);
      if (report_pings && kind == boost::beast::websocket::frame_type::ping)
        (void)in_tx.try_send(WsInEvent(WsPing{std::string(payload.data(), payload.size())}));
    });
  }
  ~WsConnection() override { ws_.control_callback(); }

  // Every handler that runs on the connection's strand (both loops and the
  // shutdown step) holds a reference, so the connection outlives them all;
  // each hands its reference back through release(), so the last one is
  // never dropped inside a handler of the strand that is being destroyed.
  void start() override {
    auto self = std::static_pointer_cast<WsConnection>(shared_from_this());
    auto reader = [](std::shared_ptr<WsConnection> conn) -> Task<void> {
      co_await conn->read_loop();
      release(std::move(conn));
    };
    auto writer = [](std::shared_ptr<WsConnection> conn, Receiver<WsOutFrame> rx) -> Task<void> {
      co_await conn->write_loop(std::move(rx));
      release(std::move(conn));
    };
    boost::asio::co_spawn(ws_.get_executor(), reader(self), boost::asio::detached);
    boost::asio::co_spawn(ws_.get_executor(), writer(self, std::move(out_rx)), boost::asio::detached);
  }

  void shutdown() override {
    out_tx.close();
    room_tx.close();  // a reader waiting for room ends
    auto self = std::static_pointer_cast<WsConnection>(shared_from_this());
    boost::asio::post(ws_.get_executor(), [self = std::move(self)]() mutable {
      drop_transport(boost::beast::get_lowest_layer(self->ws_));
      release(std::move(self));
    });
  }

 private:
  Task<void> read_loop() {
    namespace beast = boost::beast;
    for (;;) {
      // Read straight into the message's own text: no second copy.
      std::string data;
      auto buffer = boost::asio::dynamic_buffer(data, max_message_);
      auto [ec, n] = co_await ws_.async_read(buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) {
        WsInEvent last;
        // When this end started the close, Beast's close operation reads
        // the peer's answering close frame and the pending read is aborted;
        // the peer's code and reason are then in reason() all the same.
        const bool answered_our_close = close_started_ && ec == boost::asio::error::operation_aborted &&
                                        ws_.reason().code != beast::websocket::close_code::none;
        if (ec == beast::websocket::error::closed || answered_our_close) {
          const auto& reason = ws_.reason();
          last = WsClose{reason.code == beast::websocket::close_code::none ? std::uint16_t{1005}
                                                                            : static_cast<std::uint16_t>(reason.code),
                         std::string(reason.reason.c_str(), reason.reason.size())};
        } else {
          last = ws_error(ws_error_kind(ec), "WebSocket read failed", ec);
        }
        (void)in_tx.try_send(std::move(last));
        break;
      }
      data.resize(n);
      WsMessage message{ws_.got_text() ? WsMessageKind::Text : WsMessageKind::Binary, std::move(data)};
      queued_bytes.fetch_add(n);
      auto sent = co_await in_tx.send(WsInEvent(std::move(message)));
      if (!sent) break;  // the receiver is gone
      // Past the byte budget: wait until the receiver takes some, or the
      // connection shuts down.
      bool open = true;
      while (open && queued_bytes.load() > byte_budget) {
        reader_waiting.store(true);
        if (queued_bytes.load() <= byte_budget) {
          reader_waiting.store(false);
          break;
        }
        auto rang = co_await room_rx.recv();
        open = rang.has_value();
      }
      if (!open) break;
    }
    in_tx.close();
    out_tx.close();
  }

  Task<void> write_loop(Receiver<WsOutFrame> rx) {
    namespace beast = boost::beast;
    std::optional<NetError> broken;
    while (auto frame = co_await rx.recv()) {
      NetResult<void> result;
      if (broken) {
        result = std::unexpected(*broken);
      } else {
        boost::system::error_code ec;
        switch (frame->kind) {
          case WsOutFrame::Kind::Text:
          case WsOutFrame::Kind::Binary: {
            ws_.text(frame->kind == WsOutFrame::Kind::Text);
            auto [e, n] = co_await ws_.async_write(boost::asio::buffer(frame->data),
                                                   boost::asio::as_tuple(boost::asio::use_awaitable));
            (void)n;
            ec = e;
            break;
          }
          case WsOutFrame::Kind::Ping: {
            beast::websocket::ping_data payload(frame->data.substr(0, 125).c_str());
            auto [e] = co_await ws_.async_ping(payload, boost::asio::as_tuple(boost::asio::use_awaitable));
            ec = e;
            break;
          }
          case WsOutFrame::Kind::Close: {
            beast::websocket::close_reason reason;
            reason.code = frame->code;
            reason.reason = frame->data.substr(0, 123);
            close_started_ = true;
            // While a control callback is set, a read that starts with the
            // peer's close frame already buffered hands that frame on to a
            // later turn of the strand, still holding the read lock. Should
            // our close's write complete first, the close finds no close
            // frame read yet and waits for the read lock, while the deferred
            // read waits for the write lock the close holds: neither ever
            // ends. Without the callback the read takes the frame in the
            // same turn, before the close looks. Pongs are ignored once
            // closing, so the callback has nothing left to count.
            ws_.control_callback();
            auto [e] = co_await ws_.async_close(reason, boost::asio::as_tuple(boost::asio::use_awaitable));
            ec = e;
            broken = NetError{NetErrorKind::Closed, "WebSocket is closed", std::nullopt, {}};
            break;
          }
        }
        if (ec) {
          broken = ws_error(ws_error_kind(ec), "WebSocket send failed", ec);
          result = std::unexpected(*broken);
        }
      }
      if (frame->reply) frame->reply->send(std::move(result));
    }
  }

  // Closes the transport under the stream at once, without a close frame.
  template <class Lowest>
  static void drop_transport(Lowest& lowest) {
    if constexpr (requires { lowest.socket(); }) {
      boost::system::error_code ignored;
      auto& sock = lowest.socket();
      sock.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      sock.close(ignored);
    } else {
      lowest.close();  // an in-memory stream
    }
  }

  // Drops a reference off the strand: on the executor under it, so that
  // destroying the connection (and the strand its stream holds) never
  // happens inside one of the strand's own handlers.
  static void release(std::shared_ptr<WsConnection> conn) {
    Executor outer = conn->inner_executor_;
    boost::asio::post(outer, [conn = std::move(conn)]() mutable { conn.reset(); });
  }

  Stream ws_;
  std::size_t max_message_;
  Executor inner_executor_ = ql::detail::strip_strands(ws_.get_executor());
  // Set on the strand before this end's close frame is written.
  bool close_started_ = false;
};

}  // namespace ql::net::detail
