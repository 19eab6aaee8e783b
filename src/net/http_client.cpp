#include "net/http_client.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include "core/channel.hpp"
#include "core/logger.hpp"
#include "core/thread_name.hpp"
#include "net/endpoint.hpp"

namespace ql::net {

namespace detail {

using SteadyClock = std::chrono::steady_clock;

struct TransferEvent {
  enum class Kind { Head, Data, End };
  Kind kind = Kind::End;
  std::uint16_t status = 0;
  Headers headers;
  std::string url;
  std::string data;
  std::optional<NetError> error;
};

// A request body read on the transfer thread.
struct UploadSource {
  virtual ~UploadSource() = default;
  // Bytes written, 0 at the end, CURL_READFUNC_ABORT on failure.
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
  // Back to the start (a redirect or an authentication retry sends again).
  virtual bool rewind() = 0;
};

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
    up->file = std::fopen(body.path.c_str(), "rb");
    if (!up->file)
      return net_fail(NetErrorKind::InvalidRequest,
                      fmt::format("cannot open request body file {}: {}", body.path.string(), std::strerror(errno)));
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

struct CurlDriver;

struct CurlTransfer {
  ~CurlTransfer() {
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (header_list) curl_slist_free_all(header_list);
    if (connect_to) curl_slist_free_all(connect_to);
  }

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* connect_to = nullptr;
  curl_mime* mime = nullptr;
  std::unique_ptr<UploadSource> upload;
  std::vector<std::unique_ptr<UploadSource>> part_sources;
  char errbuf[CURL_ERROR_SIZE] = {};
  Sender<TransferEvent> tx;
  std::string method;
  std::string log_url;
  std::size_t buffer_limit = 0;
  SteadyClock::duration idle_limit{};

  // Transfer thread only.
  // Body bytes gathered since the last hand-over. Pieces from libcurl are
  // small (one socket read each); handing every one to the reader costs a
  // wake-up of the reader's task per piece, so they are gathered here and
  // handed over when `batch_target` is reached, at the end of each turn of
  // the transfer loop (so a trickling stream is not delayed) and before a
  // pause (so the reader can drain what the pause waits for).
  std::string batch;
  std::size_t batch_target = 0;
  std::size_t last_batch_size = 0;  // the next batch reserves this much
  Headers pending_headers;
  bool head_sent = false;
  bool connected = false;
  SteadyClock::time_point last_activity{};
  // A response read whole must be in by then (none: only the request's own
  // total time-out applies); lifted once the reader takes it as a stream.
  std::optional<SteadyClock::time_point> whole_deadline;
  Millis whole_limit{0};
  // A string body, kept for a redirect that sends it again.
  std::shared_ptr<const std::string> body_bytes;

  // Shared with the reader.
  std::atomic<std::size_t> buffered{0};
  std::atomic<bool> paused{false};
  std::atomic<bool> want_resume{false};
  std::atomic<bool> abandoned{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> streaming{false};

  // Batch buffers the reader is done with, reused so that a long download
  // does not allocate (and fault in) fresh memory for every batch.
  std::mutex spare_mutex;
  std::vector<std::string> spares;
  static constexpr std::size_t kMaxSpares = 4;

  void give_back(std::string buffer) {
    if (buffer.capacity() < batch_target) return;
    buffer.clear();
    std::lock_guard lock(spare_mutex);
    if (spares.size() < kMaxSpares) spares.push_back(std::move(buffer));
  }
  // An empty buffer for the next batch, with room for `want` bytes.
  void start_batch(std::size_t want) {
    {
      std::lock_guard lock(spare_mutex);
      if (!spares.empty()) {
        batch = std::move(spares.back());
        spares.pop_back();
      }
    }
    batch.reserve(want);
  }

  void send_head(std::uint16_t status) {
    if (head_sent) return;
    head_sent = true;
    TransferEvent ev;
    ev.kind = TransferEvent::Kind::Head;
    ev.status = status;
    ev.headers = std::move(pending_headers);
    pending_headers = {};
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    ev.url = effective ? effective : "";
    (void)tx.try_send(std::move(ev));
  }
  // Hands the gathered bytes to the reader; false when the reader is gone.
  bool flush_batch() {
    if (batch.empty()) return true;
    TransferEvent ev;
    ev.kind = TransferEvent::Kind::Data;
    last_batch_size = batch.size();
    ev.data = std::move(batch);
    batch = std::string();
    return tx.try_send(std::move(ev)).has_value();
  }
  std::uint16_t response_code() const {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<std::uint16_t>(code);
  }
};

NetError curl_failure(CURLcode rc, const CurlTransfer& t, bool reading_body) {
  NetErrorKind kind = NetErrorKind::Io;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: kind = NetErrorKind::Timeout; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: kind = NetErrorKind::Connect; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: kind = NetErrorKind::Tls; break;
    case CURLE_ABORTED_BY_CALLBACK: kind = NetErrorKind::Stopped; break;
    case CURLE_TOO_MANY_REDIRECTS: kind = NetErrorKind::Protocol; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: kind = NetErrorKind::InvalidRequest; break;
    default: break;
  }
  std::string detail = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(rc));
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  auto what = reading_body ? "error reading response body from" : "error sending request for";
  return NetError{kind, fmt::format("{} url ({}): {}", what, t.log_url, detail), std::nullopt, {}};
}

NetError transfer_failure(NetErrorKind kind, const CurlTransfer& t, std::string_view detail) {
  auto what = t.head_sent ? "error reading response body from" : "error sending request for";
  return NetError{kind, fmt::format("{} url ({}): {}", what, t.log_url, detail), std::nullopt, {}};
}

bool is_followed_redirect(std::uint16_t code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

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

std::size_t on_part_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  return static_cast<UploadSource*>(user)->read(buffer, size * count);
}

int on_part_seek(void* user, curl_off_t offset, int origin) {
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  return static_cast<UploadSource*>(user)->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

CURLcode on_curl_ssl_ctx(CURL*, void* ssl_ctx, void* user);

// ---- the transfer thread ----

struct CurlDriver {
  static constexpr int kIdlePollMs = 60'000;
  explicit CurlDriver(HttpClientOptions o) : options(std::move(o)) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    thread = std::thread([this] {
      set_current_thread_name("ql-http");
      run();
    });
  }
  ~CurlDriver() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
  }

  void submit(std::shared_ptr<CurlTransfer> t) {
    {
      std::lock_guard lock(mutex);
      incoming.push_back(std::move(t));
    }
    curl_multi_wakeup(multi);
  }
  void wake() { curl_multi_wakeup(multi); }

  void run() {
    std::vector<std::shared_ptr<CurlTransfer>> fresh;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        fresh.swap(incoming);
      }
      for (auto& t : fresh) {
        t->last_activity = SteadyClock::now();
        if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
          finish(*t, transfer_failure(NetErrorKind::Io, *t, "cannot start the transfer"), false);
          continue;
        }
        active.emplace(t->easy, std::move(t));
      }
      fresh.clear();
      int running = 0;
      curl_multi_perform(multi, &running);
      for (auto& [easy, t] : active)
        if (!t->flush_batch()) t->abandoned.store(true);  // swept below
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active.find(msg->easy_handle);
        if (it == active.end()) continue;
        auto t = it->second;
        CURLcode rc = msg->data.result;
        if (rc == CURLE_OK) {
          if (!t->head_sent) t->send_head(t->response_code());
          finish(*t, std::nullopt, true);
        } else if (t->stop_requested.load()) {
          finish(*t, transfer_failure(NetErrorKind::Stopped, *t, "stopped by the caller"), true);
        } else {
          finish(*t, curl_failure(rc, *t, t->head_sent), true);
        }
      }
      sweep();
      // The sweep's checks concern running transfers only; with none, the
      // thread sleeps until a submit or the shutdown wakes it.
      curl_multi_poll(multi, nullptr, 0, active.empty() ? kIdlePollMs : 50, nullptr);
    }
    // Shutting down: every transfer still running ends with an error.
    std::vector<std::shared_ptr<CurlTransfer>> rest;
    for (auto& [easy, t] : active) rest.push_back(t);
    for (auto& t : rest) finish(*t, transfer_failure(NetErrorKind::Io, *t, "the HTTP client was shut down"), true);
    std::lock_guard lock(mutex);
    for (auto& t : incoming) finish(*t, transfer_failure(NetErrorKind::Io, *t, "the HTTP client was shut down"), false);
    incoming.clear();
  }

  // Stopped transfers, responses read whole past their time, paused
  // readers that caught up, idle time-outs.
  void sweep() {
    auto now = SteadyClock::now();
    std::vector<std::shared_ptr<CurlTransfer>> ended;
    std::vector<std::pair<std::shared_ptr<CurlTransfer>, NetError>> failed;
    for (auto& [easy, t] : active) {
      if (t->abandoned.load()) {
        ended.push_back(t);
      } else if (t->stop_requested.load()) {
        failed.emplace_back(t, transfer_failure(NetErrorKind::Stopped, *t, "stopped by the caller"));
      } else if (t->whole_deadline && !t->streaming.load() && now > *t->whole_deadline) {
        failed.emplace_back(t, transfer_failure(NetErrorKind::Timeout, *t,
                                                fmt::format("operation timed out: the response was not whole "
                                                            "after {} ms",
                                                            t->whole_limit.count())));
      } else if (t->paused.load()) {
        // The reader's wake-up may race with the pause; re-checking the
        // buffer here means a pause never outlives a drained buffer.
        if (t->want_resume.exchange(false) || t->buffered.load() <= t->buffer_limit / 2) {
          t->paused.store(false);
          t->last_activity = now;
          curl_easy_pause(t->easy, CURLPAUSE_CONT);
        }
      } else if (t->connected && now - t->last_activity > t->idle_limit) {
        auto ms = std::chrono::duration_cast<Millis>(t->idle_limit).count();
        failed.emplace_back(t, transfer_failure(NetErrorKind::Timeout, *t,
                                                fmt::format("operation timed out: no data for {} ms", ms)));
      }
    }
    for (auto& t : ended) finish(*t, transfer_failure(NetErrorKind::Stopped, *t, "the response was dropped"), true);
    for (auto& [t, error] : failed) finish(*t, std::move(error), true);
  }

  void finish(CurlTransfer& t, std::optional<NetError> error, bool added) {
    if (added) {
      curl_multi_remove_handle(multi, t.easy);
      QL_DEBUG("[HTTP]", "{} {} finished{}", t.method, t.log_url, error ? ": " + error->message : std::string());
    }
    (void)t.flush_batch();  // the body's last bytes come before its end
    TransferEvent ev;
    ev.kind = TransferEvent::Kind::End;
    ev.error = std::move(error);
    (void)t.tx.try_send(std::move(ev));
    t.tx = Sender<TransferEvent>();
    // Keep the transfer alive until the handle is out of the multi handle.
    auto it = active.find(t.easy);
    if (it != active.end()) {
      auto keep = std::move(it->second);
      active.erase(it);
    }
  }

  HttpClientOptions options;
  CURLM* multi = nullptr;
  std::mutex mutex;
  bool stopping = false;
  std::vector<std::shared_ptr<CurlTransfer>> incoming;
  std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> active;  // transfer thread only
  std::thread thread;
};

CURLcode on_curl_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  auto& driver = *static_cast<CurlDriver*>(user);
  if (driver.options.trust.extra_ca_pem.empty()) return CURLE_OK;
  auto added = add_trust_anchors(static_cast<SSL_CTX*>(ssl_ctx), driver.options.trust.extra_ca_pem);
  return added ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

namespace {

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

// Builds the easy handle. On failure nothing is sent. A string body is
// taken from `req` into `sent_bytes` (or sent from `sent_bytes` when it is
// already there: a redirect sending it again). libcurl follows no redirect:
// send() does, by the kit's rules.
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
        curl_mime_data_cb(part, size, on_part_read, on_part_seek, nullptr, up->get());
        t->part_sources.push_back(std::move(*up));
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

}  // namespace
}  // namespace detail

// ---- the response ----

struct HttpResponse::Stream {
  std::shared_ptr<detail::CurlDriver> driver;
  std::shared_ptr<detail::CurlTransfer> transfer;
  Receiver<detail::TransferEvent> rx;
  bool ended = false;
  std::optional<NetError> error;

  void abandon() {
    if (ended) return;
    ended = true;
    error = detail::transfer_failure(NetErrorKind::Stopped, *transfer, "the transfer was aborted");
    transfer->abandoned.store(true);
    driver->wake();
  }
  void consumed(std::size_t n) {
    auto& t = *transfer;
    auto left = t.buffered.fetch_sub(n) - n;
    if (t.paused.load() && left <= t.buffer_limit / 2) {
      t.want_resume.store(true);
      driver->wake();
    }
  }
};

HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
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

Task<NetResult<std::optional<std::string>>> HttpResponse::next_piece() {
  auto& s = *stream_;
  if (s.ended) {
    if (s.error) co_return std::unexpected(*s.error);
    co_return std::optional<std::string>();
  }
  auto ev = co_await s.rx.recv();
  if (!ev) {
    s.ended = true;
    s.error = detail::transfer_failure(NetErrorKind::Io, *s.transfer, "the transfer ended without a result");
    co_return std::unexpected(*s.error);
  }
  if (ev->kind == detail::TransferEvent::Kind::Data) {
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

Task<NetResult<std::string>> HttpResponse::text(std::optional<std::size_t> limit) {
  if (!limit) limit = stream_->driver->options.max_text_bytes;
  std::string out;
  for (;;) {
    auto piece = co_await next_piece();
    if (!piece) co_return std::unexpected(piece.error());
    if (!*piece) co_return out;
    out += **piece;
    stream_->transfer->give_back(std::move(**piece));
    if (limit && out.size() > *limit) {
      abort();
      co_return net_fail(NetErrorKind::Protocol, fmt::format("response body from url ({}) is larger than {} bytes",
                                                             stream_->transfer->log_url, *limit));
    }
  }
}

Task<NetResult<std::uint64_t>> HttpResponse::read_body(std::function<void(std::string_view)> on_data,
                                                       std::stop_token stop) {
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
    if (stop.stop_requested()) break;
    total += (*piece)->size();
    on_data(**piece);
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
HttpClient::HttpClient(const HttpClient&) = default;
HttpClient& HttpClient::operator=(const HttpClient&) = default;

const HttpClientOptions& HttpClient::options() const { return driver_->options; }

namespace {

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
  std::shared_ptr<const std::string> sent_bytes;
  for (unsigned followed = 0;; ++followed) {
    auto response = co_await send_once(request, sent_bytes);
    if (!response) co_return response;
    const auto status = response->status();
    auto location = response->headers().get("Location");
    if (opt.redirects.max_redirects == 0 || !detail::is_followed_redirect(status) || !location) co_return response;
    const auto from_log = url_for_log(request.url);
    if (followed == opt.redirects.max_redirects)
      co_return net_fail(NetErrorKind::Protocol, fmt::format("error sending request for url ({}): more than {} redirects",
                                                             from_log, opt.redirects.max_redirects));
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
      if (request.method != "HEAD") request.method = "GET";
      request.body = std::monostate{};
      sent_bytes.reset();
      for (auto name : {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"})
        request.headers.remove(name);
    }
    if (!same_origin(*from, *to)) {
      // Another origin gets none of the credentials meant for this one.
      Headers kept;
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
    response.stream_->ended = true;
    co_return net_fail(NetErrorKind::Io, detail::transfer_failure(NetErrorKind::Io, *transfer, "no answer").message);
  }
  if (ev->kind != detail::TransferEvent::Kind::Head) {
    response.stream_->ended = true;
    if (ev->error) co_return std::unexpected(std::move(*ev->error));
    co_return net_fail(NetErrorKind::Protocol, detail::transfer_failure(NetErrorKind::Protocol, *transfer, "no response head").message);
  }
  response.status_ = ev->status;
  response.headers_ = std::move(ev->headers);
  response.url_ = std::move(ev->url);
  QL_DEBUG("[HTTP]", "{} {} -> {}", request.method, transfer->log_url, response.status_);
  co_return response;
}

}  // namespace ql::net
