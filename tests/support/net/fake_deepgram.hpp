#pragma once
// A loopback fake of Deepgram's streaming endpoint "/v1/listen", speaking
// its wire format over ws:// on 127.0.0.1. It records every connection (the
// request target and headers, then each message in arrival order and the
// client's close) and answers as the test scripts it: results sent on
// demand or when the client asks to finalize, a server-side close after a
// number of audio frames, or a refused upgrade.
//
//   FakeDeepgram fake;
//   fake.use_as_service(app, "K");   // DeepgramService{fake.base_url(), key "K"}
//   ... connect_deepgram_stream(app, ...) ...
//   EXPECT_EQ(fake.connection(0).target, "/v1/listen?model=...");
//
// Safe for concurrent use: the fake runs on its own threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/net/fake_server.hpp"
#include "support/net/fake_socket_log.hpp"

namespace ql::test {

struct FakeDeepgramScript {
  // Sent (as text frames) when {"type":"Finalize"} arrives.
  std::vector<std::string> on_finalize;
  // After this many binary frames on a connection (counted per connection),
  // the fake closes it with `drop_code` and `drop_reason`. Applies to the
  // connections whose index is in `drop_connections` (all when empty).
  std::optional<std::size_t> drop_after_frames;
  std::vector<std::size_t> drop_connections;
  std::uint16_t drop_code = 1011;
  std::string drop_reason = "internal error";
};

class FakeDeepgram {
 public:
  FakeDeepgram();
  ~FakeDeepgram();

  // "ws://127.0.0.1:<port>"
  std::string base_url() const;
  FakeServer& server() { return server_; }

  void set_script(FakeDeepgramScript script);
  // Answers every upgrade with `status` and `body` instead of 101.
  void refuse(std::uint16_t status, std::string body);

  // Sends a text frame on connection `index` (from any thread).
  bool send_text(std::size_t index, std::string text);
  // Starts a server-side close on connection `index` (does not wait for
  // the client's answer).
  bool close(std::size_t index, std::uint16_t code, std::string reason);

  std::size_t connection_count() const;
  DeepgramFakeConnection connection(std::size_t index) const;
  std::vector<DeepgramFakeConnection> connections() const;
  // Waits (real time) until `done` holds for the recorded connections.
  bool wait_until(const std::function<bool(const std::vector<DeepgramFakeConnection>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // A "Results" message as Deepgram sends it.
  static std::string results(std::string_view transcript, bool is_final, double start = 0, double duration = 1,
                             std::optional<std::uint32_t> speaker = std::nullopt);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  FakeServer server_;
};

}  // namespace ql::test
