#include "support/net/fake_providers.hpp"

#include <fmt/format.h>

namespace ql::test {
namespace {

constexpr const char* kOpenAiHost = "api.openai.com";
constexpr const char* kGroqHost = "api.groq.com";
constexpr const char* kAnthropicHost = "api.anthropic.com";
constexpr const char* kDeepgramHost = "api.deepgram.com";

// The Host header without a port.
std::string request_host(const net::ServerRequest& request) {
  std::string host(request.headers.get("Host").value_or(""));
  if (auto colon = host.rfind(':'); colon != std::string::npos) host.erase(colon);
  return host;
}

FakeReply unauthorized(std::string_view message) {
  return FakeReply::json(401, fmt::format(R"({{"error":{{"message":"{}","type":"invalid_request_error"}}}})", message));
}

}  // namespace

FakeProviderApis::FakeProviderApis()
    : server_({.ca = &ca_, .names = {kOpenAiHost, kGroqHost, kAnthropicHost, kDeepgramHost}}),
      openai_seam_(kOpenAiHost, server_.port()),
      groq_seam_(kGroqHost, server_.port()),
      anthropic_seam_(kAnthropicHost, server_.port()),
      deepgram_seam_(kDeepgramHost, server_.port()) {
  auto responder = [this](const net::ServerRequest& request) { return answer(request); };
  for (const char* path : {"/v1/models", "/openai/v1/models", "/v1/projects"}) server_.on("GET", path, responder);
}

void FakeProviderApis::accept_key(const std::string& provider, std::string key) {
  std::lock_guard lock(mutex_);
  accepted_[provider].insert(std::move(key));
}

void FakeProviderApis::set_groq_models(std::vector<std::string> entries) {
  std::lock_guard lock(mutex_);
  groq_models_ = std::move(entries);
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

FakeReply FakeProviderApis::answer(const net::ServerRequest& request) {
  const std::string host = request_host(request);
  std::lock_guard lock(mutex_);
  const auto accepts = [&](const std::string& provider, std::optional<std::string_view> key) {
    auto it = accepted_.find(provider);
    return key && it != accepted_.end() && it->second.contains(std::string(*key));
  };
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
    if (groq_models_reply_) return *groq_models_reply_;
    if (!accepts("groq", bearer())) return unauthorized("Invalid API Key");
    std::string data;
    for (const auto& entry : groq_models_) data += (data.empty() ? "" : ",") + entry;
    return FakeReply::json(200, fmt::format(R"({{"object":"list","data":[{}]}})", data));
  }
  return FakeReply::json(404, fmt::format(R"({{"error":{{"message":"no route {} on {}"}}}})", request.path, host));
}

}  // namespace ql::test
