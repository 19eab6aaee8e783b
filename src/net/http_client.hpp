#pragma once
// The HTTP client: libcurl driven by one transfer thread per client, which
// hands every result to the awaiting task on the runtime (no runtime worker
// ever blocks on the network).
//
//   HttpClient client;                          // one per service; share it
//   auto res = co_await client.send({.method = "PUT", .url = url, .body = std::string(data)});
//   if (!res) ... res.error().message ...
//   auto body = co_await res->text();
//
// Every request has a connect time-out and an idle-read time-out (no byte
// moved for that long) and may have a total time-out; the client's defaults
// apply where the request names none. A response read whole is bounded in
// time and size by default. TLS verification is always on, against the same
// anchors as the WebSocket client's.
// Headers that carry credentials never appear in a log line or error text.
// Connections are kept alive and reused within one client.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "core/runtime.hpp"
#include "net/headers.hpp"
#include "net/net_error.hpp"
#include "net/tls.hpp"

namespace ql::net {

using Millis = std::chrono::milliseconds;

struct HttpTimeouts {
  Millis connect{10'000};
  Millis idle_read{30'000};
  std::optional<Millis> total;
  // When neither the request nor `total` names a total time-out: a
  // response must be whole within this from send(), unless its reader
  // takes it as a stream (chunk(), read_body()), which only the idle
  // time-out then bounds. 0 turns it off.
  Millis whole_response{5 * 60 * 1000};
};

// How many redirects a client follows; 0 hands every 3xx to the caller.
// A followed redirect never goes from https to http; one to another
// origin (scheme, host or port) drops the headers that carry credentials
// and never takes the body along (a 307/308 that would is refused). 303,
// and 301/302 after a POST, continue as a GET without a body.
struct RedirectPolicy {
  unsigned max_redirects = 10;
  static RedirectPolicy none() { return {0}; }
  static RedirectPolicy limited(unsigned n) { return {n}; }
};

struct HttpClientOptions {
  RedirectPolicy redirects{};
  HttpTimeouts timeouts{};
  TlsTrust trust{};
  std::string user_agent = "quillory-recorder";
  // Body bytes held for a reader that has not taken them yet; past this the
  // transfer pauses until the reader catches up, so memory stays constant.
  std::size_t body_buffer_limit = 4 * 1024 * 1024;
  // Header names to treat as secret besides the built-in rule.
  std::vector<std::string> sensitive_headers;
  // TCP keep-alive: idle time on an open connection before the first probe.
  std::chrono::seconds tcp_keepalive_idle{60};
  // A pooled connection left idle for longer than this is closed instead of
  // reused (libcurl's own default).
  std::chrono::seconds pool_idle_limit{118};
  // The largest body text() returns when the caller names no limit.
  std::size_t max_text_bytes = 16 * 1024 * 1024;
};

// A body read from a file as it is sent, from `offset`, `length` bytes (to
// the end when absent). The file is never loaded whole.
struct FileBody {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> length;
};

// A body produced while it is sent. `read` fills up to `capacity` bytes and
// returns how many (0 at the end); it runs on the client's transfer thread
// and must not wait long. A throw ends the request with an error. Without a
// length the body goes out chunked.
struct StreamBody {
  std::function<std::size_t(char* buffer, std::size_t capacity)> read;
  std::optional<std::uint64_t> length;
};

struct MultipartPart {
  std::string name;
  std::variant<std::string, FileBody> content;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};
using Multipart = std::vector<MultipartPart>;

using RequestBody = std::variant<std::monostate, std::string, FileBody, StreamBody, Multipart>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  RequestBody body;
  // Per-request limits; the client's defaults apply where absent.
  std::optional<Millis> connect_timeout;
  std::optional<Millis> idle_read_timeout;
  std::optional<Millis> total_timeout;
  // Sent on a new connection, never a pooled one. When a server closes a
  // pooled connection before answering, libcurl sends the request again on
  // a new one, unasked; a request that must not go twice (a piece of a
  // resumable upload, whose server may hold part of it) asks for this, so
  // that a closed connection is its failure instead.
  bool fresh_connection = false;
};

namespace detail {
struct CurlDriver;
struct CurlTransfer;
struct TransferEvent;
}  // namespace detail

// A response whose status and headers have arrived; the body is read from it
// as it comes. Dropping it (or abort()) ends the transfer. One reader at a
// time; not synchronised.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  std::uint16_t status() const { return status_; }
  const Headers& headers() const { return headers_; }
  // The URL that answered (after any followed redirects).
  const std::string& url() const { return url_; }

  // The next piece of the body; nullopt once it has ended.
  Task<NetResult<std::optional<std::string>>> chunk();
  // The whole remaining body. Fails when it grows past `limit` bytes
  // (HttpClientOptions::max_text_bytes when none is named), or when it is
  // not whole within HttpTimeouts::whole_response.
  Task<NetResult<std::string>> text(std::optional<std::size_t> limit = std::nullopt);
  // Hands each piece to `on_data` as it arrives. When `stop` is requested
  // the transfer ends within about 100 ms with a Stopped error. Returns the
  // number of bytes read.
  Task<NetResult<std::uint64_t>> read_body(std::function<void(std::string_view)> on_data,
                                           std::stop_token stop = {});
  // Ends the transfer now; later reads fail with Stopped.
  void abort();

 private:
  friend class HttpClient;
  HttpResponse() = default;
  Task<NetResult<std::optional<std::string>>> next_piece();
  std::uint16_t status_ = 0;
  Headers headers_;
  std::string url_;
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

// Safe for concurrent use by multiple threads; copies share one connection
// pool and one transfer thread, which ends with the last copy.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&);
  HttpClient& operator=(const HttpClient&);

  // Sends `request` and completes when the final response's status and
  // headers have arrived (a redirect the policy does not follow is the final
  // response). Fails with the kind of failure and a text that names the URL
  // without its query.
  Task<NetResult<HttpResponse>> send(HttpRequest request);

  const HttpClientOptions& options() const;

 private:
  Task<NetResult<HttpResponse>> send_once(HttpRequest& request, std::shared_ptr<const std::string>& sent_bytes);
  std::shared_ptr<detail::CurlDriver> driver_;
};

}  // namespace ql::net
