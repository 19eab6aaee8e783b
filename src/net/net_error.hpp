#pragma once
// The error of every network operation: what kind of failure it was (so a
// caller can tell a time-out from a refused connection) and a text fit for a
// log line or a user. The text never holds a header value or a query string.

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace ql::net {

enum class NetErrorKind {
  InvalidRequest,  // the request could not be built (bad URL, bad header)
  Connect,         // name resolution, refused or unreachable
  Tls,             // handshake or certificate verification
  Timeout,         // connect, idle read or total limit ran out
  Io,              // the connection broke off
  Stopped,         // the caller's stop flag ended the transfer
  Cancelled,       // the awaiting task was cancelled
  UpgradeRefused,  // a WebSocket upgrade answered with a status other than 101
  Closed,          // the WebSocket is closed
  QueueFull,       // a bounded send queue had no room
  Protocol,        // the peer broke the protocol
  Bind,            // a server could not listen
};

struct NetError {
  NetErrorKind kind = NetErrorKind::Io;
  std::string message;
  // UpgradeRefused: the status and body of the refusal.
  std::optional<int> status;
  std::string body;
  // Connect: the host's name could not be resolved (rather than a refused
  // or unreachable address).
  bool host_not_found = false;

  bool is_timeout() const { return kind == NetErrorKind::Timeout; }
  Error to_error() const { return Error(message); }
};

template <class T>
using NetResult = std::expected<T, NetError>;

inline std::unexpected<NetError> net_fail(NetErrorKind kind, std::string message) {
  return std::unexpected<NetError>(NetError{kind, std::move(message), std::nullopt, {}});
}

}  // namespace ql::net
