#pragma once
// CloudError: the one error of every client of a cloud speech or language
// service (the Quillory cloud's speech, transform, chat and credit
// endpoints, the live transcription socket, and the outside providers). Its
// text form (message()) is what the user reads: commands return it as their
// error string, the live loops report it, logs print it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::net {
struct NetError;
}

namespace ql::cloud {

class CloudError {
 public:
  // In this order; the order is part of the debug form's contract only.
  enum class Kind : std::uint8_t {
    NoApiKey,             // no API key configured for the chosen provider
    InvalidApiKey,        // a provider refused the key (401)
    NetworkError,         // sending or reading failed, or input could not be prepared
    ProviderError,        // a provider answered another error: code and message
    RateLimited,          // 429
    WebSocketError,       // a live-transcription socket failed
    NotAuthenticated,     // no valid Quillory sign-in
    PermissionDenied,     // 403 of the Quillory cloud; the detail may be empty
    InsufficientCredits,  // 402, or a credit check refused the feature
    IoError,              // a local input or output operation failed
    ApiError,             // any other Quillory cloud failure, and local refusals
    ParseError,           // a successful answer did not decode
  };

  static CloudError no_api_key() { return CloudError(Kind::NoApiKey); }
  static CloudError invalid_api_key() { return CloudError(Kind::InvalidApiKey); }
  static CloudError network(std::string text) { return CloudError(Kind::NetworkError, std::move(text)); }
  // A request to the Quillory cloud that got no answer, as a network error
  // in the user's words (the HTTP client's text is for the caller's log). A
  // time-out says "timed out", which the dictation retry's outcome reads as
  // such.
  static CloudError no_answer(const net::NetError& error);
  // `code`: the status text ("500 Internal Server Error"); `message`: the body.
  static CloudError provider(std::string code, std::string message) {
    return CloudError(Kind::ProviderError, std::move(message), std::move(code));
  }
  static CloudError rate_limited() { return CloudError(Kind::RateLimited); }
  static CloudError websocket(std::string text) { return CloudError(Kind::WebSocketError, std::move(text)); }
  static CloudError not_authenticated() { return CloudError(Kind::NotAuthenticated); }
  static CloudError permission_denied(std::string detail = {}) {
    return CloudError(Kind::PermissionDenied, std::move(detail));
  }
  static CloudError insufficient_credits() { return CloudError(Kind::InsufficientCredits); }
  static CloudError io(std::string text) { return CloudError(Kind::IoError, std::move(text)); }
  static CloudError api(std::string text) { return CloudError(Kind::ApiError, std::move(text)); }
  static CloudError parse(std::string text) { return CloudError(Kind::ParseError, std::move(text)); }

  Kind kind() const { return kind_; }
  // The variant's text: the one-text payload, the permission detail, or a
  // provider error's message; empty for variants without one.
  const std::string& text() const { return text_; }
  // A provider error's status text; empty otherwise.
  const std::string& code() const { return code_; }

  // The text form the user reads ("Network error: ...", "Rate limited").
  std::string message() const;
  // The variant's name, with its payload: NetworkError("..."),
  // ProviderError { code: "...", message: "..." }, RateLimited.
  std::string debug_text() const;
  // The codebase's error with message() as its text.
  Error to_error() const { return Error(message()); }

  bool operator==(const CloudError&) const = default;

 private:
  explicit CloudError(Kind kind, std::string text = {}, std::string code = {})
      : kind_(kind), text_(std::move(text)), code_(std::move(code)) {}
  Kind kind_;
  std::string text_;
  std::string code_;
};

template <class T>
using CloudResult = std::expected<T, CloudError>;

inline std::unexpected<CloudError> cloud_fail(CloudError error) { return std::unexpected(std::move(error)); }

// How the Quillory cloud's answer outside 200-299 reads as an error: 401
// NotAuthenticated, 402 InsufficientCredits, 429 RateLimited (their bodies
// dropped); 403 PermissionDenied with the first 200 scalar values of the
// trimmed body; any other status ApiError "<status text>: <body>" with the
// body whole. It does not look at the status class.
CloudError cloud_error_from_status(std::uint16_t status, std::string_view body);

// A failed live-socket connect: a refused upgrade (an HTTP answer with its
// status and body) maps like a REST answer; any other failure is a
// WebSocketError "Quillory transcription connect failed: <description>".
CloudError cloud_error_from_ws_connect(const net::NetError& error);

}  // namespace ql::cloud
