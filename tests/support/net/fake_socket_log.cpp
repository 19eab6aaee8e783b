/*
 * Keeps a record of each accepted socket and lets tests act on it by index. An endpoint calls
 * open() once per connection, passes each receive() result to record() with the index it got, and
 * calls end() if it finishes from its own side. connections_ and sockets_ run in parallel under
 * mutex_, and each change to a record signals changed_, which wakes wait_until(). Sends copy the
 * socket handle out under the lock and go through the FakeServer after releasing it.
 */
#include "support/net/fake_socket_log.hpp"

namespace ql::test {

std::size_t DeepgramFakeConnection::binary_count() const {
  std::size_t n = 0;
  for (const auto& m : messages) n += m.binary ? 1 : 0;
  return n;
}

std::size_t DeepgramFakeConnection::text_count(std::string_view text) const {
  std::size_t n = 0;
  for (const auto& m : messages) n += (!m.binary && m.data == text) ? 1 : 0;
  return n;
}

std::size_t DeepgramFakeConnection::index_of_text(std::string_view text) const {
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (!messages[i].binary && messages[i].data == text) return i;
  // npos is the largest size_t, so a missing text compares as later than any real index; check for
  // it before comparing the order of two texts.
  return std::string::npos;
}

std::size_t FakeSocketLog::open(net::WebSocket ws, const net::ServerRequest& request) {
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    // Both vectors grow under one lock, so the index names the same connection in each.
    index = connections_.size();
    connections_.push_back({request.target, request.headers, {}, false, false});
    sockets_.push_back(std::move(ws));
  }
  changed_.notify_all();
  return index;
}

std::optional<net::WsMessage> FakeSocketLog::record(std::size_t index, const net::NetResult<net::WsEvent>& event) {
  std::optional<net::WsMessage> message;
  {
    std::lock_guard lock(mutex_);
    // Not range-checked: index must come from open().
    auto& conn = connections_[index];
    if (!event || std::holds_alternative<net::WsClose>(*event)) {
      // A close frame arrives as a successful event and sets client_closed; a failed read ends the
      // connection with client_closed false. Either way the empty return tells the endpoint to
      // stop reading.
      conn.client_closed = event.has_value();
      conn.ended = true;
    } else {
      message = std::get<net::WsMessage>(*event);
      conn.messages.push_back(
          {message->kind == net::WsMessageKind::Binary, message->data, std::chrono::steady_clock::now()});
    }
  }
  changed_.notify_all();
  return message;
}

void FakeSocketLog::end(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    connections_[index].ended = true;
  }
  changed_.notify_all();
}

std::optional<net::WebSocket> FakeSocketLog::socket(std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= sockets_.size()) return std::nullopt;
  return sockets_[index];
}

bool FakeSocketLog::send_text(FakeServer& server, std::size_t index, std::string text) {
  // Sending blocks, so it happens after socket() has released mutex_; holding it would stall
  // endpoints that need it to record. An ended connection is not filtered out here: the send is
  // tried and its result returned.
  auto ws = socket(index);
  return ws && server.send_text(std::move(*ws), std::move(text));
}

bool FakeSocketLog::send_ping(FakeServer& server, std::size_t index) {
  auto ws = socket(index);
  return ws && server.send_ping(std::move(*ws));
}

std::uint64_t FakeSocketLog::pongs(std::size_t index) const {
  auto ws = socket(index);
  // 0 also stands for a connection that does not exist.
  return ws ? ws->pongs() : 0;
}

bool FakeSocketLog::close(FakeServer& server, std::size_t index, std::uint16_t code, std::string reason) {
  auto ws = socket(index);
  if (!ws) return false;
  server.start_close(std::move(*ws), code, std::move(reason));
  // True means the close was started, not that the client has answered it.
  return true;
}

bool FakeSocketLog::start_send_texts(FakeServer& server, std::size_t index, std::vector<std::string> texts) {
  std::optional<net::WebSocket> ws;
  {
    std::lock_guard lock(mutex_);
    // The ended flag and the handle are read under one lock, so they belong to the same moment.
    // The connection may still end before the first frame goes out, and the caller is not told.
    if (index >= sockets_.size() || connections_[index].ended) return false;
    ws = sockets_[index];
  }
  server.start_send_texts(std::move(*ws), std::move(texts));
  return true;
}

bool FakeSocketLog::start_send_texts_then_close(FakeServer& server, std::size_t index, std::vector<std::string> texts,
                                                std::uint16_t code, std::string reason) {
  std::optional<net::WebSocket> ws;
  {
    std::lock_guard lock(mutex_);
    if (index >= sockets_.size() || connections_[index].ended) return false;
    ws = sockets_[index];
  }
  server.start_send_texts_then_close(std::move(*ws), std::move(texts), code, std::move(reason));
  return true;
}

void FakeSocketLog::abort_all() {
  std::vector<net::WebSocket> sockets;
  {
    std::lock_guard lock(mutex_);
    // Only the handles go; the records stay readable. Later sends and closes by index then return
    // false. No open() may follow, since its socket would land at index 0 while its record went to
    // the end.
    sockets.swap(sockets_);
  }
  for (auto& ws : sockets) ws.abort();
}

std::size_t FakeSocketLog::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

DeepgramFakeConnection FakeSocketLog::connection(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // Returns a snapshot that later messages do not alter; an unknown index throws
  // std::out_of_range.
  return connections_.at(index);
}

std::vector<DeepgramFakeConnection> FakeSocketLog::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool FakeSocketLog::wait_until(const std::function<bool(const std::vector<DeepgramFakeConnection>&)>& done,
                               std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // done runs with mutex_ held, so it must look only at the vector it is given and not call this
  // log's methods. It is tested at once and again after each change; false means the limit passed
  // with it still unmet.
  return changed_.wait_for(lock, limit, [&] { return done(connections_); });
}

}  // namespace ql::test
