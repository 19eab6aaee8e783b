#pragma once
// The HTTP client's transfers (net/http_client.hpp): what one libcurl
// transfer carries between the transfer thread and its reader, and the
// thread that drives every transfer of a client. Private to src/net.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "core/channel.hpp"
#include "net/http_client.hpp"

namespace ql::net::detail {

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

// The failure of a transfer, in the client's words: "error sending request
// for url (...)" before the response head, "error reading response body
// from url (...)" after it.
NetError transfer_failure(NetErrorKind kind, const CurlTransfer& t, std::string_view detail);

// The transfer thread: one per client (and its copies), running libcurl's
// multi handle. submit() and wake() are safe from any thread; the rest runs
// on the thread itself.
struct CurlDriver {
  static constexpr int kIdlePollMs = 60'000;
  explicit CurlDriver(HttpClientOptions o);
  ~CurlDriver();

  void submit(std::shared_ptr<CurlTransfer> t);
  void wake();

  void run();
  void sweep();
  void finish(CurlTransfer& t, std::optional<NetError> error, bool added);

  HttpClientOptions options;
  CURLM* multi = nullptr;
  std::mutex mutex;
  bool stopping = false;
  std::vector<std::shared_ptr<CurlTransfer>> incoming;
  std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> active;  // transfer thread only
  std::thread thread;
};

// Builds the easy handle. On failure nothing is sent. A string body is
// taken from `req` into `sent_bytes` (or sent from `sent_bytes` when it is
// already there: a redirect sending it again). libcurl follows no redirect:
// send() does, by the kit's rules.
NetResult<std::shared_ptr<CurlTransfer>> prepare_transfer(CurlDriver& driver, HttpRequest& req,
                                                          Sender<TransferEvent> tx,
                                                          std::shared_ptr<const std::string>& sent_bytes);

}  // namespace ql::net::detail
