// Sends one GraphQL operation as a POST and reduces whatever comes back to the reply's data or one
// error text. GraphQlClient::data picks the client for the environment and calls run_graphql_data,
// which builds the request and judges the reply. The transfer itself runs as a spawned task, so
// the waiting side can give it up at the limit. The two sides share an atomic flag that tells
// which half of the exchange ran out of time. Mutations sent through GraphQlClient also clear the
// kept recent reads.
#define QL_LOG_TARGET "quillory_recorder_lib::cloud::graphql"
#include "cloud/graphql.hpp"

#include <fmt/format.h>

#include <atomic>

#include "cloud/endpoints.hpp"
#include "cloud/http_clients.hpp"
#include "core/text.hpp"
#include "json/write.hpp"
#include "net/http_client.hpp"
#include "net/reason_phrase.hpp"

namespace ql::cloud {
namespace {

// What the exchange brought back: the status, and the body when the status
// was a success (an unsuccessful reply's body is never read).
struct RawReply {
  std::uint16_t status = 0;
  // Set exactly when `status` is 200 to 299; run_graphql_data relies on this when it dereferences
  // the body.
  std::optional<std::string> body;
};

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// Sends the request and reads a successful reply's body. It owns everything
// it touches, so a caller that stops waiting at its limit can leave it to
// be cancelled. `head` is set once the reply's head has arrived.
Task<Result<RawReply>> exchange(net::HttpClient client, net::HttpRequest request,
                                std::shared_ptr<std::atomic<bool>> head) {
  auto response = co_await client.send(std::move(request));
  if (!response) co_return fail(fmt::format("Request failed: {}", response.error().message));
  // Set before the body read starts, so that running out of time during that read is reported as a
  // missing body and not as no answer.
  head->store(true);
  const auto status = response->status();
  if (!is_success(status)) co_return RawReply{status, std::nullopt};
  auto body = co_await response->text();
  if (!body) co_return fail(fmt::format("Failed to read response: {}", body.error().message));
  co_return RawReply{status, std::move(*body)};
}

// The exchange, given up (and cancelled) once `limit` has passed on `clock`.
Task<Result<RawReply>> exchange_within(Clock& clock, Duration limit, net::HttpClient client, net::HttpRequest request) {
  // Jointly owned, because the spawned task may still be winding down after this coroutine has
  // returned.
  auto head = std::make_shared<std::atomic<bool>>(false);
  auto handle = spawn<Result<RawReply>>(co_await boost::asio::this_coro::executor,
                                        exchange(std::move(client), std::move(request), head));
  auto outcome = co_await join_with_timeout(clock, std::move(handle), limit, Duration::zero());
  // The value may itself be an error from exchange, which is passed on unchanged. Completion
  // without a value means the task was cancelled, and any other status is treated as the limit
  // having passed.
  if (outcome.status == JoinStatus::Completed && outcome.value) co_return std::move(*outcome.value);
  if (outcome.status == JoinStatus::Completed) co_return fail("Request failed: the request was cancelled");
  // The flag only chooses the wording; the request is given up either way.
  if (head->load())
    co_return fail(
        fmt::format("Failed to read response: the body did not arrive within {}", format_log_duration(limit)));
  co_return fail(fmt::format("Request failed: no answer within {}", format_log_duration(limit)));
}

}  // namespace

GraphQlCredentials credentials_of(const WorkspaceRequestContext& context) {
  return GraphQlCredentials{context.environment, context.access_token, context.organization_key};
}

std::string graphql_request_body(const GraphQlOperation& operation) {
  std::string out;
  json::Writer writer(out);
  // Even a single operation is wrapped in an array, and the reply is expected in the same shape.
  // Operation "Op" with query "q" and no variables gives
  // [{"operationName":"Op","query":"q","variables":{}}].
  writer.begin_array();
  writer.begin_object();
  writer.key("operationName");
  writer.string(operation.operation_name);
  writer.key("query");
  writer.string(operation.query);
  writer.key("variables");
  writer.value(operation.variables);
  writer.end_object();
  writer.end_array();
  return out;
}

// Does not depend on the record type, so the decode_graphql_data template can share one log line
// and one error text among all of them.
Error graphql_decode_failure(const Error& decoder_error) {
  QL_ERROR("[GraphQL]", "Failed to deserialize response: {}", decoder_error.message);
  return Error(fmt::format("Failed to deserialize response: {}", decoder_error.message));
}

Task<Result<nlohmann::json>> run_graphql_data(Clock& clock, net::HttpClient client, GraphQlOperation operation,
                                              GraphQlCredentials credentials, Duration limit) {
  const auto environment = credentials.environment;
  const std::string url = hasura_graphql_url(environment);
  QL_INFO("[GraphQL]", "Using endpoint: {} (hasura: {})", url, true);

  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.add("Authorization", "Bearer " + credentials.access_token);
  request.headers.add("Content-Type", "application/json");
  request.headers.add("x-hasura-role", "user");
  if (credentials.organization_key) request.headers.add("x-quillory-organization-key", *credentials.organization_key);
  request.body = graphql_request_body(operation);
  // The clock's limit decides; the transfer's own only backs it up.
  request.total_timeout = std::chrono::duration_cast<net::Millis>(limit) + std::chrono::seconds(5);

  // With the default limit of 30 s the transfer's own limit is 35 s, so the wait here normally
  // ends first and supplies the error text.
  auto reply = co_await exchange_within(clock, limit, std::move(client), std::move(request));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // Must come before the body is used, since a reply outside 200-299 carries none.
  if (!is_success(reply->status)) {
    const auto status = net::status_text(reply->status);
    QL_ERROR("[GraphQL]", "Request failed with status {}", status);
    co_return fail(fmt::format("GraphQL request failed with status {}", status));
  }
  const std::string& body = *reply->body;
  QL_DEBUG("[GraphQL]", "Response received ({} bytes)", body.size());
  auto parsed = json::parse(body);
  if (!parsed) co_return fail(fmt::format("Failed to parse JSON: {}", parsed.error().message));

  // One operation was sent, so only the first element is looked at. [] fails, [{"data":{"a":1}}]
  // gives {"a":1}, and an element with both "data" and "errors" fails because errors are checked
  // first.
  if (parsed->is_array()) {
    if (parsed->empty()) co_return fail("Empty response from server");
    auto& first = (*parsed)[0];
    if (first.is_object()) {
      // The key's presence alone decides: even a null or an empty list under "errors" makes the
      // request fail.
      if (auto errors = first.find("errors"); errors != first.end()) {
        QL_ERROR("[GraphQL]", "Hasura returned GraphQL errors");
        co_return fail(graphql_error_message(json::write_value(*errors), environment));
      }
      if (auto data = first.find("data"); data != first.end()) co_return std::move(*data);
    }
    // Reached when the first element is not an object or has neither key. The null is a success
    // here; whether it is acceptable is left to the decoding into the record type.
    co_return nlohmann::json();
  }
  // A bare object is never accepted as data. Looking for "errors" in it only lets the server's own
  // explanation replace the general message below.
  if (parsed->is_object()) {
    if (auto errors = parsed->find("errors"); errors != parsed->end()) {
      QL_ERROR("[GraphQL]", "Hasura returned an error response");
      co_return fail(graphql_error_message(json::write_value(*errors), environment));
    }
  }
  co_return fail("Expected array response");
}

// The clock is held as a plain pointer, so it must outlive this object, its copies and their
// running requests.
GraphQlClient::GraphQlClient(Clock& clock, std::shared_ptr<CloudHttpClients> http, std::shared_ptr<RecentReads> recent)
    : clock_(&clock), http_(std::move(http)), recent_(std::move(recent)) {}

namespace {
// Only the start of the document counts, after white space: "\n mutation X {" is a mutation,
// "query X {" is not. A mutation must therefore come first in its document to be recognised.
bool is_mutation(std::string_view document) {
  return text::trim_white_space(document).starts_with("mutation");
}
}  // namespace

// The task uses members again after its await, so the GraphQlClient must stay alive until the task
// ends.
Task<Result<nlohmann::json>> GraphQlClient::data(GraphQlOperation operation, GraphQlCredentials credentials,
                                                 Duration limit) const {
  // A null `http_` is resolved at each call, so clients swapped in by ScopedCloudHttpClients serve
  // the next operation.
  auto client = (http_ ? http_ : cloud_http_clients())->shared(credentials.environment);
  // Forgotten before (a read on its way is not kept) and after (a read sent
  // meanwhile may still have seen the rows as they were).
  const bool changes = recent_ && is_mutation(operation.query);
  // `changes` is worked out before `operation` is moved away, and is false without a `recent_`, so
  // neither call goes through a null pointer.
  if (changes) recent_->forget_all();
  auto data = co_await run_graphql_data(*clock_, std::move(client), std::move(operation), std::move(credentials), limit);
  // Runs after a failure too: a mutation whose reply was lost or late may still have been carried
  // out.
  if (changes) recent_->forget_all();
  co_return data;
}

}  // namespace ql::cloud
