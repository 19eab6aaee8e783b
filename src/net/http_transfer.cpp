// Setting up one HTTP transfer: its request body as libcurl reads it, the
// libcurl callbacks that feed the reader, and the options every transfer
// gets (time-outs, TLS verification, the loopback seam).

#include "net/http_transfer.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "net/endpoint.hpp"

namespace ql::net::detail {
namespace {

// The bytes are shared with the request that follows a redirect, which
// sends them again without a copy.
struct BytesUpload final : UploadSource {
  explicit BytesUpload(std::shared_ptr<const std::string> b) : bytes(std::move(b)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    std::size_t n = std::min(capacity, bytes->size() - pos);
    std::memcpy(buffer, bytes->data() + pos, n);
    pos += n;
    return n;
  }
  bool rewind() override {
    pos = 0;
    return true;
  }
  std::shared_ptr<const std::string> bytes;
  std::size_t pos = 0;
};

struct FileUpload final : UploadSource {
  ~FileUpload() override {
    if (file) std::fclose(file);
  }
  static NetResult<std::unique_ptr<FileUpload>> open(const FileBody& body) {
    auto up = std::make_unique<FileUpload>();
    // Opened on the transfer thread: a FIFO in place of the file would hold
    // every transfer of the client, so only a regular file is taken.
    auto fd = open_regular_file_for_reading(body.path);
    if (fd) up->file = ::fdopen(*fd, "rb");
    if (!up->file) {
      const int err = fd ? errno : fd.error();
      if (fd) ::close(*fd);
      return net_fail(NetErrorKind::InvalidRequest, fmt::format("cannot open request body file {}: {}",
                                                                body.path.string(),
                                                                regular_file_open_error_text(body.path, err)));
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(body.path, ec);
    if (ec) return net_fail(NetErrorKind::InvalidRequest, fmt::format("cannot read request body file {}", body.path.string()));
    if (body.offset > size)
      return net_fail(NetErrorKind::InvalidRequest, fmt::format("offset past the end of {}", body.path.string()));
    up->offset = body.offset;
    up->length = body.length ? std::min(*body.length, size - body.offset) : size - body.offset;
    if (!up->rewind()) return net_fail(NetErrorKind::InvalidRequest, "cannot seek in the request body file");
    return up;
  }
  std::size_t read(char* buffer, std::size_t capacity) override {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, length - done));
    if (want == 0) return 0;
    std::size_t n = std::fread(buffer, 1, want, file);
    if (n == 0) return CURL_READFUNC_ABORT;  // the file shrank or broke
    done += n;
    return n;
  }
  bool rewind() override {
    done = 0;
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
  }
  std::FILE* file = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t done = 0;
};

struct CallbackUpload final : UploadSource {
  explicit CallbackUpload(StreamBody b) : body(std::move(b)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    try {
      return body.read(buffer, capacity);
    } catch (...) {
      return CURL_READFUNC_ABORT;
    }
  }
  bool rewind() override { return false; }
  StreamBody body;
};

// ---- libcurl callbacks (transfer thread) ----

std::size_t on_curl_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<CurlTransfer*>(user);
  std::size_t total = size * count;
  t.last_activity = SteadyClock::now();
  if (t.head_sent) return total;  // trailers
  std::string_view line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t.pending_headers = {};
    return total;
  }
  if (line.empty()) {
    auto code = t.response_code();
    if (code < 200) {
      t.pending_headers = {};
    } else {
      t.send_head(code);
    }
    return total;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.pending_headers.empty()) {
    // An obsolete folded line continues the previous value.
    auto& last = const_cast<Header&>(t.pending_headers.list().back());
    last.value += ' ';
    auto rest = line.substr(line.find_first_not_of(" \t"));
    last.value += rest;
    return total;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return total;
  auto name = line.substr(0, colon);
  auto value = line.substr(colon + 1);
  auto b = value.find_first_not_of(" \t");
  value = b == std::string_view::npos ? std::string_view{} : value.substr(b);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t.pending_headers.add(std::string(name), std::string(value));
  return total;
}

std::size_t on_curl_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<CurlTransfer*>(user);
  std::size_t total = size * count;
  if (!t.head_sent) t.send_head(t.response_code());
  if (t.abandoned.load() || t.stop_requested.load()) return 0;
  if (t.buffered.load() >= t.buffer_limit) {
    if (!t.flush_batch()) return 0;  // the reader is gone
    t.paused.store(true);
    return CURL_WRITEFUNC_PAUSE;
  }
  t.last_activity = SteadyClock::now();
  t.buffered.fetch_add(total);
  // A stream that filled its last batch will fill this one too: one
  // allocation instead of a growing buffer (a small reply stays small).
  if (t.batch.empty()) t.start_batch(std::max(total, t.last_batch_size));
  t.batch.append(data, total);
  if (t.batch.size() >= t.batch_target && !t.flush_batch()) return 0;
  return total;
}

std::size_t on_curl_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<CurlTransfer*>(user);
  t.last_activity = SteadyClock::now();
  return t.upload->read(buffer, size * count);
}

int on_curl_seek(void* user, curl_off_t offset, int origin) {
  auto& t = *static_cast<CurlTransfer*>(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  return t.upload->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

int on_curl_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<CurlTransfer*>(user);
  if (!t.connected) {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer > 0) {
      t.connected = true;
      t.last_activity = SteadyClock::now();
    }
  }
  return 0;
}

// A file part of a multipart body. libcurl reads it through the part's own
// callbacks, not the transfer's: each read still counts as the transfer's
// activity, or a long file would run into the idle bound while it is still
// going out.
struct PartFeed final : UploadSource {
  PartFeed(CurlTransfer& t, std::unique_ptr<UploadSource> s) : transfer(t), source(std::move(s)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    transfer.last_activity = SteadyClock::now();
    return source->read(buffer, capacity);
  }
  bool rewind() override { return source->rewind(); }
  CurlTransfer& transfer;
  std::unique_ptr<UploadSource> source;
};

std::size_t on_part_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  return static_cast<UploadSource*>(user)->read(buffer, size * count);
}

int on_part_seek(void* user, curl_off_t offset, int origin) {
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  return static_cast<UploadSource*>(user)->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

CURLcode on_curl_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  auto& driver = *static_cast<CurlDriver*>(user);
  if (driver.options.trust.extra_ca_pem.empty()) return CURLE_OK;
  auto added = add_trust_anchors(static_cast<SSL_CTX*>(ssl_ctx), driver.options.trust.extra_ca_pem);
  return added ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

bool http_header_text_ok(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

bool http_is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 32 || c >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

NetError transfer_failure(NetErrorKind kind, const CurlTransfer& t, std::string_view detail) {
  auto what = t.head_sent ? "error reading response body from" : "error sending request for";
  return NetError{kind, fmt::format("{} url ({}): {}", what, t.log_url, detail), std::nullopt, {}};
}

NetResult<std::shared_ptr<CurlTransfer>> prepare_transfer(CurlDriver& driver, HttpRequest& req,
                                                          Sender<TransferEvent> tx,
                                                          std::shared_ptr<const std::string>& sent_bytes) {
  const auto& opt = driver.options;
  auto t = std::make_shared<CurlTransfer>();
  t->tx = std::move(tx);
  t->method = req.method;
  t->log_url = url_for_log(req.url);
  t->buffer_limit = std::max<std::size_t>(opt.body_buffer_limit, 64 * 1024);
  // A quarter of the limit per hand-over keeps several in flight below it;
  // past 256 KiB larger batches gain no speed and only cost memory.
  t->batch_target = std::min<std::size_t>(t->buffer_limit / 4, 256 * 1024);
  t->idle_limit = req.idle_read_timeout.value_or(opt.timeouts.idle_read);
  if (!req.total_timeout && !opt.timeouts.total && opt.timeouts.whole_response.count() > 0) {
    t->whole_limit = opt.timeouts.whole_response;
    t->whole_deadline = SteadyClock::now() + opt.timeouts.whole_response;
  }

  if (!http_is_token(req.method)) return net_fail(NetErrorKind::InvalidRequest, "invalid HTTP method");
  auto ep = resolve_endpoint(req.url);
  if (!ep) return std::unexpected(ep.error());
  if (ep->scheme != "http" && ep->scheme != "https")
    return net_fail(NetErrorKind::InvalidRequest, fmt::format("not an HTTP URL: {}", t->log_url));

  t->easy = curl_easy_init();
  if (!t->easy) return net_fail(NetErrorKind::Io, "cannot create a transfer");
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.value_or(opt.timeouts.connect).count()));
  if (auto total = req.total_timeout ? req.total_timeout : opt.timeouts.total)
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(total->count()));
  // Verification stays on, against the same anchors as the WebSocket
  // client's (the system's, or SSL_CERT_FILE / SSL_CERT_DIR); extra anchors
  // are added to each new TLS context.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  const auto anchors = system_trust_locations();
  curl_easy_setopt(e, CURLOPT_CAINFO, anchors.file.empty() ? nullptr : anchors.file.c_str());
  curl_easy_setopt(e, CURLOPT_CAPATH, anchors.dir.c_str());
  curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, on_curl_ssl_ctx);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &driver);
  curl_easy_setopt(e, CURLOPT_USERAGENT, opt.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(opt.tcp_keepalive_idle.count()));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(opt.pool_idle_limit.count()));
  if (req.fresh_connection) curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_curl_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_curl_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_curl_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  // Larger socket reads: fewer calls per byte on fast links.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(std::min<std::size_t>(t->batch_target, 256 * 1024)));

  // The loopback seam: overridden hosts connect to 127.0.0.1 (also after a
  // redirect), never through a proxy.
  for (const auto& [host, port] : endpoint_overrides())
    t->connect_to = curl_slist_append(t->connect_to, fmt::format("{}::127.0.0.1:{}", host, port).c_str());
  // With every outside host sent to one listener, so is any host a redirect
  // names, loopback names excepted (an empty port keeps the URL's).
  if (const auto catch_all = outside_hosts_sent_to()) {
    for (const char* local : {"127.0.0.1::127.0.0.1:", "localhost::localhost:"})
      t->connect_to = curl_slist_append(t->connect_to, local);
    t->connect_to = curl_slist_append(t->connect_to, fmt::format("::127.0.0.1:{}", *catch_all).c_str());
  }
  if (t->connect_to) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t->connect_to);
  if (ep->connect_host == "127.0.0.1" || ep->host == "localhost" || ep->host == "::1")
    curl_easy_setopt(e, CURLOPT_PROXY, "");

  for (const auto& h : req.headers) {
    if (!http_is_token(h.name) || !http_header_text_ok(h.value))
      return net_fail(NetErrorKind::InvalidRequest, fmt::format("invalid header: {}", http_is_token(h.name) ? h.name : "<invalid name>"));
    auto line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  // libcurl would wait up to a second for "100 Continue" before a large body.
  if (!req.headers.contains("Expect")) t->header_list = curl_slist_append(t->header_list, "Expect:");

  const std::string& method = req.method;
  auto use_upload = [&](std::unique_ptr<UploadSource> src, std::optional<std::uint64_t> size) {
    t->upload = std::move(src);
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, on_curl_read);
    curl_easy_setopt(e, CURLOPT_READDATA, t.get());
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, on_curl_seek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, t.get());
    if (size) curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*size));
    if (method != "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  };

  if (std::holds_alternative<std::monostate>(req.body)) {
    if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || method == "PUT" || method == "PATCH") {
      use_upload(std::make_unique<BytesUpload>(std::make_shared<const std::string>()), 0);
    } else if (method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  } else if (auto* bytes = std::get_if<std::string>(&req.body)) {
    if (!sent_bytes) sent_bytes = std::make_shared<const std::string>(std::move(*bytes));
    auto size = sent_bytes->size();
    use_upload(std::make_unique<BytesUpload>(sent_bytes), size);
  } else if (auto* file = std::get_if<FileBody>(&req.body)) {
    auto up = FileUpload::open(*file);
    if (!up) return std::unexpected(up.error());
    auto size = (*up)->length;
    use_upload(std::move(*up), size);
  } else if (auto* stream = std::get_if<StreamBody>(&req.body)) {
    auto size = stream->length;
    use_upload(std::make_unique<CallbackUpload>(std::move(*stream)), size);
  } else if (auto* parts = std::get_if<Multipart>(&req.body)) {
    t->mime = curl_mime_init(e);
    for (auto& p : *parts) {
      curl_mimepart* part = curl_mime_addpart(t->mime);
      curl_mime_name(part, p.name.c_str());
      if (auto* data = std::get_if<std::string>(&p.content)) {
        curl_mime_data(part, data->data(), data->size());
      } else {
        auto up = FileUpload::open(std::get<FileBody>(p.content));
        if (!up) return std::unexpected(up.error());
        auto size = static_cast<curl_off_t>((*up)->length);
        auto feed = std::make_unique<PartFeed>(*t, std::move(*up));
        curl_mime_data_cb(part, size, on_part_read, on_part_seek, nullptr, feed.get());
        t->part_sources.push_back(std::move(feed));
      }
      if (p.filename) curl_mime_filename(part, p.filename->c_str());
      if (p.content_type) curl_mime_type(part, p.content_type->c_str());
    }
    curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (t->header_list) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
  return t;
}

}  // namespace ql::net::detail
