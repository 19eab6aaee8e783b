/*
 * Builds CloudError values from failed requests and renders them as text. A failure without an
 * answer is sorted by how the connection failed, and an answer by its HTTP status; a refused
 * socket upgrade joins the status path, so both transports report the same kinds. message() and
 * debug_text() each switch over the kind and read the same stored text and code, so a new kind
 * needs a case in both.
 */
#include "cloud/cloud_error.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "net/failure_words.hpp"
#include "net/net_error.hpp"
#include "net/reason_phrase.hpp"

namespace ql::cloud {
namespace {

// Counted in Unicode scalar values, not bytes, so a detail in UTF-8 may take up to 800 bytes.
constexpr std::size_t kPermissionDetailScalars = 200;

// Quoted as a debug form shows text: backslash and quote escaped, control
// characters as \n, \r, \t or \u{..}.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

CloudError CloudError::no_answer(const net::NetError& error) {
  switch (net::reach_failure_of(error)) {
    case net::ReachFailure::TimedOut:
      return network(
          "Quillory did not answer in time, so the request timed out. Check your internet connection, then try again.");
    case net::ReachFailure::BrokenOff:
      return network("the connection to Quillory broke off before it answered. Try again.");
    case net::ReachFailure::Insecure:
      return network(
          "a secure connection to Quillory could not be made, so nothing was sent. Check the computer's date and "
          "time; on a network that inspects secure connections, ask its administrator.");
    case net::ReachFailure::HostNotFound:
    case net::ReachFailure::Refused:
      return network("Quillory could not be reached. Check your internet connection, then try again.");
    // Leaves the switch for the general text below, which claims no particular cause.
    case net::ReachFailure::Other:
      break;
  }
  return network("Quillory could not be reached. Try again later.");
}

std::string CloudError::message() const {
  switch (kind_) {
    case Kind::NoApiKey: return "No API key configured";
    case Kind::InvalidApiKey: return "Invalid API key";
    case Kind::NetworkError: return "Network error: " + text_;
    case Kind::ProviderError: return fmt::format("Provider error ({}): {}", code_, text_);
    case Kind::RateLimited: return "Rate limited";
    case Kind::WebSocketError: return "WebSocket error: " + text_;
    case Kind::NotAuthenticated: return "Not authenticated with Quillory";
    case Kind::PermissionDenied:
      // An empty detail needs its own wording, as the form below would show empty parentheses.
      if (text_.empty())
        return "Your Quillory account doesn't have permission for this action. Check your workspace role or plan, "
               "or contact support.";
      return fmt::format(
          "Your Quillory account doesn't have permission for this action ({}). Check your workspace role or plan, "
          "or contact support.",
          text_);
    case Kind::InsufficientCredits: return "Insufficient credits";
    case Kind::IoError: return "IO error: " + text_;
    case Kind::ApiError: return "API error: " + text_;
    case Kind::ParseError: return "Parse error: " + text_;
  }
  // Reached only when kind_ holds none of the listed values; it keeps every path returning a text.
  return "API error: " + text_;
}

std::string CloudError::debug_text() const {
  auto with_text = [&](std::string_view name) { return fmt::format("{}({})", name, debug_quoted(text_)); };
  switch (kind_) {
    case Kind::NoApiKey: return "NoApiKey";
    case Kind::InvalidApiKey: return "InvalidApiKey";
    case Kind::NetworkError: return with_text("NetworkError");
    case Kind::ProviderError:
      return fmt::format("ProviderError {{ code: {}, message: {} }}", debug_quoted(code_), debug_quoted(text_));
    case Kind::RateLimited: return "RateLimited";
    case Kind::WebSocketError: return with_text("WebSocketError");
    case Kind::NotAuthenticated: return "NotAuthenticated";
    // An empty detail still shows its quotes, as PermissionDenied("").
    case Kind::PermissionDenied: return with_text("PermissionDenied");
    case Kind::InsufficientCredits: return "InsufficientCredits";
    case Kind::IoError: return with_text("IoError");
    case Kind::ApiError: return with_text("ApiError");
    case Kind::ParseError: return with_text("ParseError");
  }
  return with_text("ApiError");
}

CloudError cloud_error_from_status(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 401: return CloudError::not_authenticated();
    case 402: return CloudError::insufficient_credits();
    case 429: return CloudError::rate_limited();
    case 403: {
      // Trimming comes before the cut, so leading white space does not use up the 200 scalars. A
      // body of blanks gives an empty detail, which message() words separately.
      auto detail = text::truncate_scalars(text::trim_white_space(body), kPermissionDetailScalars);
      return CloudError::permission_denied(std::string(detail));
    }
    // The body is neither trimmed nor shortened here: status 500 with the body "oops" reads "500
    // Internal Server Error: oops".
    default: return CloudError::api(fmt::format("{}: {}", net::status_text(status), body));
  }
}

CloudError cloud_error_from_ws_connect(const net::NetError& error) {
  // The range is checked before the cast to 16 bits; without it 65937 would wrap to 401 and read
  // as a missing sign-in. A refusal without a usable status takes the general socket error below.
  if (error.kind == net::NetErrorKind::UpgradeRefused && error.status && *error.status >= 0 && *error.status <= 0xffff)
    return cloud_error_from_status(static_cast<std::uint16_t>(*error.status), text::utf8_lossy(error.body));
  return CloudError::websocket("Quillory transcription connect failed: " + error.message);
}

}  // namespace ql::cloud
