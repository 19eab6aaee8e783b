#pragma once
// The errors of the Deepgram client, with the texts the user reads.
//
// Stand-in: these are the two cases of the cloud error type that the
// Deepgram client produces, with that type's texts. When the shared cloud
// error type is in place, DeepgramError becomes an alias of it and
// deepgram_no_api_key() / deepgram_websocket_error() its two constructors.

#include <expected>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace ql::transcription {

struct DeepgramError {
  enum class Kind { NoApiKey, WebSocketError };
  Kind kind = Kind::WebSocketError;
  // WebSocketError: the WebSocket client's description of the failure.
  std::string detail;

  // "No API key configured" or "WebSocket error: {detail}".
  std::string text() const {
    if (kind == Kind::NoApiKey) return "No API key configured";
    return "WebSocket error: " + detail;
  }
  Error to_error() const { return Error(text()); }
  bool operator==(const DeepgramError&) const = default;
};

template <class T>
using DeepgramResult = std::expected<T, DeepgramError>;

inline std::unexpected<DeepgramError> deepgram_no_api_key() {
  return std::unexpected(DeepgramError{DeepgramError::Kind::NoApiKey, {}});
}
inline std::unexpected<DeepgramError> deepgram_websocket_error(std::string description) {
  return std::unexpected(DeepgramError{DeepgramError::Kind::WebSocketError, std::move(description)});
}

}  // namespace ql::transcription
