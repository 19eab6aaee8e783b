#pragma once
// A loopback fake of the Quillory cloud's live transcription socket
// ("/v3/rest/recorder/transcribe", wss under the test CA for the real API
// host). It records each connection (request target, headers, messages in
// arrival order, the client's close) and answers as scripted: transcript
// messages when the client sends {"type":"close"}, or on demand.
//
//   FakeCloudSpeech fake;
//   net::ScopedEndpointOverride seam("api.quillory.com", fake.port());
//   ... connect_transcription_stream(...) with fake.trust() ...
//
// Safe for concurrent use: the fake runs on its own threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/tls.hpp"
#include "support/net/fake_deepgram.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/test_ca.hpp"

namespace ql::test {

struct FakeCloudSpeechScript {
  // Sent (as text frames) when {"type":"close"} arrives.
  std::vector<std::string> on_close_message;
};

class FakeCloudSpeech {
 public:
  explicit FakeCloudSpeech(std::string host = "api.quillory.com");
  ~FakeCloudSpeech();

  std::uint16_t port() const { return server_.port(); }
  // Trusts the fake's certificate authority.
  net::TlsTrust trust() const { return net::TlsTrust{{ca_.cert_pem()}}; }

  void set_script(FakeCloudSpeechScript script);
  // Answers every upgrade with `status` and `body` instead of 101.
  void refuse(std::uint16_t status, std::string body);
  // Never answers upgrades (the connection stays open until the fake ends).
  void hang_upgrades();
  // Accepts upgrades again (after refuse() or hang_upgrades()).
  void accept();
  // Answers plain requests on the same host (the REST interface).
  void on(std::string method, std::string path, FakeReply reply);
  bool send_text(std::size_t index, std::string text);
  // Starts a server-side close on connection `index` (not waited for).
  bool close(std::size_t index, std::uint16_t code, std::string reason);
  std::size_t connection_count() const;
  DeepgramFakeConnection connection(std::size_t index) const;
  bool wait_until(const std::function<bool(const std::vector<DeepgramFakeConnection>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // {"type":"transcript","text":...,"is_final":...}
  static std::string transcript(std::string_view text, bool is_final);

 private:
  struct Shared;
  TestCa ca_;
  std::shared_ptr<Shared> shared_;
  FakeServer server_;
};

}  // namespace ql::test
