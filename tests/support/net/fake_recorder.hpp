#pragma once
// The fake cloud's recorder endpoints under "/v3/rest/recorder/": the
// credits, kept per account (the workspace a request names in
// "x-quillory-organization-key"), the multipart file transcription, the
// text transform and the agent chat's stream, whose body can be cut into
// pieces at chosen byte offsets. FakeCloud installs it in both its modes;
// the live socket refuses the upgrade of an account whose transcription
// credits are used up with 402, as the real service does.
//
// A test scripts it directly (FakeCloud::recorder()); a fake in another
// process through the control requests:
//   POST /__fake/credits  {"workspace": id, "credits": RecorderCreditsResponse}
//   POST /__fake/live/credits-exhausted  {"index": n (default: every open
//        connection)}: sends {"type":"error","code":"credits_exhausted"},
//        then closes with 4003
//
// Safe for concurrent use: the fake runs on its own threads.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/multipart.hpp"

namespace ql::test {

// Every feature allowed on an active "pro" plan.
std::string fake_credits_allowed();
// Transcription (and chat) refused on an active plan.
std::string fake_credits_exhausted();

struct FakeChatScript {
  // The whole body as sent.
  std::string body;
  // Byte offsets at which the body is cut into separate writes (ascending).
  std::vector<std::size_t> cuts;
  std::uint16_t status = 200;
};

class FakeRecorder {
 public:
  // `route` registers REST answers (token checks in front);
  // `subject_of` names the signed-in person of a request.
  explicit FakeRecorder(std::function<void(std::string method, std::string path, FakeResponder)> route);

  // The credits answer of `workspace` (fake_credits_allowed() until set).
  void set_credits(const std::string& workspace, std::string credits_json);
  std::string credits_of(const std::string& workspace) const;
  bool transcription_allowed(const std::string& workspace) const;

  // The transcribe-file answer; the default transcribes to "Hello from the
  // fake cloud." with one word per text word, and reports the length of the
  // "audio" part as its header gives it (400 when it has none).
  void set_transcription(std::uint16_t status, std::string body);
  // The parts of each transcribe-file request, in arrival order.
  std::vector<std::vector<FormPart>> uploads() const;

  // The transform's answer to a text; the default tidies it: white space
  // collapsed, the first letter capitalised, a final "." added.
  void set_transform(std::function<FakeReply(const nlohmann::json& request)> answer);
  static std::string tidy(std::string_view text);

  // The chat's answer; the default streams "data:" lines of text deltas
  // saying "The fake cloud agent heard: <message>".
  void set_chat(FakeChatScript script);
  // The chat stream of `pieces`, one "data:" text-delta line each, then
  // "data: [DONE]".
  static std::string chat_stream(const std::vector<std::string>& pieces);

 private:
  FakeReply credits(const net::ServerRequest& request) const;
  FakeReply transcribe_file(const net::ServerRequest& request);
  FakeReply transform(const net::ServerRequest& request);
  FakeReply chat(const net::ServerRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> credits_;
  std::optional<FakeReply> transcription_;
  std::vector<std::vector<FormPart>> uploads_;
  std::function<FakeReply(const nlohmann::json&)> transform_;
  std::optional<FakeChatScript> chat_;
};

}  // namespace ql::test
