#include "support/net/fake_deepgram.hpp"

#include <fmt/format.h>

#include "core/nlohmann.hpp"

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
  return std::string::npos;
}

struct FakeDeepgram::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  FakeDeepgramScript script;
  std::vector<DeepgramFakeConnection> connections;
  std::vector<net::WebSocket> sockets;

  void notify() { changed.notify_all(); }
};

namespace {

bool applies(const FakeDeepgramScript& s, std::size_t index) {
  if (s.drop_connections.empty()) return true;
  for (auto i : s.drop_connections)
    if (i == index) return true;
  return false;
}

}  // namespace

FakeDeepgram::FakeDeepgram() : shared_(std::make_shared<Shared>()) {
  auto shared = shared_;
  server_.on_websocket("/v1/listen", [shared](net::WebSocket ws, net::ServerRequest request) -> Task<void> {
    std::size_t index = 0;
    {
      std::lock_guard lock(shared->mutex);
      index = shared->connections.size();
      shared->connections.push_back({request.target, request.headers, {}, false, false});
      shared->sockets.push_back(ws);
      shared->notify();
    }
    std::size_t frames = 0;
    for (;;) {
      auto event = co_await ws.receive();
      std::vector<std::string> replies;
      bool drop = false;
      FakeDeepgramScript script;
      {
        std::lock_guard lock(shared->mutex);
        auto& conn = shared->connections[index];
        script = shared->script;
        if (!event || std::holds_alternative<net::WsClose>(*event)) {
          conn.client_closed = event.has_value();
          conn.ended = true;
          shared->notify();
          co_return;
        }
        auto& message = std::get<net::WsMessage>(*event);
        const bool binary = message.kind == net::WsMessageKind::Binary;
        conn.messages.push_back({binary, message.data, std::chrono::steady_clock::now()});
        if (binary) ++frames;
        if (!binary && message.data == R"({"type":"Finalize"})") replies = script.on_finalize;
        drop = binary && script.drop_after_frames && frames == *script.drop_after_frames && applies(script, index);
        shared->notify();
      }
      for (auto& r : replies) (void)co_await ws.send(net::WsMessage::text(std::move(r)));
      if (drop) {
        (void)co_await ws.close(script.drop_code, script.drop_reason);
        std::lock_guard lock(shared->mutex);
        shared->connections[index].ended = true;
        shared->notify();
        co_return;
      }
    }
  });
}

FakeDeepgram::~FakeDeepgram() {
  // The fake's runtime must still be there when the last copies go.
  std::vector<net::WebSocket> sockets;
  {
    std::lock_guard lock(shared_->mutex);
    sockets.swap(shared_->sockets);
  }
  for (auto& ws : sockets) ws.abort();
}

std::string FakeDeepgram::base_url() const { return fmt::format("ws://127.0.0.1:{}", server_.port()); }

void FakeDeepgram::set_script(FakeDeepgramScript script) {
  std::lock_guard lock(shared_->mutex);
  shared_->script = std::move(script);
}

void FakeDeepgram::refuse(std::uint16_t status, std::string body) {
  server_.refuse_websocket("/v1/listen", FakeReply::text(status, std::move(body)));
}

bool FakeDeepgram::send_text(std::size_t index, std::string text) {
  net::WebSocket ws;
  {
    std::lock_guard lock(shared_->mutex);
    if (index >= shared_->sockets.size()) return false;
    ws = shared_->sockets[index];
  }
  return server_.send_text(std::move(ws), std::move(text));
}

bool FakeDeepgram::close(std::size_t index, std::uint16_t code, std::string reason) {
  net::WebSocket ws;
  {
    std::lock_guard lock(shared_->mutex);
    if (index >= shared_->sockets.size()) return false;
    ws = shared_->sockets[index];
  }
  server_.start_close(std::move(ws), code, std::move(reason));
  return true;
}

std::size_t FakeDeepgram::connection_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connections.size();
}

DeepgramFakeConnection FakeDeepgram::connection(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connections.at(index);
}

std::vector<DeepgramFakeConnection> FakeDeepgram::connections() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connections;
}

bool FakeDeepgram::wait_until(const std::function<bool(const std::vector<DeepgramFakeConnection>&)>& done,
                              std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [&] { return done(shared_->connections); });
}

std::string FakeDeepgram::results(std::string_view transcript, bool is_final, double start, double duration,
                                  std::optional<std::uint32_t> speaker) {
  nlohmann::ordered_json word;
  word["word"] = "w";
  word["start"] = start;
  word["end"] = start + duration;
  word["confidence"] = 0.9;
  if (speaker) word["speaker"] = *speaker;
  nlohmann::ordered_json alternative;
  alternative["transcript"] = transcript;
  alternative["confidence"] = 0.9;
  alternative["words"] = nlohmann::ordered_json::array({word});
  nlohmann::ordered_json message;
  message["type"] = "Results";
  message["channel_index"] = nlohmann::ordered_json::array({0, 1});
  message["duration"] = duration;
  message["start"] = start;
  message["is_final"] = is_final;
  message["channel"]["alternatives"] = nlohmann::ordered_json::array({alternative});
  return message.dump();
}

}  // namespace ql::test
