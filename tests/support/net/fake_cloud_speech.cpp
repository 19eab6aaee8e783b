/*
 * Plays the transcription WebSocket endpoint and records what each client sends. The accept
 * handler gives every connection an index, logs its messages under that index and answers the
 * close message from the script. Test threads use the same index to send, close or inspect, and
 * wait_until to sleep until the log meets a condition. Handlers and test threads meet only in the
 * shared state, under its mutex.
 */
#include "support/net/fake_cloud_speech.hpp"

#include <condition_variable>
#include <mutex>

#include "core/nlohmann.hpp"

namespace ql::test {

// Entry n of `connections` and entry n of `sockets` belong to the same client. Connections are
// never removed, so an index stays valid after the client has gone.
struct FakeCloudSpeech::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  FakeCloudSpeechScript script;
  std::vector<DeepgramFakeConnection> connections;
  std::vector<net::WebSocket> sockets;
};

FakeCloudSpeech::FakeCloudSpeech(std::string host)
    : shared_(std::make_shared<Shared>()), server_(FakeServerOptions{.ca = &ca_, .names = {std::move(host)}}) {
  accept();
}

void FakeCloudSpeech::accept() {
  auto shared = shared_;
  // The handler captures the shared state and not `this`, so it has its own share in the state's
  // lifetime.
  server_.on_websocket("/v3/rest/recorder/transcribe", [shared](net::WebSocket ws, net::ServerRequest request) -> Task<void> {
    std::size_t index = 0;
    {
      std::lock_guard lock(shared->mutex);
      // The index is taken and both lists grow under one lock, or two clients arriving together
      // could end up with mismatched entries.
      index = shared->connections.size();
      shared->connections.push_back({request.target, request.headers, {}, false, false});
      shared->sockets.push_back(ws);
    }
    shared->changed.notify_all();
    for (;;) {
      // The mutex is not held while waiting here or while sending below; otherwise one idle client
      // would block every other connection and the test.
      auto event = co_await ws.receive();
      std::vector<std::string> replies;
      {
        std::lock_guard lock(shared->mutex);
        auto& conn = shared->connections[index];
        if (!event || std::holds_alternative<net::WsClose>(*event)) {
          // Tells a close frame from a receive that failed: `ended` is set in both cases,
          // `client_closed` only for the frame.
          conn.client_closed = event.has_value();
          conn.ended = true;
          shared->changed.notify_all();
          co_return;
        }
        auto& message = std::get<net::WsMessage>(*event);
        const bool binary = message.kind == net::WsMessageKind::Binary;
        conn.messages.push_back({binary, message.data, std::chrono::steady_clock::now()});
        // The text must match byte for byte, so the same JSON with a space after the colon gets no
        // answer. The replies are copied, leaving the script intact for other connections.
        if (!binary && message.data == R"({"type":"close"})") replies = shared->script.on_close_message;
      }
      shared->changed.notify_all();
      for (auto& r : replies) (void)co_await ws.send(net::WsMessage::text(std::move(r)));
    }
  });
}

// The sockets are taken out under the lock but aborted after it is released, since a handler whose
// receive ends needs the same mutex.
FakeCloudSpeech::~FakeCloudSpeech() {
  std::vector<net::WebSocket> sockets;
  {
    std::lock_guard lock(shared_->mutex);
    sockets.swap(shared_->sockets);
  }
  for (auto& ws : sockets) ws.abort();
}

// The script is read when a close message arrives, so a change also applies to connections already
// open.
void FakeCloudSpeech::set_script(FakeCloudSpeechScript script) {
  std::lock_guard lock(shared_->mutex);
  shared_->script = std::move(script);
}

void FakeCloudSpeech::on(std::string method, std::string path, FakeReply reply) {
  server_.on(std::move(method), std::move(path), std::move(reply));
}

void FakeCloudSpeech::refuse(std::uint16_t status, std::string body) {
  server_.refuse_websocket("/v3/rest/recorder/transcribe", FakeReply::text(status, std::move(body)));
}

void FakeCloudSpeech::hang_upgrades() {
  FakeReply hang;
  hang.hang = true;
  server_.refuse_websocket("/v3/rest/recorder/transcribe", std::move(hang));
}

// Returns false when no such connection exists yet, and otherwise blocks the calling thread until
// the send ends.
bool FakeCloudSpeech::send_text(std::size_t index, std::string text) {
  net::WebSocket ws;
  {
    std::lock_guard lock(shared_->mutex);
    if (index >= shared_->sockets.size()) return false;
    ws = shared_->sockets[index];
  }
  return server_.runtime().block_on(ws.send(net::WsMessage::text(std::move(text)))).has_value();
}

// True means only that the close was started; it runs detached, and its outcome is dropped.
bool FakeCloudSpeech::close(std::size_t index, std::uint16_t code, std::string reason) {
  net::WebSocket ws;
  {
    std::lock_guard lock(shared_->mutex);
    if (index >= shared_->sockets.size()) return false;
    ws = shared_->sockets[index];
  }
  auto body = [ws, code, reason = std::move(reason)]() mutable -> Task<void> {
    (void)co_await ws.close(code, std::move(reason));
  };
  spawn_detached(server_.runtime().executor(), std::move(body), "fake-cloud-speech-close");
  return true;
}

std::size_t FakeCloudSpeech::connection_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connections.size();
}

// Returns a snapshot that later messages do not change. An index out of range throws here, unlike
// in send_text and close.
DeepgramFakeConnection FakeCloudSpeech::connection(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connections.at(index);
}

// The condition runs with the mutex held, so it must use only the list it is given; calling
// connection() or connection_count() from it would deadlock. On timeout the result is the
// condition's last value.
bool FakeCloudSpeech::wait_until(const std::function<bool(const std::vector<DeepgramFakeConnection>&)>& done,
                                 std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [&] { return done(shared_->connections); });
}

// ordered_json keeps the keys in the order written, giving
// {"type":"transcript","text":"hi","is_final":true}.
std::string FakeCloudSpeech::transcript(std::string_view text, bool is_final) {
  nlohmann::ordered_json message;
  message["type"] = "transcript";
  message["text"] = text;
  message["is_final"] = is_final;
  return message.dump();
}

}  // namespace ql::test
