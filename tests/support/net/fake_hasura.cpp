/*
 * Takes each GraphQL request through a token check, a parse and then one handler call per
 * operation, looked up by operation name, and joins the results into one reply. The mutex covers
 * only the moments when handlers, the token check or the call list are read or changed. Callbacks
 * run on copies outside it, so they may call back into this object.
 */
#include "support/net/fake_hasura.hpp"

#include <fmt/format.h>

namespace ql::test {

FakeGraphQlAnswer FakeGraphQlAnswer::with_data(nlohmann::json data) {
  FakeGraphQlAnswer answer;
  answer.data = std::move(data);
  return answer;
}

FakeGraphQlAnswer FakeGraphQlAnswer::error(std::string message) {
  FakeGraphQlAnswer answer;
  answer.errors = nlohmann::json::array({{{"message", std::move(message)}}});
  return answer;
}

FakeGraphQlAnswer FakeGraphQlAnswer::reply(FakeReply raw) {
  FakeGraphQlAnswer answer;
  answer.raw = std::move(raw);
  return answer;
}

FakeHasura::FakeHasura(FakeRouter router) {
  // The route captures this, so the object must live as long as the router may call it.
  router("POST", std::string(kFakeHasuraPath), [this](const net::ServerRequest& r) { return answer(r); });
}

void FakeHasura::on(std::string operation_name, FakeGraphQlHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(operation_name)] = std::move(handler);
}

void FakeHasura::on(std::string operation_name, FakeGraphQlAnswer answer) {
  // Goes through the other overload, which takes the lock, so this one must not. Every call gets
  // its own copy of the fixed answer.
  on(std::move(operation_name), FakeGraphQlHandler([answer](const FakeGraphQlCall&) { return answer; }));
}

void FakeHasura::set_authorize(std::function<bool(const net::ServerRequest&)> authorize) {
  std::lock_guard lock(mutex_);
  authorize_ = std::move(authorize);
}

std::vector<FakeGraphQlCall> FakeHasura::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<FakeGraphQlCall> FakeHasura::calls_of(std::string_view operation_name) const {
  std::vector<FakeGraphQlCall> out;
  // calls() returns a locked snapshot, so moving elements out of it leaves the recorded list
  // whole.
  for (auto& call : calls())
    if (call.operation_name == operation_name) out.push_back(std::move(call));
  return out;
}

FakeReply FakeHasura::answer(const net::ServerRequest& request) {
  std::function<bool(const net::ServerRequest&)> authorize;
  {
    std::lock_guard lock(mutex_);
    authorize = authorize_;
  }
  if (authorize && !authorize(request))
    return FakeReply::json(
        200,
        R"({"errors":[{"extensions":{"code":"access-denied","path":"$"},"message":"webhook authentication request failed"}]})");
  // With exceptions off, bad JSON comes back as a discarded value instead of a throw. A bare value
  // such as 5 parses but is refused below as well.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  const bool batch = body.is_array();
  if (body.is_discarded() || !(batch || body.is_object()))
    return FakeReply::json(
        200, R"({"errors":[{"extensions":{"code":"invalid-json","path":"$"},"message":"invalid json"}]})");
  nlohmann::json operations = batch ? body : nlohmann::json::array({body});
  nlohmann::json results = nlohmann::json::array();
  for (const auto& operation : operations) {
    FakeGraphQlCall call;
    call.operation_name = operation.value("operationName", "");
    call.query = operation.value("query", "");
    call.variables = operation.contains("variables") ? operation["variables"] : nlohmann::json();
    call.request = request;
    FakeGraphQlHandler handler;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so operations that have no handler are listed too.
      calls_.push_back(call);
      if (auto it = handlers_.find(call.operation_name); it != handlers_.end()) handler = it->second;
    }
    FakeGraphQlAnswer answer =
        handler
            ? handler(call)
            : FakeGraphQlAnswer::error(fmt::format("field '{}' not found in type: 'query_root'", call.operation_name));
    // A raw reply ends the whole request: if the second of three operations gives one, the first
    // result is dropped and the third is neither run nor recorded.
    if (answer.raw) return *answer.raw;
    nlohmann::ordered_json result;
    if (answer.data) result["data"] = *answer.data;
    if (answer.errors) result["errors"] = *answer.errors;
    // The round trip through text converts the ordered object to the plain json type that results
    // holds.
    results.push_back(nlohmann::json::parse(result.dump()));
  }
  // An empty batch answers "[]". A single operation was wrapped in an array of one, so results[0]
  // exists.
  return FakeReply::json(200, batch ? results.dump() : results[0].dump());
}

}  // namespace ql::test
