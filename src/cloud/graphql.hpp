#pragma once
// The standard GraphQL request: every GraphQL operation of the recorder
// goes to the Hasura endpoint of its environment by this one procedure,
// with the same headers, time limit, body shape, reply checks, log lines
// and error texts.
//
//   auto reply = co_await cloud.graphql.request<cloud::RecordingsGraphQlResponse>(
//       {query, "QuilloryRecorder_Recordings", variables}, credentials_of(context));
//
// One call sends exactly one POST (no retry) through the environment's
// shared cloud client, whose pooled connections later calls reuse.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cloud/environment.hpp"
#include "cloud/recent_reads.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "net/http_client.hpp"

namespace ql::cloud {

// The whole exchange: connecting, sending, the reply's head and its body.
inline constexpr std::chrono::seconds kGraphQlRequestLimit{30};

// One operation: its document, the name of the operation in it (the
// recorder's own are "QuilloryRecorder_" + the operation), its variables (a
// JSON object; members are written in ascending key order).
struct GraphQlOperation {
  std::string query;
  std::string operation_name;
  nlohmann::json variables = nlohmann::json::object();
};

// Who the operation is sent as: the organisation key names the workspace
// (the workspace list sends none, and then no such header).
struct GraphQlCredentials {
  QuilloryEnvironment environment = QuilloryEnvironment::Production;
  std::string access_token;  // never logged
  std::optional<std::string> organization_key;
};
GraphQlCredentials credentials_of(const WorkspaceRequestContext& context);

// The request body: [{"operationName":…,"query":…,"variables":{…}}],
// compact.
std::string graphql_request_body(const GraphQlOperation& operation);

// Steps 1 to 12 of the procedure, sent through `client`: the reply's "data"
// (null when the first element has none), or one error text: "Request
// failed: …", "GraphQL request failed with status <status text>" (the body
// is not read), "Failed to read response: …", "Failed to parse JSON: …",
// "Empty response from server", the text of graphql_error_message,
// "Expected array response". `limit` bounds the whole exchange on `clock`.
Task<Result<nlohmann::json>> run_graphql_data(Clock& clock, net::HttpClient client, GraphQlOperation operation,
                                              GraphQlCredentials credentials, Duration limit = kGraphQlRequestLimit);

// The last step: the record, or "Failed to deserialize response: <the
// decoder's message>" (logged as "[GraphQL] Failed to deserialize response:
// …").
Error graphql_decode_failure(const Error& decoder_error);
template <class R>
Result<R> decode_graphql_data(Result<R> decoded) {
  if (decoded) return decoded;
  return std::unexpected(graphql_decode_failure(decoded.error()));
}

// The whole procedure with the reply's data decoded into R by the cloud
// record rules.
template <class R>
Task<Result<R>> run_graphql_request(Clock& clock, net::HttpClient client, GraphQlOperation operation,
                                    GraphQlCredentials credentials, Duration limit = kGraphQlRequestLimit) {
  auto data = co_await run_graphql_data(clock, std::move(client), std::move(operation), std::move(credentials), limit);
  if (!data) co_return std::unexpected(std::move(data.error()));
  co_return decode_graphql_data<R>(json::from_value<R>(*data));
}

class CloudHttpClients;  // http_clients.hpp

// The executor of the cloud services record: each operation goes through
// the shared cloud client of its credentials' environment, from `http`
// (null: the process's clients in use at the call), and its limit runs on
// `clock`. Cheap to copy; copies share the clients. Safe for concurrent
// use: every call is independent.
class GraphQlClient {
 public:
  // A mutation sent through it makes `recent` forget what it kept (none:
  // nothing to forget).
  GraphQlClient(Clock& clock, std::shared_ptr<CloudHttpClients> http, std::shared_ptr<RecentReads> recent = nullptr);

  // run_graphql_data through the environment's shared client.
  Task<Result<nlohmann::json>> data(GraphQlOperation operation, GraphQlCredentials credentials,
                                    Duration limit = kGraphQlRequestLimit) const;
  // The same, decoded into R (run_graphql_request).
  template <class R>
  Task<Result<R>> request(GraphQlOperation operation, GraphQlCredentials credentials,
                          Duration limit = kGraphQlRequestLimit) const {
    auto data = co_await this->data(std::move(operation), std::move(credentials), limit);
    if (!data) co_return std::unexpected(std::move(data.error()));
    co_return decode_graphql_data<R>(json::from_value<R>(*data));
  }

 private:
  Clock* clock_;
  std::shared_ptr<CloudHttpClients> http_;
  std::shared_ptr<RecentReads> recent_;
};

}  // namespace ql::cloud
