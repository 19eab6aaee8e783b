/*
 * Answers the recorder's credits, file transcription, text transform and chat requests with
 * scripted replies or, until a test sets one, with defaults computed from the request. The
 * constructor hands four handlers to the given route function, and the setters change what those
 * handlers answer from then on. Scripts, credits and recorded uploads are shared between test and
 * server threads under mutex_, which is not recursive, so a method holding it must not call
 * another that locks it.
 */
#include "support/net/fake_recorder.hpp"

#include <cctype>

#include "support/net/fake_media_length.hpp"

namespace ql::test {

namespace {

// A request without the header counts as the workspace "", which can be given credits like any
// other.
std::string recorder_workspace_of(const net::ServerRequest& request) {
  return std::string(request.headers.get("x-quillory-organization-key").value_or(""));
}

FakeReply chunked(FakeChatScript script) {
  FakeReply reply;
  reply.status = script.status;
  // A scripted failure is labelled as JSON, so its body should be an error object rather than
  // stream lines.
  reply.headers.add("Content-Type", script.status == 200 ? "text/event-stream" : "application/json");
  std::size_t from = 0;
  for (auto cut : script.cuts) {
    // Offsets that repeat, go back or reach the end are skipped: 9 bytes with cuts {4, 4, 9} go
    // out as 4 and 5. The remainder is always added, so an empty body still makes one empty chunk.
    if (cut <= from || cut >= script.body.size()) continue;
    reply.chunks.push_back(script.body.substr(from, cut - from));
    from = cut;
  }
  reply.chunks.push_back(script.body.substr(from));
  return reply;
}

}  // namespace

std::string fake_credits_allowed() {
  return R"({"transcription":{"isAllowed":true,"creditsRemaining":120.0,"isUnlimited":false},)"
         R"("chat":{"isAllowed":true,"creditsRemaining":null,"isUnlimited":true},)"
         R"("subscription":{"isActive":true,"plan":"pro"}})";
}

// The subscription stays active, so transcription_allowed() turns false through "isAllowed" alone.
std::string fake_credits_exhausted() {
  return R"({"transcription":{"isAllowed":false,"creditsRemaining":0,"isUnlimited":false},)"
         R"("chat":{"isAllowed":false,"creditsRemaining":0,"isUnlimited":false},)"
         R"("subscription":{"isActive":true,"plan":"pro"}})";
}

// The handlers keep `this`, so the object must stay alive and in place while requests can arrive.
// `route` itself is used only here.
FakeRecorder::FakeRecorder(std::function<void(std::string, std::string, FakeResponder)> route) {
  route("GET", "recorder/credits", [this](const net::ServerRequest& r) { return credits(r); });
  route("POST", "recorder/transcribe-file", [this](const net::ServerRequest& r) { return transcribe_file(r); });
  route("POST", "recorder/transform", [this](const net::ServerRequest& r) { return transform(r); });
  route("POST", "recorder/chat", [this](const net::ServerRequest& r) { return chat(r); });
}

void FakeRecorder::set_credits(const std::string& workspace, std::string credits_json) {
  std::lock_guard lock(mutex_);
  credits_[workspace] = std::move(credits_json);
}

std::string FakeRecorder::credits_of(const std::string& workspace) const {
  std::lock_guard lock(mutex_);
  auto it = credits_.find(workspace);
  // find() leaves the map untouched for an unknown workspace, where operator[] would add an empty
  // entry and could not be used in a const method.
  return it == credits_.end() ? fake_credits_allowed() : it->second;
}

bool FakeRecorder::transcription_allowed(const std::string& workspace) const {
  auto credits = nlohmann::json::parse(credits_of(workspace), nullptr, false);
  // Credits that are not a JSON object count as allowed, but an object lacking either member
  // counts as refused: "oops" allows, "{}" does not.
  if (!credits.is_object()) return true;
  return credits.value("/subscription/isActive"_json_pointer, false) &&
         credits.value("/transcription/isAllowed"_json_pointer, false);
}

FakeReply FakeRecorder::credits(const net::ServerRequest& request) const {
  return FakeReply::json(200, credits_of(recorder_workspace_of(request)));
}

void FakeRecorder::set_transcription(std::uint16_t status, std::string body) {
  std::lock_guard lock(mutex_);
  transcription_ = FakeReply::json(status, std::move(body));
}

std::vector<std::vector<FormPart>> FakeRecorder::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

FakeReply FakeRecorder::transcribe_file(const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  // Recorded before any answer is chosen, so uploads() also lists requests that got a scripted
  // error or a 400.
  uploads_.push_back(form_parts(request));
  if (transcription_) return *transcription_;
  // The service reports how long the audio it was sent plays; the words
  // fall inside it.
  std::optional<double> length;
  // With several "audio" parts the last one decides; with none, `length` stays empty and the
  // answer is 400.
  for (const auto& part : uploads_.back())
    if (part.name == "audio") length = media_length_seconds(part.body);
  if (!length) return FakeReply::json(400, R"({"message":"The audio could not be decoded"})");
  nlohmann::ordered_json words = nlohmann::ordered_json::array();
  const char* spoken[] = {"Hello", "from", "the", "fake", "cloud."};
  // Five steps never exceed the audio. At 10 seconds the step is 0.5 and the last word runs from
  // 2.0 to 2.4; at 1 second it is 0.2 and the last word ends at 0.96.
  const double step = std::min(0.5, *length / 5.0);
  double at = 0;
  for (const char* word : spoken) {
    words.push_back({{"word", word}, {"start", at}, {"end", at + step * 0.8}, {"confidence", 0.98}, {"speaker", 0}});
    at += step;
  }
  nlohmann::ordered_json body{{"transcript", "Hello from the fake cloud."}, {"words", words}, {"durationSeconds", *length}};
  return FakeReply::json(200, body.dump());
}

void FakeRecorder::set_transform(std::function<FakeReply(const nlohmann::json&)> answer) {
  std::lock_guard lock(mutex_);
  transform_ = std::move(answer);
}

std::string FakeRecorder::tidy(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The cast is needed because isspace() and toupper() are undefined for negative char values,
    // which bytes of non-ASCII text can be. "  hello \n world " comes out as "Hello world."
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Text of white space only ends here as "", since the lines below read the first and last
  // character.
  if (out.empty()) return out;
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (out.back() != '.' && out.back() != '!' && out.back() != '?') out += '.';
  return out;
}

FakeReply FakeRecorder::transform(const net::ServerRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  std::function<FakeReply(const nlohmann::json&)> answer;
  {
    // The function is copied under the lock and called outside it, so a scripted answer may itself
    // use this object's locking methods without a deadlock.
    std::lock_guard lock(mutex_);
    answer = transform_;
  }
  // The script also gets bodies that failed to parse, as a discarded JSON value, so it must check
  // before reading members.
  if (answer) return answer(body);
  if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
    return FakeReply::json(400, R"({"message":"text is required"})");
  return FakeReply::json(200, nlohmann::json{{"cleanedText", tidy(body["text"].get<std::string>())}}.dump());
}

void FakeRecorder::set_chat(FakeChatScript script) {
  std::lock_guard lock(mutex_);
  chat_ = std::move(script);
}

// dump() sorts the keys, so a line reads data: {"delta":"Hi","type":"text-delta"}; count cut
// offsets from that form.
std::string FakeRecorder::chat_stream(const std::vector<std::string>& pieces) {
  std::string body;
  for (const auto& piece : pieces)
    body += "data: " + nlohmann::json{{"type", "text-delta"}, {"delta", piece}}.dump() + "\n\n";
  body += "data: [DONE]\n\n";
  return body;
}

FakeReply FakeRecorder::chat(const net::ServerRequest& request) {
  {
    // A scripted chat is sent whatever the request holds, even an unreadable body.
    std::lock_guard lock(mutex_);
    if (chat_) return chunked(*chat_);
  }
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  const std::string message =
      body.is_object() && body.contains("message") && body["message"].is_string() ? body["message"].get<std::string>()
                                                                                  : "";
  // No cuts are given, so the whole default stream is one chunk. A missing message adds an empty
  // second delta instead of an error.
  return chunked(FakeChatScript{chat_stream({"The fake cloud agent heard: ", message}), {}, 200});
}

}  // namespace ql::test
