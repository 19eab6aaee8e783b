#include "support/net/fake_live_transcription.hpp"

#include <condition_variable>
#include <mutex>

#include "core/nlohmann.hpp"

namespace ql::test {

struct FakeLiveTranscription::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  FakeLiveTranscriptionScript script;
  std::function<bool(const net::ServerRequest&)> authorize;
  std::vector<DeepgramFakeConnection> connections;
  std::vector<net::WebSocket> sockets;
};

FakeLiveTranscription::FakeLiveTranscription(FakeServer& server,
                                             std::function<bool(const net::ServerRequest&)> authorize)
    : server_(server), shared_(std::make_shared<Shared>()) {
  shared_->authorize = std::move(authorize);
  accept();
}

void FakeLiveTranscription::accept() {
  auto shared = shared_;
  auto script = [shared](net::WebSocket ws, net::ServerRequest request) -> Task<void> {
    std::size_t index = 0;
    {
      std::lock_guard lock(shared->mutex);
      index = shared->connections.size();
      shared->connections.push_back({request.target, request.headers, {}, false, false});
      shared->sockets.push_back(ws);
    }
    shared->changed.notify_all();
    for (;;) {
      auto event = co_await ws.receive();
      std::vector<std::string> replies;
      {
        std::lock_guard lock(shared->mutex);
        auto& conn = shared->connections[index];
        if (!event || std::holds_alternative<net::WsClose>(*event)) {
          conn.client_closed = event.has_value();
          conn.ended = true;
          shared->changed.notify_all();
          co_return;
        }
        auto& message = std::get<net::WsMessage>(*event);
        const bool binary = message.kind == net::WsMessageKind::Binary;
        conn.messages.push_back({binary, message.data, std::chrono::steady_clock::now()});
        if (!binary && message.data == R"({"type":"close"})") replies = shared->script.on_close_message;
      }
      shared->changed.notify_all();
      for (auto& r : replies) (void)co_await ws.send(net::WsMessage::text(std::move(r)));
    }
  };
  auto gate = [shared](const net::ServerRequest& request) -> std::optional<FakeReply> {
    std::function<bool(const net::ServerRequest&)> authorize;
    {
      std::lock_guard lock(shared->mutex);
      authorize = shared->authorize;
    }
    if (!authorize || authorize(request)) return std::nullopt;
    return FakeReply::json(401, R"({"message":"Unauthorized"})");
  };
  server_.on_websocket(std::string(kFakeLiveTranscriptionPath), std::move(script), {}, std::move(gate));
}

FakeLiveTranscription::~FakeLiveTranscription() {
  std::vector<net::WebSocket> sockets;
  {
    std::lock_guard lock(shared_->mutex);
    sockets.swap(shared_->sockets);
  }
  for (auto& ws : sockets) ws.abort();
}

void FakeLiveTranscription::set_script(FakeLiveTranscriptionScript script) {
  std::lock_guard lock(shared_->mutex);
  shared_->script = std::move(script);
}

void FakeLiveTranscription::refuse(std::uint16_t status, std::string body) {
  server_.refuse_websocket(std::string(kFakeLiveTranscriptionPath), FakeReply::text(status, std::move(body)));
}

void FakeLiveTranscription::hang_upgrades() {
  FakeReply hang;
  hang.hang = true;
  server_.refuse_websocket(std::string(kFakeLiveTranscriptionPath), std::move(hang));
}

bool FakeLiveTranscription::send_text(std::size_t index, std::string text) {
  net::WebSocket ws;
  {
    std::lock_guard lock(shared_->mutex);
    if (index >= shared_->sockets.size()) return false;
    ws = shared_->sockets[index];
  }
  return server_.send_text(std::move(ws), std::move(text));
}

bool FakeLiveTranscription::close(std::size_t index, std::uint16_t code, std::string reason) {
  net::WebSocket ws;
  {
    std::lock_guard lock(shared_->mutex);
    if (index >= shared_->sockets.size()) return false;
    ws = shared_->sockets[index];
  }
  server_.start_close(std::move(ws), code, std::move(reason));
  return true;
}

std::size_t FakeLiveTranscription::connection_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connections.size();
}

DeepgramFakeConnection FakeLiveTranscription::connection(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connections.at(index);
}

bool FakeLiveTranscription::wait_until(const std::function<bool(const std::vector<DeepgramFakeConnection>&)>& done,
                                       std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [&] { return done(shared_->connections); });
}

std::string FakeLiveTranscription::transcript(std::string_view text, bool is_final) {
  nlohmann::ordered_json message;
  message["type"] = "transcript";
  message["text"] = text;
  message["is_final"] = is_final;
  return message.dump();
}

}  // namespace ql::test
