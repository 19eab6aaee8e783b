#include "llm/ollama.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "json/outside.hpp"
#include "llm/ollama_wire.hpp"
#include "net/body_lines.hpp"
#include "net/endpoint.hpp"
#include "net/http_client.hpp"
#include "net/reason_phrase.hpp"
#include "providers/provider_requests.hpp"

namespace ql::llm {
namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// A client for one call whose every wait, and the call as a whole, ends
// within `limit`. A generation may go quiet for long stretches while the
// server loads its model, so the idle limit is the whole limit too.
net::HttpClient client_for(std::chrono::milliseconds limit) {
  net::HttpClientOptions options;
  options.redirects = net::RedirectPolicy::none();
  options.timeouts.connect = limit;
  options.timeouts.idle_read = limit;
  options.timeouts.total = limit;
  return net::HttpClient(std::move(options));
}

net::HttpRequest get_request(const OllamaServer& server, std::string_view path) {
  net::HttpRequest request;
  request.url = net::join_url(server.base_url, path);
  return request;
}

// The "version" of GET "/api/version", or none on any failure.
Task<std::optional<std::string>> ollama_version(const OllamaServer& server) {
  auto client = client_for(server.probe_limit);
  auto reply = co_await client.send(get_request(server, "/api/version"));
  if (!reply || !is_success(reply->status())) co_return std::nullopt;
  auto body = co_await reply->text();
  if (!body) co_return std::nullopt;
  auto value = json::parse_outside(*body);
  if (!value || !value->is_object()) co_return std::nullopt;
  auto version = value->find("version");
  if (version == value->end() || !version->is_string()) co_return std::nullopt;
  co_return version->get<std::string>();
}

}  // namespace

std::shared_ptr<const OllamaServer> ollama_server(const LlmServices& llm) {
  if (auto chosen = llm.ollama_server->get()) return chosen;
  static const auto fixed = std::make_shared<const OllamaServer>();
  return fixed;
}

std::vector<OllamaModel> ollama_model_replies(const std::vector<OllamaModelInfo>& models) {
  std::vector<OllamaModel> out;
  out.reserve(models.size());
  for (const auto& m : models) out.push_back({m.name, m.size, m.modified_at, m.digest});
  return out;
}

nlohmann::ordered_json to_json(const OllamaStatus& status) {
  return nlohmann::ordered_json::parse(json::write(status));
}

Task<OllamaProbe> probe_ollama(const OllamaServer& server) {
  auto client = client_for(server.probe_limit);
  auto reply = co_await client.send(get_request(server, "/api/tags"));
  if (!reply) co_return OllamaProbe{};
  if (is_success(reply->status())) co_return OllamaProbe{OllamaProbe::Kind::Running, reply->status()};
  co_return OllamaProbe{OllamaProbe::Kind::Refusing, reply->status()};
}

Task<bool> ollama_is_running(const OllamaServer& server) {
  co_return (co_await probe_ollama(server)).kind == OllamaProbe::Kind::Running;
}

std::string ollama_refusing_text(const OllamaProbe& probe) {
  return fmt::format("Ollama is running but answered {} when asked for its models. Restart Ollama and try again.",
                     net::status_text(probe.status));
}

std::string ollama_stream_error_text(std::string_view error) {
  return fmt::format("Ollama stopped before finishing its answer: {}", error);
}

Task<Result<std::vector<OllamaModelInfo>>> ollama_list_models(const OllamaServer& server) {
  auto client = client_for(server.list_limit);
  auto reply = co_await client.send(get_request(server, "/api/tags"));
  if (!reply) co_return fail(reply.error().message);
  if (!is_success(reply->status()))
    co_return fail(fmt::format("Ollama server returned status: {}", net::status_text(reply->status())));
  auto body = co_await reply->text();
  if (!body) co_return fail(body.error().message);
  auto tags = json::read<TagsResponse>(*body);
  if (!tags) co_return fail(tags.error().message);
  co_return std::move(tags->models);
}

Task<Result<std::optional<std::string>>> first_ollama_model(const OllamaServer& server) {
  auto models = co_await ollama_list_models(server);
  if (!models) co_return std::unexpected(std::move(models).error());
  if (models->empty()) co_return std::optional<std::string>();
  co_return std::move(models->front().name);
}

Task<OllamaStatus> get_ollama_status(const OllamaServer& server) {
  OllamaStatus status;
  status.version = co_await ollama_version(server);
  if (auto models = co_await ollama_list_models(server)) status.model_count = models->size();
  status.running = status.version.has_value() || status.model_count > 0;
  co_return status;
}

Task<Result<std::string>> ollama_generate(const OllamaServer& server, std::string model, std::string prompt,
                                          std::optional<std::string> system,
                                          std::function<void(const std::string&)> on_piece) {
  auto client = client_for(server.generate_limit);
  net::HttpRequest request;
  request.method = "POST";
  request.url = net::join_url(server.base_url, "/api/generate");
  request.headers.add("Content-Type", "application/json");
  std::string body;
  write_ollama_generate_request({std::move(model), std::move(prompt), std::move(system), true}, body);
  request.body = std::move(body);

  auto reply = co_await client.send(std::move(request));
  if (!reply) co_return fail(reply.error().message);
  if (!is_success(reply->status())) {
    const std::string refused = co_await providers::refused_reply_text(*reply);
    co_return fail(fmt::format("Ollama generate failed: {} - {}", net::status_text(reply->status()), refused));
  }

  // The line reader hands every line over whole, however the body was cut
  // on its way here: a record split across two reads still counts.
  // An error record in the middle of the stream ends the answer as a
  // failure: the words before it are the start of an answer the model never
  // finished, and taking them for the whole would save half a sentence as a
  // summary or a title instead of letting the caller fall back.
  // A server that never stops sending ends the call at kMaxOllamaAnswerBytes
  // instead of filling the memory with its answer.
  std::string answer;
  std::optional<std::string> stream_error;
  bool done = false;
  bool oversized = false;
  auto read = co_await net::read_body_lines_while(
      *reply,
      [&](std::string_view line) {
        if (done || stream_error || line.empty()) return true;
        const std::string text = text::utf8_lossy(line);
        auto chunk = json::read<GenerateChunk>(text);
        if (!chunk) {
          if (auto error = json::read<GenerateError>(text)) stream_error = std::move(error->error);
          return true;
        }
        if (answer.size() + chunk->response.size() > kMaxOllamaAnswerBytes) {
          oversized = true;
          return false;
        }
        if (!chunk->response.empty()) {
          answer += chunk->response;
          if (on_piece) on_piece(chunk->response);
        }
        done = chunk->done;
        return true;
      },
      kMaxOllamaAnswerLineBytes);
  if (!read && read.error().kind == net::NetErrorKind::Protocol) oversized = true;
  if (oversized) co_return fail(std::string(kOversizedOllamaAnswer));
  if (!read) co_return fail(read.error().message);
  if (stream_error) co_return fail(ollama_stream_error_text(*stream_error));
  co_return answer;
}

}  // namespace ql::llm

QL_JSON_INSTANTIATE_RECORD(ql::llm::TagsResponse);
