#pragma once
// The sockets a fake's WebSocket endpoint accepted and what each carried:
// the upgrade's target and headers, every message in arrival order and the
// client's close. The fakes of streaming services (Deepgram, the cloud's
// live transcription) keep one each and answer through it on demand.
//
// Safe for concurrent use: the endpoint's coroutines record while tests
// read, wait and send from their own threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/websocket.hpp"
#include "support/net/fake_server.hpp"

namespace ql::test {

struct DeepgramWireMessage {
  bool binary = false;
  std::string data;
  std::chrono::steady_clock::time_point at;
};

struct DeepgramFakeConnection {
  std::string target;  // path and query, as sent
  net::Headers headers;
  std::vector<DeepgramWireMessage> messages;  // in arrival order
  bool client_closed = false;                 // the client's close frame arrived
  bool ended = false;                         // the connection is over
  std::size_t binary_count() const;
  std::size_t text_count(std::string_view text) const;
  // Index in `messages` of the first text equal to `text`, or npos.
  std::size_t index_of_text(std::string_view text) const;
};

class FakeSocketLog {
 public:
  // Records a connection just accepted; its index.
  std::size_t open(net::WebSocket ws, const net::ServerRequest& request);
  // Records what receive() gave connection `index`: the message (returned,
  // so the endpoint can answer it), or none when the connection is over
  // (the client's close, or a failed read).
  std::optional<net::WsMessage> record(std::size_t index, const net::NetResult<net::WsEvent>& event);
  // The connection ended from the server's side.
  void end(std::size_t index);

  // Sends a text frame on connection `index` (false: no such connection,
  // or the send failed).
  bool send_text(FakeServer& server, std::size_t index, std::string text);
  // Sends a ping on connection `index`; pongs(index) counts the answers.
  bool send_ping(FakeServer& server, std::size_t index);
  std::uint64_t pongs(std::size_t index) const;
  // Starts a server-side close on connection `index`, not waiting for the
  // client's answer.
  bool close(FakeServer& server, std::size_t index, std::uint16_t code, std::string reason);
  // Starts sending text frames on connection `index`, not waiting (false:
  // no such connection, or it is over).
  bool start_send_texts(FakeServer& server, std::size_t index, std::vector<std::string> texts);
  // The same, then a server-side close with `code` and `reason`.
  bool start_send_texts_then_close(FakeServer& server, std::size_t index, std::vector<std::string> texts,
                                   std::uint16_t code, std::string reason);
  // Aborts every connection still held (when the fake ends).
  void abort_all();

  std::size_t connection_count() const;
  DeepgramFakeConnection connection(std::size_t index) const;
  std::vector<DeepgramFakeConnection> connections() const;
  // Waits (real time) until `done` holds for the recorded connections.
  bool wait_until(const std::function<bool(const std::vector<DeepgramFakeConnection>&)>& done,
                  std::chrono::milliseconds limit) const;

 private:
  std::optional<net::WebSocket> socket(std::size_t index) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<DeepgramFakeConnection> connections_;
  std::vector<net::WebSocket> sockets_;
};

}  // namespace ql::test
