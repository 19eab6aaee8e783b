/*
 * Sends one authorised REST request and waits for its whole reply within a limit. The overloads
 * that take a method and path only build the request; they all end in the one that takes a
 * finished net::HttpRequest, which authorises it, spawns the exchange and races it against the
 * clock. An HTTP error status is a normal reply here, so callers must check the status themselves.
 */
#include "workspace/workspace_rest.hpp"

#include <fmt/format.h>

#include "net/http_client.hpp"

namespace ql::workspace {
namespace workspace_rest_detail {

// Owns everything it touches, so a caller that gives up at its limit can
// leave it to be cancelled.
Task<Result<WorkspaceRestReply>> exchange(net::HttpClient client, net::HttpRequest request) {
  auto response = co_await client.send(std::move(request));
  if (!response) co_return fail(response.error().message);
  // The empty body is a placeholder that both branches below replace. An unreadable body does not
  // fail the exchange, so the caller still learns the status.
  WorkspaceRestReply reply{response->status(), std::string()};
  auto body = co_await response->text();
  if (body) reply.body = std::move(*body);
  else reply.body = fail(body.error().message);
  co_return reply;
}

}  // namespace workspace_rest_detail

Task<Result<WorkspaceRestReply>> get_workspace_rest(const cloud::CloudServices& cloud,
                                                    const cloud::WorkspaceRequestContext& context, std::string path,
                                                    net::FormPairs query, Duration limit) {
  co_return co_await send_workspace_rest(cloud, context, "GET", std::move(path), std::move(query), std::nullopt,
                                         limit);
}

// Sets the content type only along with a body; an absent `json_body` sends neither.
Task<Result<WorkspaceRestReply>> send_workspace_rest(const cloud::CloudServices& cloud,
                                                     const cloud::WorkspaceRequestContext& context, std::string method,
                                                     std::string path, net::FormPairs query,
                                                     std::optional<std::string> json_body, Duration limit) {
  net::HttpRequest request;
  request.method = std::move(method);
  if (json_body) {
    request.headers.add("Content-Type", "application/json");
    request.body = std::move(*json_body);
  }
  request.url = net::with_form_query(cloud::workspace_rest_url(context, path), query);
  co_return co_await send_workspace_rest(cloud, context, std::move(request), limit);
}

// `cloud` and `context` are references held across suspensions, so the caller must keep both alive
// until the task is done; awaiting it at once, as the overloads here do, is enough.
Task<Result<WorkspaceRestReply>> send_workspace_rest(const cloud::CloudServices& cloud,
                                                     const cloud::WorkspaceRequestContext& context,
                                                     net::HttpRequest request, Duration limit) {
  cloud::authorize_workspace_request(request, context);
  // The clock's limit decides; the transfer's own only backs it up.
  request.total_timeout = std::chrono::duration_cast<net::Millis>(limit) + std::chrono::seconds(5);
  // A change forgets the reads kept for a second reader, before it goes
  // and once it has gone (see cloud/recent_reads.hpp).
  const bool changes = request.method != "GET" && request.method != "HEAD";
  if (changes) cloud.recent_reads->forget_all();
  auto handle = spawn<Result<WorkspaceRestReply>>(
      co_await boost::asio::this_coro::executor,
      workspace_rest_detail::exchange(cloud.cloud_client(context.environment), std::move(request)));
  // With the usual limit of 30 s the transfer's own timeout is 35 s, so this wait ends first and
  // its message is the one reported.
  auto outcome = co_await join_with_timeout(cloud.clock(), std::move(handle), limit, Duration::zero());
  // Drops what a read may have stored while the change was under way. It runs before the outcome
  // is looked at, because a change that got no answer in time may still have been carried out.
  if (changes) cloud.recent_reads->forget_all();
  if (outcome.status == JoinStatus::Completed && outcome.value) co_return std::move(*outcome.value);
  // Completed without a value means that the exchange was cancelled before it could return.
  if (outcome.status == JoinStatus::Completed) co_return fail("the request was cancelled");
  co_return fail(fmt::format("no answer within {}", format_log_duration(limit)));
}

// For addresses without a query; otherwise built like the overload that takes form pairs.
Task<Result<WorkspaceRestReply>> send_workspace_rest(const cloud::CloudServices& cloud,
                                                     const cloud::WorkspaceRequestContext& context,
                                                     std::string method, std::string path,
                                                     std::optional<std::string> json_body, Duration limit) {
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = cloud::workspace_rest_url(context, path);
  if (json_body) {
    request.headers.add("Content-Type", "application/json");
    request.body = std::move(*json_body);
  }
  co_return co_await send_workspace_rest(cloud, context, std::move(request), limit);
}

}  // namespace ql::workspace
