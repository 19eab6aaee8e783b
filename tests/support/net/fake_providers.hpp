#pragma once
// A loopback fake of the outside AI providers' APIs: one https server under
// a test CA that answers for api.openai.com, api.groq.com,
// api.anthropic.com and api.deepgram.com, each host pointed at it through
// the endpoint resolver while the fake lives. It tells the hosts apart by
// the Host header, as the real services are told apart by address.
//
// Built in:
//   - the key checks: Deepgram GET "/v1/projects" ("Authorization: Token
//     <key>"), OpenAI GET "/v1/models" and Groq GET "/openai/v1/models"
//     ("Authorization: Bearer <key>"), Anthropic GET "/v1/models"
//     ("x-api-key: <key>", and 400 without "anthropic-version", as
//     Anthropic answers). 200 for a key the test accepted, 401 otherwise.
//   - Groq's model list at the same address: {"object":"list","data":[...]}
//     of the entries the test set.
// The chat and transcription endpoints a test scripts per ProviderRoute
// (or anything on server() with on()/enqueue(); a script there wins over
// the built-in answers). For them the fake builds replies as the providers
// send them: streamed chat bodies (server-sent events, OpenAI's and
// Anthropic's event records) cut into pieces where the test says, cut off
// after some pieces (a connection that breaks), refused with a status
// (401, 429, 500, ...), and reads a transcription upload back part by part.
//
//   FakeProviderApis fake;
//   fake.accept_key("groq", "gsk-1");
//   fake.set_groq_models({R"({"id":"qwen/qwen3-32b"})"});
//   fake.on(ProviderRoute::OpenAiChat, FakeProviderApis::stream(
//       FakeProviderApis::sse({FakeProviderApis::openai_piece("Hel"), FakeProviderApis::openai_piece("lo")}),
//       {.every = 7}));
//   cloud::ScopedCloudHttpClients clients{...TlsTrust{{fake.ca().cert_pem()}}...};
//
// Safe for concurrent use: the fake runs on its own threads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_bus.hpp"
#include "net/endpoint.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/test_ca.hpp"

namespace ql::test {

// The scriptable endpoints: OpenAI "POST /v1/chat/completions", Groq "POST
// /openai/v1/chat/completions", Anthropic "POST /v1/messages", OpenAI "POST
// /v1/audio/transcriptions", Groq "POST /openai/v1/audio/transcriptions".
enum class ProviderRoute { OpenAiChat, GroqChat, AnthropicMessages, OpenAiTranscription, GroqTranscription };

// Where a streamed body is cut into the pieces the fake writes (a few
// milliseconds apart, so that the client reads them one by one): into
// pieces of `every` bytes, or at the byte offsets `at` (ascending); whole
// when neither is given.
struct PieceCuts {
  std::size_t every = 0;
  std::vector<std::size_t> at;
};

class FakeProviderApis {
 public:
  FakeProviderApis();

  // Answers every request of `route` with `reply`.
  void on(ProviderRoute route, FakeReply reply);
  // Answers the next request of `route` with `reply` (before any on()).
  void enqueue(ProviderRoute route, FakeReply reply);
  // The requests `route` got (its host and path), oldest first.
  std::vector<net::ServerRequest> requests_to(ProviderRoute route) const;

  // ---- replies ----

  // `body` as a streamed reply (200, text/event-stream), cut as `cuts` says.
  // With `abort_after`, only that many pieces are sent and the connection
  // is then dropped in the middle of the body.
  static FakeReply stream(std::string_view body, PieceCuts cuts = {}, std::optional<std::size_t> abort_after = {});
  // A refused call: `status` with a JSON error body in the provider's style.
  static FakeReply refusal(std::uint16_t status, std::string body = R"({"error":{"message":"refused"}})");

  // Server-sent event bodies: one "data: <record>" and a blank line per
  // record; the Anthropic form puts an "event: <type>" line (the record's
  // "type") before each data line, as Anthropic does.
  static std::string sse(const std::vector<std::string>& records);
  static std::string anthropic_sse(const std::vector<std::string>& records);

  // OpenAI-compatible stream records: a piece of text in the first choice;
  // the closing record (finish reason "stop") with its usage total, if any.
  static std::string openai_piece(std::string_view text);
  static std::string openai_finish(std::optional<std::uint32_t> total_tokens);
  // Anthropic stream records.
  static std::string anthropic_start(std::optional<std::uint32_t> input_tokens);
  static std::string anthropic_text(std::string_view text);
  static std::string anthropic_usage(std::uint32_t output_tokens);
  static std::string anthropic_stop();
  static std::string anthropic_error(std::string_view type, std::string_view message);

  // A multipart upload as one line: each part in order, "name=value" for a
  // field and "name[filename content-type <n> bytes]" for a file, separated
  // by spaces ("" when the body is not multipart/form-data).
  static std::string form_outline(const net::ServerRequest& request);

  FakeServer& server() { return server_; }
  const TestCa& ca() const { return ca_; }

  // `provider` ("deepgram", "openai", "anthropic", "groq") accepts `key`.
  void accept_key(const std::string& provider, std::string key);
  // The entries (JSON objects, as Groq writes them) of Groq's model list.
  void set_groq_models(std::vector<std::string> entries);
  // Groq's model list answers with this instead (status and body as given).
  void set_groq_models_reply(FakeReply reply);

  // Requests so far, oldest first, with the host ("api.groq.com") each was for.
  struct Request {
    std::string host;
    net::ServerRequest request;
  };
  std::vector<Request> requests() const;

 private:
  FakeReply answer(const net::ServerRequest& request);

  TestCa ca_;
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string>> accepted_;
  std::vector<std::string> groq_models_;
  std::optional<FakeReply> groq_models_reply_;
  // Declared after the state its handlers read, so it stops first.
  FakeServer server_;
  net::ScopedEndpointOverride openai_seam_;
  net::ScopedEndpointOverride groq_seam_;
  net::ScopedEndpointOverride anthropic_seam_;
  net::ScopedEndpointOverride deepgram_seam_;
};

// The events a chat sent, as its listeners got them: every event `seen`
// recorded, in order, as "<name> <payload as compact JSON, keys in the order
// sent>" ("llm-token \"Hel\"", "llm-complete null").
std::vector<std::string> emitted_events(const EventRecorder& seen);

}  // namespace ql::test
