#pragma once
// WebSocket connections (ws and wss) on Boost.Beast, for both ends: the
// client connects with connect_websocket(); the local server hands an
// accepted upgrade over as the same WebSocket type.
//
// A WebSocket is a shared handle: copies refer to one connection, which is
// closed (without a close handshake) when the last copy goes. Any number of
// tasks may send at once; one task at a time may receive. Sends go through a
// bounded queue; pings from the peer are answered by the connection itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/runtime.hpp"
#include "net/headers.hpp"
#include "net/net_error.hpp"
#include "net/tls.hpp"

namespace ql::net {

using WsMillis = std::chrono::milliseconds;

enum class WsMessageKind { Text, Binary };

struct WsMessage {
  WsMessageKind kind = WsMessageKind::Text;
  std::string data;
  static WsMessage text(std::string s) { return {WsMessageKind::Text, std::move(s)}; }
  static WsMessage binary(std::string s) { return {WsMessageKind::Binary, std::move(s)}; }
  bool operator==(const WsMessage&) const = default;
};

// The close frame of the peer: its code (1005 when it gave none) and reason.
struct WsClose {
  std::uint16_t code = 1005;
  std::string reason;
  bool operator==(const WsClose&) const = default;
};

// A ping control frame from the peer, already answered with its pong; only
// yielded by a connection opened with `WsOptions::report_pings`.
struct WsPing {
  std::string payload;
  bool operator==(const WsPing&) const = default;
};

// What receive() yields: a message, a ping the peer sent (when asked for),
// or the peer's close (the last event).
using WsEvent = std::variant<WsMessage, WsClose, WsPing>;

struct WsOptions {
  // Frames waiting to be written; send() waits for room, post() refuses.
  std::size_t send_queue = 64;
  // Messages read ahead of the receiver; reading pauses when it is full.
  std::size_t receive_queue = 256;
  // Bytes of messages read ahead of the receiver: reading pauses once they
  // pass this (so one message larger than it is still taken, alone).
  std::size_t receive_queue_bytes = 16 * 1024 * 1024;
  // A longer message from the peer fails the connection (close code 1009).
  std::size_t max_message_bytes = 16 * 1024 * 1024;
  // When set: with nothing heard from the peer for this long the connection
  // sends a ping, and drops the connection when the next period passes in
  // silence. Off by default: the live-transcription loops send their own
  // keep-alives and bound every step themselves.
  std::optional<WsMillis> idle_timeout;
  // When set, receive() also yields each ping the peer sent, after the
  // connection has answered it, for a caller that reports the service's
  // keep-alives. A ping that finds the receive queue full is not reported
  // (it was answered all the same).
  bool report_pings = false;
};

namespace detail {
class WsConnectionBase;
}

class WebSocket {
 public:
  WebSocket() = default;
  explicit WebSocket(std::shared_ptr<detail::WsConnectionBase> impl);

  // Queues `message` and waits until it is written. Fails with Closed once
  // the connection is closing or broken.
  Task<NetResult<void>> send(WsMessage message);
  // Queues without waiting; QueueFull when the send queue has no room.
  NetResult<void> post(WsMessage message);
  // Sends a ping control frame and waits until it is written.
  Task<NetResult<void>> ping(std::string payload = {});
  // Starts the close handshake with `code` and `reason` and waits until the
  // close frame is written. receive() then yields the peer's close.
  Task<NetResult<void>> close(std::uint16_t code = 1000, std::string reason = {});
  // The next message, or the peer's close. After the close (or a broken
  // connection) it fails with Closed (or the failure).
  Task<NetResult<WsEvent>> receive();
  // Drops the TCP connection at once, without a close frame.
  void abort();
  // Pongs received so far.
  std::uint64_t pongs() const;
  // Bytes of messages read from the peer that receive() has not yet taken.
  std::size_t read_ahead_bytes() const;
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Handle;
  std::shared_ptr<Handle> handle_;
  detail::WsConnectionBase* impl_ = nullptr;
};

struct WsConnectOptions {
  std::string url;  // ws:// or wss://
  // Sent in this order. A "Host" here replaces the URL's host in the Host
  // header; "Connection", "Upgrade", "Sec-WebSocket-Version" and
  // "Sec-WebSocket-Key" may be listed to fix their position (the key's value
  // is always a fresh one).
  Headers headers;
  WsMillis connect_timeout{10'000};  // name resolution, TCP and TLS
  WsMillis handshake_timeout{10'000};
  TlsTrust trust;
  WsOptions options;
};

// Connects and performs the upgrade. An upgrade answered with another status
// fails with UpgradeRefused carrying that status and the answer's body; no
// answer within the handshake time-out fails with Timeout.
Task<NetResult<WebSocket>> connect_websocket(Executor executor, WsConnectOptions options);

}  // namespace ql::net
