// The HTTP client's transfer thread: libcurl's multi handle, the sweep of
// stopped, stalled and paused transfers, and each transfer's end.

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/thread_name.hpp"
#include "net/http_transfer.hpp"

namespace ql::net::detail {
namespace {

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
  NetError error{kind, fmt::format("{} url ({}): {}", what, t.log_url, detail), std::nullopt, {}};
  error.host_not_found = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY;
  return error;
}

}  // namespace

CurlDriver::CurlDriver(HttpClientOptions o) : options(std::move(o)) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi = curl_multi_init();
  thread = std::thread([this] {
    set_current_thread_name("ql-http");
    run();
  });
}

CurlDriver::~CurlDriver() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  curl_multi_wakeup(multi);
  thread.join();
  curl_multi_cleanup(multi);
}

void CurlDriver::submit(std::shared_ptr<CurlTransfer> t) {
  {
    std::lock_guard lock(mutex);
    incoming.push_back(std::move(t));
  }
  curl_multi_wakeup(multi);
}
void CurlDriver::wake() { curl_multi_wakeup(multi); }

void CurlDriver::run() {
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
void CurlDriver::sweep() {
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

void CurlDriver::finish(CurlTransfer& t, std::optional<NetError> error, bool added) {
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

}  // namespace ql::net::detail
