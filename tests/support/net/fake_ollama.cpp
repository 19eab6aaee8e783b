/*
 * Stands in for an Ollama server: the model list and the version are answered from state that a
 * test can change at any time, under one mutex, while generate replies are handed to the server
 * ready-made. The static helpers build the JSON entries and the streamed lines for those replies.
 */
#include "support/net/fake_ollama.hpp"

#include "core/nlohmann.hpp"

namespace ql::test {
FakeOllama::FakeOllama() {
  // The handlers capture this object's address, so it must stay in place for as long as the server
  // can call them.
  server_.on("GET", "/api/tags", [this](const net::ServerRequest&) { return tags(); });
  server_.on("GET", "/api/version", [this](const net::ServerRequest&) { return version(); });
}

std::string FakeOllama::closed_url() {
  // The server lives only until the return, so the caller gets the address of one that has already
  // been destroyed.
  FakeServer closed;
  return closed.url("");
}

void FakeOllama::set_models(std::vector<std::string> entries) {
  std::lock_guard lock(mutex_);
  models_ = std::move(entries);
}

void FakeOllama::set_tags_reply(FakeReply reply) {
  std::lock_guard lock(mutex_);
  tags_reply_ = std::move(reply);
}

void FakeOllama::set_version(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}

void FakeOllama::on_generate(FakeReply reply) { server_.on("POST", "/api/generate", std::move(reply)); }

std::string FakeOllama::model(std::string_view name) {
  nlohmann::ordered_json entry;
  entry["name"] = name;
  entry["model"] = name;
  entry["modified_at"] = "2026-11-02T09:14:55.120938+01:00";
  entry["size"] = 2019393189;
  entry["digest"] = "a80c4f17acd55265feec403c7aef86be0c25983ab279d83f3bcd3abbcb5b8b72";
  entry["details"] = {{"format", "gguf"}, {"family", "llama"}};
  return entry.dump();
}

std::string FakeOllama::chunk(std::string_view response, bool done) {
  nlohmann::ordered_json line;
  line["model"] = "m";
  line["created_at"] = "2026-11-02T09:15:00Z";
  line["response"] = response;
  line["done"] = done;
  return line.dump();
}

FakeReply FakeOllama::stream(const std::vector<std::string>& lines, PieceCuts cuts,
                             std::optional<std::size_t> abort_after, std::string_view line_end) {
  std::string body;
  // The last line gets the ending too: "a" and "b" with "\n" make "a\nb\n".
  for (const auto& line : lines) body += line + std::string(line_end);
  return cut_stream(body, "application/x-ndjson", cuts, abort_after);
}

std::vector<net::ServerRequest> FakeOllama::requests_to(std::string_view method, std::string_view path) const {
  std::vector<net::ServerRequest> out;
  for (auto& request : server_.requests())
    if (request.method == method && request.path == path) out.push_back(request);
  return out;
}

FakeReply FakeOllama::tags() const {
  std::lock_guard lock(mutex_);
  // A reply set by the test wins over the model list, whatever set_models() stored.
  if (tags_reply_) return *tags_reply_;
  std::string body = R"({"models":[)";
  // Entries go in as they are, so each must already be valid JSON, as model() returns it. No
  // entries give {"models":[]}.
  for (std::size_t i = 0; i < models_.size(); ++i) body += (i ? "," : "") + models_[i];
  return FakeReply::json(200, body + "]}");
}

FakeReply FakeOllama::version() const {
  std::lock_guard lock(mutex_);
  // Without a version the endpoint answers as if the route did not exist.
  if (!version_) return FakeReply::text(404, "404 page not found");
  return FakeReply::json(200, nlohmann::json{{"version", *version_}}.dump());
}

}  // namespace ql::test
