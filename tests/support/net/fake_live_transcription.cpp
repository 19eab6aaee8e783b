/*
 * Plays a live speech service on a WebSocket route of the fake server. An upgrade first passes a
 * gate that records it and may refuse it; an accepted connection then runs a coroutine that logs
 * what arrives and answers from the current script. Both work on one shared state, whose mutex
 * guards the script, the refusals and the checks, so a test can change them while connections run.
 * Sending or closing from the test's side goes through the socket log, by connection index.
 */
#include "support/net/fake_live_transcription.hpp"

#include <cstdint>
#include <deque>
#include <mutex>

#include "core/nlohmann.hpp"

namespace ql::test {

namespace {

// Whether a frame of 16-bit little-endian samples holds one louder than
// about -30 dBFS: a service hears speech there, and nothing in silence.
bool audible(const std::string& pcm) {
  // A trailing odd byte is left out, since a sample needs two. The casts to unsigned char keep a
  // low byte of 0x80 or more from being sign-extended over the high one. E9 03 gives 1001, which
  // is audible; E8 03 gives 1000, which is not.
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) |
                                                  (static_cast<unsigned char>(pcm[i + 1]) << 8));
    if (sample > 1000 || sample < -1000) return true;
  }
  return false;
}

// A transcript message as an interim result; any other text as it is.
std::string as_interim(const std::string& message) {
  // With exceptions turned off, text that is not JSON parses to a discarded value, which is no
  // object, so it goes back unchanged instead of throwing.
  auto json = nlohmann::ordered_json::parse(message, nullptr, false);
  if (!json.is_object() || !json.contains("is_final")) return message;
  json["is_final"] = false;
  return json.dump();
}

}  // namespace

// Held by shared_ptr because the handlers given to the server capture it too, and may still hold
// it after the fake is gone.
struct FakeLiveTranscription::Shared {
  std::mutex mutex;
  FakeLiveTranscriptionScript script;
  std::function<bool(const net::ServerRequest&)> authorize;
  std::function<bool(const net::ServerRequest&)> credits;
  std::deque<FakeReply> refusals;
  std::vector<net::ServerRequest> upgrades;
  FakeSocketLog log;
};

FakeLiveTranscription::FakeLiveTranscription(FakeServer& server,
                                             std::function<bool(const net::ServerRequest&)> authorize)
    : server_(server), shared_(std::make_shared<Shared>()) {
  // Needs no lock: no handler knows this state until accept() registers them.
  shared_->authorize = std::move(authorize);
  accept();
}

void FakeLiveTranscription::accept() {
  auto shared = shared_;
  auto script = [shared, server = &server_](net::WebSocket ws, net::ServerRequest request) -> Task<void> {
    const std::size_t index = shared->log.open(ws, request);
    std::size_t audio_bytes = 0;  // since the last line sent for audio
    std::size_t next_line = 0;
    for (;;) {
      auto event = co_await ws.receive();
      // A fresh copy for each event, so a script set in mid-connection applies from the next
      // message on. The lock is released before the next co_await, so a slow send or delay does
      // not hold up the setters.
      FakeLiveTranscriptionScript script;
      {
        std::lock_guard lock(shared->mutex);
        script = shared->script;
      }
      auto message = shared->log.record(index, event);
      if (!message) co_return;
      if (message->kind == net::WsMessageKind::Binary) {
        // Both checks protect the loop below: zero bytes per line would keep it running forever,
        // and an empty list would make the index a remainder by zero.
        if (script.audio_bytes_per_line == 0 || script.as_audio_arrives.empty()) continue;
        if (!audible(message->data)) continue;  // silence is not transcribed
        audio_bytes += message->data.size();
        // One frame can earn several lines, and the rest carries over: at 3200 bytes per line, an
        // audible frame of 7000 bytes sends two lines and leaves 600 towards the next.
        while (audio_bytes >= script.audio_bytes_per_line) {
          audio_bytes -= script.audio_bytes_per_line;
          auto line = script.as_audio_arrives[next_line++ % script.as_audio_arrives.size()];
          if (!script.as_audio_final) line = as_interim(line);
          (void)co_await ws.send(net::WsMessage::text(std::move(line)));
        }
        continue;
      }
      // Compared byte for byte, so the same JSON with other spacing is ignored like any other
      // text.
      if (message->data != R"({"type":"close"})") continue;
      if (script.on_close_delay.count() > 0) co_await server->sleep(script.on_close_delay);
      // The lines can be moved out because the script is this event's own copy. The loop then goes
      // on receiving; the socket is not closed from here.
      for (auto& r : script.on_close_message) (void)co_await ws.send(net::WsMessage::text(std::move(r)));
    }
  };
  auto gate = [shared](const net::ServerRequest& request) -> std::optional<FakeReply> {
    std::function<bool(const net::ServerRequest&)> authorize;
    std::function<bool(const net::ServerRequest&)> credits;
    {
      std::lock_guard lock(shared->mutex);
      shared->upgrades.push_back(request);
      // Queued refusals are used up first, one per upgrade, without asking either check.
      if (!shared->refusals.empty()) {
        auto refusal = std::move(shared->refusals.front());
        shared->refusals.pop_front();
        return refusal;
      }
      // Copied so that the checks run without the lock: one that called upgrades(), say, would
      // otherwise lock the same mutex twice.
      authorize = shared->authorize;
      credits = shared->credits;
    }
    // The token is judged before the credits, so an upgrade failing both gets 401. A check that is
    // not set lets the upgrade pass.
    if (authorize && !authorize(request)) return FakeReply::json(401, R"({"message":"Unauthorized"})");
    if (credits && !credits(request)) return FakeReply::json(402, R"({"message":"Insufficient credits"})");
    return std::nullopt;
  };
  server_.on_websocket(std::string(kFakeLiveTranscriptionPath), std::move(script), {}, std::move(gate));
}

FakeLiveTranscription::~FakeLiveTranscription() { shared_->log.abort_all(); }

void FakeLiveTranscription::set_script(FakeLiveTranscriptionScript script) {
  std::lock_guard lock(shared_->mutex);
  shared_->script = std::move(script);
}

void FakeLiveTranscription::set_close_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(shared_->mutex);
  shared_->script.on_close_delay = delay;
}

void FakeLiveTranscription::set_as_audio_final(bool is_final) {
  std::lock_guard lock(shared_->mutex);
  shared_->script.as_audio_final = is_final;
}

void FakeLiveTranscription::refuse(std::uint16_t status, std::string body) {
  server_.refuse_websocket(std::string(kFakeLiveTranscriptionPath), FakeReply::text(status, std::move(body)));
}

void FakeLiveTranscription::refuse_next(std::uint16_t status, std::string body, std::size_t times) {
  std::lock_guard lock(shared_->mutex);
  // Adds to whatever is still queued. The body is copied, not moved, because each further reply
  // needs it again.
  for (std::size_t i = 0; i < times; ++i) shared_->refusals.push_back(FakeReply::json(status, body));
}

void FakeLiveTranscription::set_credit_check(std::function<bool(const net::ServerRequest&)> allowed) {
  std::lock_guard lock(shared_->mutex);
  shared_->credits = std::move(allowed);
}

std::vector<net::ServerRequest> FakeLiveTranscription::upgrades() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->upgrades;
}

bool FakeLiveTranscription::exhaust_credits(std::size_t index) {
  // Not waited for: a control request runs on the fake's own threads,
  // which a blocking send would wait on.
  return shared_->log.start_send_texts_then_close(
      server_, index, {R"({"type":"error","code":"credits_exhausted","message":"No transcription credits left"})"}, 4003,
      "credits exhausted");
}

void FakeLiveTranscription::hang_upgrades() {
  FakeReply hang;
  hang.hang = true;
  server_.refuse_websocket(std::string(kFakeLiveTranscriptionPath), std::move(hang));
}

bool FakeLiveTranscription::send_text(std::size_t index, std::string text) {
  return shared_->log.send_text(server_, index, std::move(text));
}

bool FakeLiveTranscription::send_ping(std::size_t index) { return shared_->log.send_ping(server_, index); }

std::uint64_t FakeLiveTranscription::pongs(std::size_t index) const { return shared_->log.pongs(index); }

bool FakeLiveTranscription::start_sending(std::size_t index, std::vector<std::string> texts) {
  return shared_->log.start_send_texts(server_, index, std::move(texts));
}

bool FakeLiveTranscription::close(std::size_t index, std::uint16_t code, std::string reason) {
  return shared_->log.close(server_, index, code, std::move(reason));
}

std::size_t FakeLiveTranscription::connection_count() const { return shared_->log.connection_count(); }

DeepgramFakeConnection FakeLiveTranscription::connection(std::size_t index) const {
  return shared_->log.connection(index);
}

bool FakeLiveTranscription::wait_until(const std::function<bool(const std::vector<DeepgramFakeConnection>&)>& done,
                                       std::chrono::milliseconds limit) const {
  return shared_->log.wait_until(done, limit);
}

std::string FakeLiveTranscription::transcript(std::string_view text, bool is_final) {
  // The ordered type keeps the fields in the order they are set here; plain nlohmann::json would
  // sort them by name.
  nlohmann::ordered_json message;
  message["type"] = "transcript";
  message["text"] = text;
  message["is_final"] = is_final;
  return message.dump();
}

}  // namespace ql::test
