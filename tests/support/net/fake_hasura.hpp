#pragma once
// The fake cloud's Hasura GraphQL endpoint ("/v1/graphql"): it takes one
// operation object or a batch (an array of them), runs each through the
// handler registered for its operationName, and answers as Hasura does: a
// batch with an array of results, a single operation with one result. Every
// operation is recorded (name, query, variables, the request it came in).
//
//   fake.hasura().on("QuilloryRecorder_Recordings", [](const FakeGraphQlCall& call) {
//     return FakeGraphQlAnswer::data({{"interview", nlohmann::json::array()}});
//   });
//
// An operation without a handler gets Hasura's "not found in type" error.
// A handler may instead answer the whole HTTP request its own way (a raw
// FakeReply: another status, a malformed body, a hang). The bearer token
// is checked with `authorize` when one is set; a refused token gets the
// webhook error object Hasura sends.
//
// Safe for concurrent use: the fake runs on its own threads.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"
#include "support/net/fake_server.hpp"

namespace ql::test {

inline constexpr std::string_view kFakeHasuraPath = "/v1/graphql";

struct FakeGraphQlCall {
  std::string operation_name;
  std::string query;
  nlohmann::json variables;
  net::ServerRequest request;
};

struct FakeGraphQlAnswer {
  std::optional<nlohmann::json> data;
  std::optional<nlohmann::json> errors;
  // Answers the whole request with this instead.
  std::optional<FakeReply> raw;

  static FakeGraphQlAnswer with_data(nlohmann::json data);
  // {"errors":[{"message":<message>}]}
  static FakeGraphQlAnswer error(std::string message);
  static FakeGraphQlAnswer reply(FakeReply raw);
};

using FakeGraphQlHandler = std::function<FakeGraphQlAnswer(const FakeGraphQlCall&)>;

class FakeHasura {
 public:
  explicit FakeHasura(FakeRouter router);

  void on(std::string operation_name, FakeGraphQlHandler handler);
  void on(std::string operation_name, FakeGraphQlAnswer answer);
  // Decides whether a request's bearer token is accepted (none: all are).
  void set_authorize(std::function<bool(const net::ServerRequest&)> authorize);

  // Every operation so far, in arrival order.
  std::vector<FakeGraphQlCall> calls() const;
  std::vector<FakeGraphQlCall> calls_of(std::string_view operation_name) const;

 private:
  FakeReply answer(const net::ServerRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, FakeGraphQlHandler, std::less<>> handlers_;
  std::function<bool(const net::ServerRequest&)> authorize_;
  std::vector<FakeGraphQlCall> calls_;
};

}  // namespace ql::test
