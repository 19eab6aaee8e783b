/*
 * Stands in for four AI provider hosts with one loopback https server, whose port each host name
 * is redirected to for as long as the object lives. Scripted replies for chat and transcription go
 * straight to the server by path, while the built-in key checks and model lists run through
 * answer(), which picks the provider by Host header and path. The static builders make single
 * stream records, sse() or anthropic_sse() joins them into a body, and stream() cuts that body
 * into timed pieces. Accepted keys and Groq's list are shared between test and server threads
 * under mutex_.
 */
#include "support/net/fake_providers.hpp"

#include <fmt/format.h>

#include "core/nlohmann.hpp"
#include "support/net/multipart.hpp"

namespace ql::test {
namespace {

// The same names serve as the server's certificate names, the endpoint overrides and the hosts
// compared in answer(), so all three stay in step.
constexpr const char* kOpenAiHost = "api.openai.com";
constexpr const char* kGroqHost = "api.groq.com";
constexpr const char* kAnthropicHost = "api.anthropic.com";
constexpr const char* kDeepgramHost = "api.deepgram.com";

// The Host header without a port.
std::string request_host(const net::ServerRequest& request) {
  // "api.groq.com:8443" becomes "api.groq.com". A request without a Host header gives "", which
  // equals none of the hosts above and so ends in answer()'s 404.
  std::string host(request.headers.get("Host").value_or(""));
  if (auto colon = host.rfind(':'); colon != std::string::npos) host.erase(colon);
  return host;
}

struct RouteAddress {
  const char* host;
  const char* path;
};

RouteAddress route_address(ProviderRoute route) {
  // There is no default case, so a compiler that checks enum switches can report a new route
  // without an address. The empty pair below is reached only by a value outside the enumerators.
  switch (route) {
    case ProviderRoute::OpenAiChat:
      return {kOpenAiHost, "/v1/chat/completions"};
    case ProviderRoute::GroqChat:
      return {kGroqHost, "/openai/v1/chat/completions"};
    case ProviderRoute::AnthropicMessages:
      return {kAnthropicHost, "/v1/messages"};
    case ProviderRoute::OpenAiTranscription:
      return {kOpenAiHost, "/v1/audio/transcriptions"};
    case ProviderRoute::GroqTranscription:
      return {kGroqHost, "/openai/v1/audio/transcriptions"};
  }
  return {"", ""};
}

// Pieces a few milliseconds apart reach the client as separate reads.
constexpr std::chrono::milliseconds kPieceInterval{3};

// `every` wins when both kinds of cut are given; `at` is read only while `every` is 0.
std::vector<std::string> cut_body(std::string_view body, const PieceCuts& cuts) {
  std::vector<std::string> pieces;
  if (cuts.every > 0) {
    // substr() shortens the last piece: 12 bytes with every = 5 give pieces of 5, 5 and 2. An
    // empty body gives no piece here, but one empty piece in the other branch.
    for (std::size_t at = 0; at < body.size(); at += cuts.every) pieces.emplace_back(body.substr(at, cuts.every));
  } else {
    std::size_t from = 0;
    for (auto at : cuts.at) {
      // Skipping offsets that don't move forward or lie at or past the end keeps each cut piece
      // non-empty and the subtraction from wrapping. For 10 bytes, {3, 3, 20} gives bytes 0-3 and
      // 3-10.
      if (at <= from || at >= body.size()) continue;
      pieces.emplace_back(body.substr(from, at - from));
      from = at;
    }
    pieces.emplace_back(body.substr(from));
  }
  return pieces;
}

// The message goes into the JSON text unescaped, so it must hold no quotes or backslashes. The
// doubled braces are fmt's way to write one.
FakeReply unauthorized(std::string_view message) {
  return FakeReply::json(401, fmt::format(R"({{"error":{{"message":"{}","type":"invalid_request_error"}}}})", message));
}

}  // namespace

// Member order in the class matters: the server takes the address of ca_, and the overrides need
// the port of a server already built. On destruction the overrides go first, then the server.
FakeProviderApis::FakeProviderApis()
    : server_({.ca = &ca_, .names = {kOpenAiHost, kGroqHost, kAnthropicHost, kDeepgramHost}}),
      openai_seam_(kOpenAiHost, server_.port()),
      groq_seam_(kGroqHost, server_.port()),
      anthropic_seam_(kAnthropicHost, server_.port()),
      deepgram_seam_(kDeepgramHost, server_.port()) {
  // OpenAI and Anthropic share "/v1/models", so one responder takes all three paths and answer()
  // tells the hosts apart.
  auto responder = [this](const net::ServerRequest& request) { return answer(request); };
  for (const char* path : {"/v1/models", "/openai/v1/models", "/v1/projects"}) server_.on("GET", path, responder);
}

// Only the path is registered, not the host. That is enough because the five routes have five
// different paths.
void FakeProviderApis::on(ProviderRoute route, FakeReply reply) {
  server_.on("POST", route_address(route).path, std::move(reply));
}

void FakeProviderApis::enqueue(ProviderRoute route, FakeReply reply) {
  server_.enqueue("POST", route_address(route).path, std::move(reply));
}

// Unlike on(), this compares the host too, so a call that reached the right path under another
// provider's name is not counted.
std::vector<net::ServerRequest> FakeProviderApis::requests_to(ProviderRoute route) const {
  const auto address = route_address(route);
  std::vector<net::ServerRequest> out;
  for (auto& request : server_.requests())
    if (request.path == address.path && request_host(request) == address.host) out.push_back(request);
  return out;
}

FakeReply FakeProviderApis::stream(std::string_view body, PieceCuts cuts, std::optional<std::size_t> abort_after) {
  FakeReply reply;
  reply.headers.add("Content-Type", "text/event-stream");
  reply.headers.add("Cache-Control", "no-cache");
  reply.chunks = cut_body(body, cuts);
  reply.chunk_interval = kPieceInterval;
  // A 10-byte body with every = 4 has pieces of 4, 4 and 2; abort_after = 2 keeps 8 bytes while 10
  // are announced. A count equal to or above the number of pieces leaves the reply whole.
  if (abort_after && *abort_after < reply.chunks.size()) {
    reply.chunks.resize(*abort_after);
    // The length announced is the whole body's; the fake drops the
    // connection when its pieces fall short of it.
    reply.stream_length = body.size();
  }
  return reply;
}

FakeReply FakeProviderApis::refusal(std::uint16_t status, std::string body) {
  return FakeReply::json(status, std::move(body));
}

// A record must be a single line, since a line break inside it would end the "data:" field. No end
// marker is added: a test that wants "[DONE]" passes it as the last record.
std::string FakeProviderApis::sse(const std::vector<std::string>& records) {
  std::string body;
  for (const auto& record : records) body += "data: " + record + "\n\n";
  return body;
}

std::string FakeProviderApis::anthropic_sse(const std::vector<std::string>& records) {
  std::string body;
  for (const auto& record : records) {
    // With exceptions off, a broken record parses to a discarded value, which is not an object and
    // gets the type "unknown". The record itself is still sent unchanged, so malformed data can be
    // streamed on purpose.
    const auto parsed = nlohmann::json::parse(record, nullptr, false);
    const std::string type = parsed.is_object() && parsed.contains("type") && parsed["type"].is_string()
                                 ? parsed["type"].get<std::string>()
                                 : "unknown";
    body += "event: " + type + "\ndata: " + record + "\n\n";
  }
  return body;
}

// dump() throws on invalid UTF-8, so `text` must hold whole characters; split one with PieceCuts
// instead. Keys come out sorted ("choices" before "id"), which matters when choosing byte offsets.
std::string FakeProviderApis::openai_piece(std::string_view text) {
  return nlohmann::json{{"id", "chatcmpl-1"},
                        {"object", "chat.completion.chunk"},
                        {"choices", {{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", nullptr}}}}}
      .dump();
}

std::string FakeProviderApis::openai_finish(std::optional<std::uint32_t> total_tokens) {
  nlohmann::json record{{"id", "chatcmpl-1"},
                        {"object", "chat.completion.chunk"},
                        {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}};
  // A total of 12 is reported as 1 prompt and 11 completion tokens. The total must be at least 1,
  // because the subtraction is unsigned.
  if (total_tokens)
    record["usage"] = {{"prompt_tokens", 1}, {"completion_tokens", *total_tokens - 1}, {"total_tokens", *total_tokens}};
  return record.dump();
}

std::string FakeProviderApis::anthropic_start(std::optional<std::uint32_t> input_tokens) {
  nlohmann::json message{{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"content", nlohmann::json::array()}};
  if (input_tokens) message["usage"] = {{"input_tokens", *input_tokens}, {"output_tokens", 1}};
  return nlohmann::json{{"type", "message_start"}, {"message", message}}.dump();
}

// For a complete message, pass anthropic_sse() the start, the text pieces, the usage and the stop
// record in that order.
std::string FakeProviderApis::anthropic_text(std::string_view text) {
  return nlohmann::json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", text}}}}
      .dump();
}

std::string FakeProviderApis::anthropic_usage(std::uint32_t output_tokens) {
  return nlohmann::json{{"type", "message_delta"},
                        {"delta", {{"stop_reason", "end_turn"}}},
                        {"usage", {{"output_tokens", output_tokens}}}}
      .dump();
}

std::string FakeProviderApis::anthropic_stop() { return R"({"type":"message_stop"})"; }

std::string FakeProviderApis::anthropic_error(std::string_view type, std::string_view message) {
  return nlohmann::json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

// Gives, for example, "model=m file[a.wav audio/wav 44 bytes]". A file shows its size rather than
// its content, and "-" when it has no content type.
std::string FakeProviderApis::form_outline(const net::ServerRequest& request) {
  std::string out;
  for (const auto& part : form_parts(request)) {
    if (!out.empty()) out += ' ';
    if (part.filename)
      out += fmt::format("{}[{} {} {} bytes]", part.name, *part.filename, part.content_type.value_or("-"),
                         part.body.size());
    else
      out += part.name + "=" + part.body;
  }
  return out;
}

// Keys add up: accepting a second one leaves the first valid.
void FakeProviderApis::accept_key(const std::string& provider, std::string key) {
  std::lock_guard lock(mutex_);
  accepted_[provider].insert(std::move(key));
}

void FakeProviderApis::set_groq_models(std::vector<std::string> entries) {
  std::lock_guard lock(mutex_);
  groq_models_ = std::move(entries);
  // answer() prefers a fixed reply over the entries, so without this reset the new entries would
  // stay hidden.
  groq_models_reply_.reset();
}

void FakeProviderApis::set_groq_models_reply(FakeReply reply) {
  std::lock_guard lock(mutex_);
  groq_models_reply_ = std::move(reply);
}

std::vector<FakeProviderApis::Request> FakeProviderApis::requests() const {
  std::vector<Request> out;
  for (auto& request : server_.requests()) out.push_back({request_host(request), request});
  return out;
}

// Runs on the server's side with mutex_ held throughout, so nothing called from here may lock it
// again.
FakeReply FakeProviderApis::answer(const net::ServerRequest& request) {
  const std::string host = request_host(request);
  std::lock_guard lock(mutex_);
  const auto accepts = [&](const std::string& provider, std::optional<std::string_view> key) {
    auto it = accepted_.find(provider);
    return key && it != accepted_.end() && it->second.contains(std::string(*key));
  };
  // "Bearer gsk-1" yields "gsk-1". The prefix match is case-sensitive, and another scheme counts
  // as no key, hence a 401.
  const auto bearer = [&]() -> std::optional<std::string_view> {
    auto value = request.headers.get("Authorization");
    if (!value || !value->starts_with("Bearer ")) return std::nullopt;
    return value->substr(7);
  };

  if (host == kDeepgramHost && request.path == "/v1/projects") {
    auto value = request.headers.get("Authorization");
    std::optional<std::string_view> key;
    if (value && value->starts_with("Token ")) key = value->substr(6);
    if (!accepts("deepgram", key))
      return FakeReply::json(401, R"({"err_code":"INVALID_AUTH","err_msg":"Invalid credentials."})");
    return FakeReply::json(200, R"({"projects":[{"project_id":"p-1","name":"Test project"}]})");
  }
  if (host == kOpenAiHost && request.path == "/v1/models") {
    if (!accepts("openai", bearer())) return unauthorized("Incorrect API key provided.");
    return FakeReply::json(200,
                           R"({"object":"list","data":[{"id":"gpt-5.4-mini","object":"model","owned_by":"openai"}]})");
  }
  if (host == kAnthropicHost && request.path == "/v1/models") {
    // The version header is checked before the key, so a request lacking both gets 400, not 401.
    if (!request.headers.get("anthropic-version"))
      return FakeReply::json(
          400,
          R"({"type":"error","error":{"type":"invalid_request_error","message":"anthropic-version: header is required"}})");
    if (!accepts("anthropic", request.headers.get("x-api-key")))
      return FakeReply::json(
          401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})");
    return FakeReply::json(200, R"({"data":[{"type":"model","id":"claude-sonnet-4-6"}],"has_more":false})");
  }
  if (host == kGroqHost && request.path == "/openai/v1/models") {
    // The fixed reply comes before the key check and is sent whether or not the key is accepted.
    if (groq_models_reply_) return *groq_models_reply_;
    if (!accepts("groq", bearer())) return unauthorized("Invalid API Key");
    std::string data;
    // Entries are joined as raw text, so each must be valid JSON by itself; with none set the list
    // is "data":[].
    for (const auto& entry : groq_models_) data += (data.empty() ? "" : ",") + entry;
    return FakeReply::json(200, fmt::format(R"({{"object":"list","data":[{}]}})", data));
  }
  // Also reached when a registered path is asked for under the wrong host, such as
  // "/openai/v1/models" on api.openai.com.
  return FakeReply::json(404, fmt::format(R"({{"error":{{"message":"no route {} on {}"}}}})", request.path, host));
}

std::vector<std::string> emitted_events(const EventRecorder& seen) {
  std::vector<std::string> out;
  std::map<std::string, std::size_t> next_of;
  // Payloads are kept per name, so a counter for each name finds the right one: for events a, b, a
  // it reads a's first, b's first, then a's second. at() throws if a payload is absent.
  for (const auto& name : seen.names()) out.push_back(name + " " + seen.payload_texts_of(name).at(next_of[name]++));
  return out;
}

}  // namespace ql::test
