#include "support/net/fake_cloud.hpp"

namespace ql::test {

std::vector<std::string> default_cloud_hosts() {
  return {"api.quillory.com",          "api-staging.quillory.com",     "api-local.quillory.com",
          "graphql.quillory.com",      "graphql-staging.quillory.com", "auth.quillory.com",
          "auth-staging.quillory.com", "auth-local.quillory.com"};
}

FakeCloud::FakeCloud(std::vector<std::string> hosts)
    : server_(std::make_unique<FakeServer>(FakeServerOptions{.ca = &ca_, .names = hosts})),
      identity_([this](std::string method, std::string path,
                       FakeResponder responder) { route(std::move(method), std::move(path), std::move(responder)); },
                "https://auth.quillory.com/realms/quillory"),
      hasura_([this](std::string method, std::string path, FakeResponder responder) {
        route(std::move(method), std::move(path), std::move(responder));
      }) {
  for (auto& host : hosts) seams_.push_back(std::make_unique<net::ScopedEndpointOverride>(host, server_->port()));
  hasura_.set_authorize([this](const net::ServerRequest& request) { return token_accepted(request); });
  live_ = std::make_unique<FakeLiveTranscription>(
      *server_, [this](const net::ServerRequest& request) { return token_accepted(request); });
}

FakeCloud::~FakeCloud() {
  live_.reset();
  server_.reset();
}

std::string FakeCloud::rest_path(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return "/v3/rest/" + std::string(path);
}

bool FakeCloud::token_accepted(const net::ServerRequest& request) const {
  if (accept_any_token_) return true;
  auto token = bearer_token(request);
  return token && identity_.is_valid_access_token(*token);
}

void FakeCloud::on_rest(std::string method, std::string_view path, FakeResponder responder, bool require_token) {
  route(std::move(method), rest_path(path),
        [this, responder = std::move(responder), require_token](const net::ServerRequest& request) {
          if (require_token && !token_accepted(request)) return FakeReply::json(401, R"({"message":"Unauthorized"})");
          return responder(request);
        });
}

void FakeCloud::on_rest(std::string method, std::string_view path, FakeReply reply, bool require_token) {
  on_rest(std::move(method), path, FakeResponder([reply](const net::ServerRequest&) { return reply; }), require_token);
}

void FakeCloud::on_rest_websocket(std::string_view path, FakeWsScript script) {
  server_->on_websocket(rest_path(path), std::move(script), {},
                        [this](const net::ServerRequest& request) -> std::optional<FakeReply> {
                          if (token_accepted(request)) return std::nullopt;
                          return FakeReply::json(401, R"({"message":"Unauthorized"})");
                        });
}

void FakeCloud::fault(std::string method, std::string path, FakeFault fault, std::optional<std::size_t> times) {
  std::lock_guard lock(faults_mutex_);
  faults_[{std::move(method), std::move(path)}].push_back(PendingFault{fault, times});
}

void FakeCloud::clear_faults() {
  std::lock_guard lock(faults_mutex_);
  faults_.clear();
}

std::optional<FakeFault> FakeCloud::take_fault(const std::string& method, const std::string& path) {
  std::lock_guard lock(faults_mutex_);
  auto it = faults_.find({method, path});
  if (it == faults_.end() || it->second.empty()) return std::nullopt;
  auto& pending = it->second.front();
  const FakeFault fault = pending.fault;
  if (pending.remaining && --*pending.remaining == 0) it->second.pop_front();
  return fault;
}

std::vector<net::ServerRequest> FakeCloud::requests_to(std::string_view path) const {
  std::vector<net::ServerRequest> out;
  for (auto& request : requests())
    if (request.path == path) out.push_back(std::move(request));
  return out;
}

void FakeCloud::route(std::string method, std::string path, FakeResponder responder) {
  server_->on(method, path, [this, method, path, responder = std::move(responder)](const net::ServerRequest& request) {
    auto fault = take_fault(method, path);
    if (!fault) return responder(request);
    FakeReply reply;
    switch (fault->kind) {
      case FakeFault::Kind::Drop:
        reply.hang_up = true;
        return reply;
      case FakeFault::Kind::Hang:
        reply.hang = true;
        return reply;
      case FakeFault::Kind::Malformed:
        return FakeReply::json(200, R"({"unexpected)");
      case FakeFault::Kind::Delay:
        reply = responder(request);
        reply.delay += fault->delay;
        return reply;
      case FakeFault::Kind::HangAfterHead:
        reply = responder(request);
        reply.hang_after_head = true;
        return reply;
    }
    return responder(request);
  });
}

}  // namespace ql::test
