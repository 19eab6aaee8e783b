#pragma once
// The fake cloud's live transcription socket ("/v3/rest/recorder/transcribe"
// on the API host). It records each connection (request target, headers,
// messages in arrival order, the client's close) and answers as scripted:
// transcript messages as audio arrives, when the client sends
// {"type":"close"}, or on demand.
// An upgrade can be refused with a status, or left unanswered.
//
// Safe for concurrent use: the fake runs on its own threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/net/fake_server.hpp"
#include "support/net/fake_socket_log.hpp"

namespace ql::test {

inline constexpr std::string_view kFakeLiveTranscriptionPath = "/v3/rest/recorder/transcribe";

struct FakeLiveTranscriptionScript {
  // Sent (as text frames) when {"type":"close"} arrives.
  std::vector<std::string> on_close_message;
  // How long the service thinks before it answers the close: a slow or
  // loaded service whose last line comes after the client stopped waiting.
  std::chrono::milliseconds on_close_delay{0};
  // While audio arrives: after every `audio_bytes_per_line` bytes of
  // audible binary frames (a sample above about -30 dBFS; silent frames do
  // not count), the next of these (in turn, from the first again after the
  // last) is sent, as a service transcribes speech while it is spoken.
  // None, or 0 bytes: nothing until the close.
  std::vector<std::string> as_audio_arrives;
  std::size_t audio_bytes_per_line = 0;
  // False: those lines go out as interim results ("is_final": false), as
  // a service sends that finalizes nothing before the close.
  bool as_audio_final = true;
};

class FakeLiveTranscription {
 public:
  // `authorize`: whether an upgrade's bearer token is accepted (a refused
  // one is answered 401); none accepts every upgrade.
  FakeLiveTranscription(FakeServer& server, std::function<bool(const net::ServerRequest&)> authorize = {});
  ~FakeLiveTranscription();
  FakeLiveTranscription(const FakeLiveTranscription&) = delete;
  FakeLiveTranscription& operator=(const FakeLiveTranscription&) = delete;

  void set_script(FakeLiveTranscriptionScript script);
  // Changes the script's on_close_delay only.
  void set_close_delay(std::chrono::milliseconds delay);
  // Whether the lines made of arriving audio are finals (as_audio_final).
  void set_as_audio_final(bool is_final);
  // Answers every upgrade with `status` and `body` instead of 101.
  void refuse(std::uint16_t status, std::string body);
  // Never answers upgrades (the connection stays open until the fake ends).
  void hang_upgrades();
  // Accepts upgrades again (after refuse() or hang_upgrades()).
  void accept();
  // Answers the next `times` upgrades with `status` and `body`, then goes
  // on as before.
  void refuse_next(std::uint16_t status, std::string body, std::size_t times = 1);
  // Whether an upgrade's account may transcribe; a refused one is answered
  // 402, as the service answers an account without credits.
  void set_credit_check(std::function<bool(const net::ServerRequest&)> allowed);
  // Every upgrade request so far, refused ones included, in arrival order.
  std::vector<net::ServerRequest> upgrades() const;

  bool send_text(std::size_t index, std::string text);
  // A WebSocket ping on connection `index`; pongs(index) counts the answers.
  bool send_ping(std::size_t index);
  std::uint64_t pongs(std::size_t index) const;
  // Starts sending `texts` on connection `index`, in order, without waiting
  // (false: no such connection, or it is over): for a control request.
  bool start_sending(std::size_t index, std::vector<std::string> texts);
  // Starts the service's credits refusal on connection `index`:
  // {"type":"error","code":"credits_exhausted",...}, then close 4003; not
  // waited for, so a control request may call it (false: no such
  // connection, or it is over).
  bool exhaust_credits(std::size_t index);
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
  FakeServer& server_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace ql::test
