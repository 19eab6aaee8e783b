#pragma once
// The local Ollama server: is it there, which models does it have, what is
// its status, and one prompt completed on it. The server is a program of
// its own on this computer, always at one address (plain HTTP on the
// loopback interface, port 11434); which of its models to use is the
// callers' choice.
//
// Every call makes its own client with a time limit that bounds the whole
// request (connecting, sending and reading the complete reply): 2 seconds
// for the presence test and the version, 5 seconds for the model list, 300
// seconds for a generation with its whole streamed answer. Nothing is kept
// between calls, nothing is retried, nothing is logged. Any number of calls
// may run at once, from any task.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

inline constexpr std::string_view kOllamaBaseUrl = "http://127.0.0.1:11434";
inline constexpr std::chrono::milliseconds kOllamaProbeLimit{2'000};
inline constexpr std::chrono::milliseconds kOllamaListLimit{5'000};
inline constexpr std::chrono::milliseconds kOllamaGenerateLimit{300'000};

// Where the server is and how long each kind of request may take. The
// program always uses the defaults; a test puts its own in the services
// record's slot to reach a loopback fake. Every call below takes the
// server it talks to.
struct OllamaServer {
  std::string base_url = std::string(kOllamaBaseUrl);
  std::chrono::milliseconds probe_limit = kOllamaProbeLimit;
  std::chrono::milliseconds list_limit = kOllamaListLimit;
  std::chrono::milliseconds generate_limit = kOllamaGenerateLimit;
};
// The record's server, else the fixed one.
std::shared_ptr<const OllamaServer> ollama_server(const LlmServices& llm);

// One installed model, as "/api/tags" lists it. Size and time stamp are
// the server's, never interpreted.
struct OllamaModelInfo {
  std::string name;
  std::uint64_t size = 0;
  std::string modified_at;
  std::string digest;  // empty when the server gives none
  bool operator==(const OllamaModelInfo&) const = default;
};
inline auto json_declaration(std::type_identity<OllamaModelInfo>) {
  using namespace json::decl;
  return record<OllamaModelInfo>(
      "OllamaModelInfo", field("name", &OllamaModelInfo::name), field("size", &OllamaModelInfo::size),
      field("modified_at", &OllamaModelInfo::modified_at), field("digest", &OllamaModelInfo::digest, defaulted));
}

struct TagsResponse {
  std::vector<OllamaModelInfo> models;
};
inline auto json_declaration(std::type_identity<TagsResponse>) {
  using namespace json::decl;
  return record<TagsResponse>("TagsResponse", field("models", &TagsResponse::models));
}

// The reply of get_ollama_status.
struct OllamaStatus {
  bool running = false;
  std::uint64_t model_count = 0;
  std::optional<std::string> version;
  bool operator==(const OllamaStatus&) const = default;
};
// The front end's form: {"running", "modelCount", "version"} (null when unknown).
inline auto json_declaration(std::type_identity<OllamaStatus>) {
  using namespace json::decl;
  return record<OllamaStatus>("OllamaStatus", field("running", &OllamaStatus::running),
                              field("modelCount", &OllamaStatus::model_count),
                              field("version", &OllamaStatus::version));
}

// A listed model in the front end's form (OllamaModelInfo's declaration is
// the server's).
struct OllamaModel {
  std::string name;
  std::uint64_t size = 0;
  std::string modified_at;
  std::string digest;
};
inline auto json_declaration(std::type_identity<OllamaModel>) {
  using namespace json::decl;
  return record<OllamaModel>("OllamaModel", field("name", &OllamaModel::name), field("size", &OllamaModel::size),
                             field("modifiedAt", &OllamaModel::modified_at),
                             field("digest", &OllamaModel::digest));
}
// The server's list in its order, in the front end's form.
std::vector<OllamaModel> ollama_model_replies(const std::vector<OllamaModelInfo>& models);

// The status as declared, as a value tree.
nlohmann::ordered_json to_json(const OllamaStatus& status);

// What GET "/api/tags" found within the probe limit (the body is not
// read): an answer from 200 to 299, no answer at all (no server, or none in
// time), or a server that answered with another status. Never fails.
struct OllamaProbe {
  enum class Kind { Running, Unreachable, Refusing } kind = Kind::Unreachable;
  std::uint16_t status = 0;  // Refusing: the status it answered
};
Task<OllamaProbe> probe_ollama(const OllamaServer& server);
// True when the probe finds it Running.
Task<bool> ollama_is_running(const OllamaServer& server);
// What a caller says of a server that answers with a failure status:
// "Ollama is running but answered <code> <phrase> when asked for its
// models. Restart Ollama and try again."
std::string ollama_refusing_text(const OllamaProbe& probe);

// The models in the server's order, as listed: no filtering, sorting or
// removal of duplicates. Errors: the client's text (no server, time limit,
// body broken off), "Ollama server returned status: <code> <phrase>", or
// the decoder's text when the reply is not one TagsResponse (a model
// without a name, size or time stamp spoils the whole list).
Task<Result<std::vector<OllamaModelInfo>>> ollama_list_models(const OllamaServer& server);

// The first model the server lists; none when it lists none. Errors: those
// of ollama_list_models.
Task<Result<std::optional<std::string>>> first_ollama_model(const OllamaServer& server);

// Version (GET "/api/version" within the probe limit; null on any failure),
// model count (0 when the listing fails) and running (a version or at least
// one model). Never fails; the two requests go one after the other.
Task<OllamaStatus> get_ollama_status(const OllamaServer& server);

// Completes `prompt` on `model` (POST "/api/generate" with {"model",
// "prompt", "system" when given, "stream": true}) and returns the "response"
// texts of the streamed reply's lines joined in order (possibly empty, not
// trimmed). Each non-empty response text also goes to `on_piece` as soon as
// it is read. Lines are read whole however the reply is cut into pieces on
// the way; a line that is not a {"response": text, "done": bool} record is
// skipped, and nothing after the record marked done counts. Errors: the
// client's text (no server, the time limit, a body that breaks off: the
// text read so far is dropped), "Ollama generate failed: <code> <phrase> -
// <body>" for a status outside 200 to 299, and ollama_stream_error_text
// when an {"error": text} record comes before the record marked done (the
// text read so far is dropped too; the pieces already handed to `on_piece`
// stay handed).
// kOversizedOllamaAnswer once the answer grows past kMaxOllamaAnswerBytes
// or one line of the reply past kMaxOllamaAnswerLineBytes (the transfer is
// ended there; the pieces handed over stay handed).
inline constexpr std::size_t kMaxOllamaAnswerBytes = 8 * 1024 * 1024;
// A record carries one piece of the answer: at most the whole of it, and
// its record's few members.
inline constexpr std::size_t kMaxOllamaAnswerLineBytes = kMaxOllamaAnswerBytes + 4096;
inline constexpr std::string_view kOversizedOllamaAnswer = "Ollama returned an oversized answer";
// "Ollama stopped before finishing its answer: <the server's error>".
std::string ollama_stream_error_text(std::string_view error);

Task<Result<std::string>> ollama_generate(const OllamaServer& server, std::string model, std::string prompt,
                                          std::optional<std::string> system,
                                          std::function<void(const std::string&)> on_piece = {});

}  // namespace ql::llm

QL_JSON_EXTERN_RECORD(ql::llm::TagsResponse);
