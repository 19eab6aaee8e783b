/*
 * Runs one coroutine per streaming connection: it receives events, records them in a shared log
 * and answers as the current script says. Tests act on the same connections from outside through
 * the log, by the index the log gave each one when it opened. The script sits behind a mutex and
 * is read afresh for every event, so changing it affects connections already open.
 */
#include "support/net/fake_deepgram.hpp"

#include <fmt/format.h>

#include <mutex>

#include "core/nlohmann.hpp"

namespace ql::test {

// Held by shared_ptr because every connection coroutine keeps its own copy of the pointer. The
// mutex guards the script only; the log is called without it.
struct FakeDeepgram::Shared {
  std::mutex mutex;
  FakeDeepgramScript script;
  FakeSocketLog log;
};

namespace {

// An empty list means all connections. With {1}, connection 0 is never dropped and connection 1
// is.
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
    const std::size_t index = shared->log.open(ws, request);
    std::size_t frames = 0;
    for (;;) {
      auto event = co_await ws.receive();
      // The script as it stands before the message shows in the log: a
      // test that changes it after seeing the message changes what comes next.
      FakeDeepgramScript script;
      {
        // The script is copied so that the lock is released before the next co_await; a send must
        // not suspend while holding it.
        std::lock_guard lock(shared->mutex);
        script = shared->script;
      }
      auto message = shared->log.record(index, event);
      // No message from the log means there is nothing to answer, so the coroutine ends here.
      if (!message) co_return;
      const bool binary = message->kind == net::WsMessageKind::Binary;
      if (binary) ++frames;
      // The replies are moved out of this event's copy, so the shared script keeps them and a
      // second Finalize gets them again.
      if (!binary && message->data == R"({"type":"Finalize"})")
        for (auto& r : script.on_finalize) (void)co_await ws.send(net::WsMessage::text(std::move(r)));
      // Equality makes the drop happen on the exact frame: with 3, two binary frames pass and the
      // third closes. Text messages do not count, and a number the connection has already passed
      // no longer fires.
      if (binary && script.drop_after_frames && frames == *script.drop_after_frames && applies(script, index)) {
        (void)co_await ws.close(script.drop_code, script.drop_reason);
        // This path leaves without another receive, so the log is told of the end here.
        shared->log.end(index);
        co_return;
      }
    }
  });
}

// The fake's runtime must still be there when the last copies go.
FakeDeepgram::~FakeDeepgram() { shared_->log.abort_all(); }

std::string FakeDeepgram::base_url() const { return fmt::format("ws://127.0.0.1:{}", server_.port()); }

void FakeDeepgram::set_script(FakeDeepgramScript script) {
  std::lock_guard lock(shared_->mutex);
  shared_->script = std::move(script);
}

void FakeDeepgram::refuse(std::uint16_t status, std::string body) {
  server_.refuse_websocket("/v1/listen", FakeReply::text(status, std::move(body)));
}

bool FakeDeepgram::send_text(std::size_t index, std::string text) {
  return shared_->log.send_text(server_, index, std::move(text));
}

bool FakeDeepgram::close(std::size_t index, std::uint16_t code, std::string reason) {
  return shared_->log.close(server_, index, code, std::move(reason));
}

std::size_t FakeDeepgram::connection_count() const { return shared_->log.connection_count(); }
DeepgramFakeConnection FakeDeepgram::connection(std::size_t index) const { return shared_->log.connection(index); }
std::vector<DeepgramFakeConnection> FakeDeepgram::connections() const { return shared_->log.connections(); }

bool FakeDeepgram::wait_until(const std::function<bool(const std::vector<DeepgramFakeConnection>&)>& done,
                              std::chrono::milliseconds limit) const {
  return shared_->log.wait_until(done, limit);
}

// Builds one alternative with a single placeholder word that spans the whole result: start 2 and
// duration 1.5 give a word from 2 to 3.5. Without a speaker the key is left out, not set to null.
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
