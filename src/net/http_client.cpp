/*
 * Sends HTTP requests through a shared CurlDriver and reads each answer as a sequence of events.
 * send() loops over send_once(), which submits one transfer and waits for its Head event; send()
 * then returns the response or rewrites the request for the next redirect. The body follows on the
 * same channel, and chunk(), text() and read_body() all draw it through next_piece(). Abandoning,
 * resuming and stopping a transfer work by setting a flag on it and then waking the driver. A
 * response dropped before its body has ended abandons its transfer.
 */
#include "net/http_client.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "core/channel.hpp"
#include "core/logger.hpp"
#include "net/http_transfer.hpp"

namespace ql::net {

// ---- the response ----

struct HttpResponse::Stream {
  // Shared, so a response can still be read after the HttpClient it came from is gone.
  std::shared_ptr<detail::CurlDriver> driver;
  std::shared_ptr<detail::CurlTransfer> transfer;
  Receiver<detail::TransferEvent> rx;
  // Once true, the channel is not read again and next_piece() repeats the stored outcome: error if
  // it is set, otherwise the end of the body.
  bool ended = false;
  std::optional<NetError> error;

  // Does nothing once the stream has ended, so abort() and the destructor may both call it. The
  // flag is stored before the wake, so that the driver finds it when it looks.
  void abandon() {
    if (ended) return;
    ended = true;
    error = detail::transfer_failure(NetErrorKind::Stopped, *transfer, "the transfer was aborted");
    transfer->abandoned.store(true);
    driver->wake();
  }
  void consumed(std::size_t n) {
    auto& t = *transfer;
    // fetch_sub returns the value from before the subtraction, hence the second "- n".
    auto left = t.buffered.fetch_sub(n) - n;
    // Resuming waits until the buffer is at most half full, so that a transfer does not flip
    // between paused and running at the limit: with a limit of 1000 bytes, 600 left keep it paused
    // and 500 resume it.
    if (t.paused.load() && left <= t.buffer_limit / 2) {
      t.want_resume.store(true);
      driver->wake();
    }
  }
};

HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    // Stream itself does not abandon its transfer when destroyed, so replacing stream_ without
    // this would drop the old transfer without telling the driver.
    if (stream_) stream_->abandon();
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    url_ = std::move(other.url_);
    stream_ = std::move(other.stream_);
  }
  return *this;
}
HttpResponse::~HttpResponse() {
  if (stream_) stream_->abandon();
}

void HttpResponse::abort() {
  if (stream_) stream_->abandon();
}

Task<NetResult<std::optional<std::string>>> HttpResponse::chunk() {
  // Read piece by piece, the body is a stream: the time-out for a response
  // read whole no longer applies.
  stream_->transfer->streaming.store(true);
  co_return co_await next_piece();
}

// Gives a piece, nullopt at the end of the body, or an error. It needs stream_, so a response that
// has been moved from must not be read.
Task<NetResult<std::optional<std::string>>> HttpResponse::next_piece() {
  auto& s = *stream_;
  if (s.ended) {
    // Copied rather than moved, so that later reads get the same error again.
    if (s.error) co_return std::unexpected(*s.error);
    co_return std::optional<std::string>();
  }
  auto ev = co_await s.rx.recv();
  // A channel that closes without a final event is a failure; taken as the end, it would let a
  // cut-off body pass for a whole one.
  if (!ev) {
    s.ended = true;
    s.error = detail::transfer_failure(NetErrorKind::Io, *s.transfer, "the transfer ended without a result");
    co_return std::unexpected(*s.error);
  }
  if (ev->kind == detail::TransferEvent::Kind::Data) {
    // The size has to be taken before the next line moves the data out.
    s.consumed(ev->data.size());
    co_return std::optional<std::string>(std::move(ev->data));
  }
  s.ended = true;
  if (ev->error) {
    s.error = std::move(ev->error);
    co_return std::unexpected(*s.error);
  }
  co_return std::optional<std::string>();
}

// Does not set streaming, unlike chunk() and read_body(), so the time-out for a response read
// whole stays in force.
Task<NetResult<std::string>> HttpResponse::text(std::optional<std::size_t> limit) {
  if (!limit) limit = stream_->driver->options.max_text_bytes;
  std::string out;
  for (;;) {
    auto piece = co_await next_piece();
    if (!piece) co_return std::unexpected(piece.error());
    if (!*piece) co_return out;
    out += **piece;
    stream_->transfer->give_back(std::move(**piece));
    // Checked after appending, so out may pass the limit by up to one piece before the read fails.
    // A body of exactly the limit is accepted.
    if (limit && out.size() > *limit) {
      abort();
      co_return net_fail(NetErrorKind::Protocol, fmt::format("response body from url ({}) is larger than {} bytes",
                                                             stream_->transfer->log_url, *limit));
    }
  }
}

Task<NetResult<std::uint64_t>> HttpResponse::read_body(std::function<void(std::string_view)> on_data,
                                                       std::stop_token stop) {
  // The stop callback may run on another thread, so it gets its own shared pointers and does not
  // reach through this response.
  auto transfer = stream_->transfer;
  auto driver = stream_->driver;
  transfer->streaming.store(true);
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  if (stop.stop_possible())
    on_stop.emplace(stop, std::function<void()>([transfer, driver] {
                      transfer->stop_requested.store(true);
                      driver->wake();
                    }));
  std::uint64_t total = 0;
  for (;;) {
    if (stop.stop_requested()) break;
    auto piece = co_await next_piece();
    if (!piece) co_return std::unexpected(piece.error());
    if (!*piece) co_return total;
    // Asked again because the stop can arrive during the wait; the piece just received is then
    // neither counted nor passed on.
    if (stop.stop_requested()) break;
    total += (*piece)->size();
    on_data(**piece);
    // Handed back only after on_data has returned, so the view given to on_data is valid just for
    // that call.
    transfer->give_back(std::move(**piece));
  }
  abort();
  co_return net_fail(NetErrorKind::Stopped,
                     fmt::format("error reading response body from url ({}): stopped by the caller", transfer->log_url));
}

// ---- the client ----

HttpClient::HttpClient(HttpClientOptions options)
    : driver_(std::make_shared<detail::CurlDriver>(std::move(options))) {}
HttpClient::~HttpClient() = default;
// Copies of a client share one driver, and with it the options.
HttpClient::HttpClient(const HttpClient&) = default;
HttpClient& HttpClient::operator=(const HttpClient&) = default;

const HttpClientOptions& HttpClient::options() const { return driver_->options; }

namespace {

bool is_followed_redirect(std::uint16_t code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Where a redirect leads, resolved against the URL that answered; nullopt
// when the Location is no usable http(s) URL.
std::optional<boost::urls::url> redirect_target(std::string_view from, std::string_view location) {
  auto base = boost::urls::parse_uri(from);
  auto ref = boost::urls::parse_uri_reference(location);
  if (!base || !ref) return std::nullopt;
  boost::urls::url out;
  if (!boost::urls::resolve(*base, *ref, out)) return std::nullopt;
  out.remove_fragment();
  if (out.scheme() != "http" && out.scheme() != "https") return std::nullopt;
  return out;
}

std::uint16_t redirect_port(const boost::urls::url_view& u) {
  if (u.has_port()) return u.port_number();
  return u.scheme() == "https" ? 443 : 80;
}

bool same_origin(const boost::urls::url_view& a, const boost::urls::url_view& b) {
  return a.scheme() == b.scheme() && iequals_ascii(a.encoded_host(), b.encoded_host()) &&
         redirect_port(a) == redirect_port(b);
}

// A StreamBody counts as not empty, as its length is not looked at.
bool http_body_empty(const RequestBody& body) {
  if (std::holds_alternative<std::monostate>(body)) return true;
  if (auto* bytes = std::get_if<std::string>(&body)) return bytes->empty();
  return false;
}

// The request a followed redirect makes: 303 (and 301/302 after a POST)
// become a GET without a body, as browsers do; 307 and 308 keep method and
// body.
bool redirect_keeps_body(std::uint16_t status, const std::string& method) {
  if (status == 303) return false;
  if ((status == 301 || status == 302) && method == "POST") return false;
  return true;
}

}  // namespace

Task<NetResult<HttpResponse>> HttpClient::send(HttpRequest request) {
  const auto& opt = driver_->options;
  // Kept across the loop, since each send_once() is given the same pointer. The body may be here
  // rather than in request.body, so has_body below looks at both.
  std::shared_ptr<const std::string> sent_bytes;
  for (unsigned followed = 0;; ++followed) {
    auto response = co_await send_once(request, sent_bytes);
    if (!response) co_return response;
    const auto status = response->status();
    auto location = response->headers().get("Location");
    if (opt.redirects.max_redirects == 0 || !is_followed_redirect(status) || !location) co_return response;
    const auto from_log = url_for_log(request.url);
    // With a limit of 3, three redirects are followed and a fourth fails. A limit of 0 never gets
    // here: the redirect is returned to the caller as a normal response.
    if (followed == opt.redirects.max_redirects)
      co_return net_fail(NetErrorKind::Protocol, fmt::format("error sending request for url ({}): more than {} redirects",
                                                             from_log, opt.redirects.max_redirects));
    // from is a view into request.url, so request.url may be replaced only after the last use of
    // from.
    auto from = boost::urls::parse_uri(request.url);
    auto to = redirect_target(request.url, *location);
    if (!from || !to) co_return response;  // not one to follow: the caller sees it
    const auto to_log = url_for_log(to->buffer());
    // Never from an encrypted connection to a clear one: whatever the
    // request carries would cross the network readable.
    if (from->scheme() == "https" && to->scheme() == "http")
      co_return net_fail(NetErrorKind::Protocol,
                         fmt::format("error sending request for url ({}): refused a redirect from https to http ({})",
                                     from_log, to_log));
    const bool keep_body = redirect_keeps_body(status, request.method);
    const bool has_body = !http_body_empty(request.body) || (sent_bytes && !sent_bytes->empty());
    if (keep_body && has_body) {
      // A body goes only where it was sent to, and only when it can be
      // sent again.
      if (!same_origin(*from, *to))
        co_return net_fail(NetErrorKind::Protocol,
                           fmt::format("error sending request for url ({}): refused to send the request body on to "
                                       "another origin ({})",
                                       from_log, to_log));
      if (std::holds_alternative<StreamBody>(request.body))
        co_return net_fail(NetErrorKind::Protocol,
                           fmt::format("error sending request for url ({}): a streamed body cannot be sent again "
                                       "to {}",
                                       from_log, to_log));
    }
    if (!keep_body) {
      // HEAD stays HEAD; a GET in its place would fetch a body the caller did not ask for.
      if (request.method != "HEAD") request.method = "GET";
      request.body = std::monostate{};
      sent_bytes.reset();
      // These headers describe the body that has just been dropped.
      for (auto name : {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"})
        request.headers.remove(name);
    }
    if (!same_origin(*from, *to)) {
      // Another origin gets none of the credentials meant for this one.
      Headers kept;
      // Host is left out as well, since it names the old origin. The loss is lasting: if a later
      // redirect leads back to the first origin, the credentials are not restored.
      for (const auto& h : request.headers)
        if (!is_sensitive_header(h.name, opt.sensitive_headers) && !iequals_ascii(h.name, "Host")) kept.add(h.name, h.value);
      request.headers = std::move(kept);
    }
    QL_DEBUG("[HTTP]", "{} {} -> {} redirected to {}", request.method, from_log, status, to_log);
    response->abort();
    request.url = std::string(to->buffer());
  }
}

Task<NetResult<HttpResponse>> HttpClient::send_once(HttpRequest& request, std::shared_ptr<const std::string>& sent_bytes) {
  auto [tx, rx] = make_channel<detail::TransferEvent>(0);
  auto prepared = detail::prepare_transfer(*driver_, request, std::move(tx), sent_bytes);
  // Nothing has been submitted yet, so there is no transfer to end.
  if (!prepared) co_return std::unexpected(prepared.error());
  auto transfer = std::move(*prepared);
  QL_DEBUG("[HTTP]", "{} {}", request.method, transfer->log_url);
  QL_TRACE("[HTTP]", "{} {} headers: {}", request.method, transfer->log_url,
           headers_for_log(request.headers, driver_->options.sensitive_headers));

  HttpResponse response;
  response.stream_ = std::make_unique<HttpResponse::Stream>();
  response.stream_->driver = driver_;
  response.stream_->transfer = transfer;
  response.stream_->rx = std::move(rx);
  driver_->submit(transfer);
  // From here a cancelled wait drops `response`, which ends the transfer.
  auto ev = co_await response.stream_->rx.recv();
  if (!ev) {
    // Marks the stream as over, so that dropping response does not abandon a transfer that has
    // already ended.
    response.stream_->ended = true;
    co_return net_fail(NetErrorKind::Io, detail::transfer_failure(NetErrorKind::Io, *transfer, "no answer").message);
  }
  // The head has to be the first event; when something else comes instead, its error, if there is
  // one, is passed on as the reason.
  if (ev->kind != detail::TransferEvent::Kind::Head) {
    response.stream_->ended = true;
    if (ev->error) co_return std::unexpected(std::move(*ev->error));
    co_return net_fail(NetErrorKind::Protocol, detail::transfer_failure(NetErrorKind::Protocol, *transfer, "no response head").message);
  }
  // Only the head has been taken from the channel; the body's events stay there for next_piece().
  response.status_ = ev->status;
  response.headers_ = std::move(ev->headers);
  response.url_ = std::move(ev->url);
  QL_DEBUG("[HTTP]", "{} {} -> {}", request.method, transfer->log_url, response.status_);
  co_return response;
}

}  // namespace ql::net
