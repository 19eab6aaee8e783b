// Posts dictated text to the recorder transform endpoint and hands back the cleaned text, with a
// separate warm-up that can run beforehand. A transform resolves token, workspace and environment
// first, writes its JSON body once, then posts it through send_transform. A 401 on the first
// answer leads to one refresh and one resend of the same body, and from there on only the last
// answer counts. The functions keep nothing between calls: clock, client, runtime and event sink
// all come from CloudServices.
#define QL_LOG_TARGET "quillory_recorder_lib::cloud::quillory"
#include "cloud/text_transform.hpp"

#include "cloud/cloud_services.hpp"
#include "cloud/credits.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/speech_records.hpp"
#include "core/logger.hpp"

namespace ql::cloud {

namespace {

// The web front end's own origin, as the window shell serves it.
constexpr std::string_view kFrontEndOrigin = "app://localhost";

// Truncates to whole milliseconds, so 1.9 ms is logged as 1. The callers pass the start of
// transform_text, so the logged figures are running totals and the cost of one step is the
// difference between two lines.
std::int64_t transform_elapsed_ms(const Clock& clock, Instant started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count();
}

// Succeeds for any HTTP status, 401 and 500 included, so the caller has to check the status
// itself; only a send without an answer becomes an error. The token is a parameter of its own
// because on a retry the context still holds the rejected one. The reference parameters must stay
// alive until the task ends, which holds while the caller awaits it directly.
Task<CloudResult<net::HttpResponse>> send_transform(const CloudServices& cloud, const CloudAuthContext& context,
                                                    const std::string& url, const std::string& token,
                                                    const std::string& body) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = net::Headers{{"Authorization", "Bearer " + token},
                                 {"x-quillory-organization-key", context.workspace_id},
                                 {"Content-Type", "application/json"},
                                 {"Accept", "application/json"}};
  // Copied rather than moved, since the caller may need the same body for a second send.
  request.body = body;
  auto sent = co_await cloud.cloud_client(context.environment).send(std::move(request));
  if (!sent) {
    QL_WARN("[QLTransform]", "the transform request got no answer: {}", sent.error().message);
    co_return cloud_fail(CloudError::no_answer(sent.error()));
  }
  co_return std::move(*sent);
}

}  // namespace

Task<CloudResult<std::string>> transform_text(const CloudServices& cloud, std::string text,
                                              std::optional<std::string> instructions, bool use_staging,
                                              std::optional<std::string> workspace_override) {
  const Clock& clock = cloud.clock();
  const Instant started = clock.now();
  auto context = co_await resolve_cloud_auth_context(cloud, use_staging, std::move(workspace_override));
  if (!context) co_return cloud_fail(std::move(context.error()));
  QL_INFO("[QLTransform]", "auth resolved in {}ms", transform_elapsed_ms(clock, started));

  const std::string url = api_base_url(context->environment) + std::string(kRecorderTransformPath);
  // The text and instructions are moved away here, so a retry cannot build the body again and has
  // to reuse this string.
  const std::string body = json::write(QuilloryTransformRequest{std::move(text), std::move(instructions)});
  std::string_view label = "cached";
  auto answer = co_await send_transform(cloud, *context, url, context->access_token, body);
  if (!answer) co_return cloud_fail(std::move(answer.error()));
  // Tested once, not in a loop: a 401 on the second answer falls through to the status mapping
  // below and ends the call.
  if (answer->status() == 401) {
    auto refreshed = co_await refresh_rejected_access_token(cloud, context->access_token);
    if (!refreshed) {
      QL_WARN("[QLTransform]", "token refresh after 401 failed: {}", refreshed.error().message);
      co_return cloud_fail(CloudError::not_authenticated());
    }
    QL_INFO("[QLTransform]", "token rejected; refreshed and retrying after {}ms", transform_elapsed_ms(clock, started));
    label = "refreshed";
    // Overwrites the first answer, so the body of the 401 is never read and the status taken below
    // is the retry's.
    answer = co_await send_transform(cloud, *context, url, *refreshed, body);
    if (!answer) co_return cloud_fail(std::move(answer.error()));
  }
  const auto status = answer->status();
  QL_INFO("[QLTransform]", "token={}", label);
  QL_INFO("[QLTransform]", "response status={} after {}ms", status, transform_elapsed_ms(clock, started));
  // Read before the status is judged, because the error mapping wants the body too. A failed read
  // is not yet an error: with a 500 the status still decides and the body counts as empty, while
  // with a 200 it becomes a parse error further down.
  auto text_body = co_await answer->text();
  if (status < 200 || status > 299) {
    auto error = cloud_error_from_status(status, text_body ? *text_body : "");
    // The kind has to be looked at before the error is moved into the result on the next line.
    if (error.kind() == CloudError::Kind::InsufficientCredits) emit_credits_exhausted(cloud.events, "chat");
    co_return cloud_fail(std::move(error));
  }
  if (!text_body) co_return cloud_fail(CloudError::parse(text_body.error().message));
  auto read = read_speech_record<QuilloryTransformResponse>(*text_body);
  if (!read) co_return cloud_fail(std::move(read.error()));
  QL_INFO("[QLTransform]", "response parsed after {}ms", transform_elapsed_ms(clock, started));
  co_return std::move(read->cleaned_text);
}

// Takes the context by value, so the coroutine owns its copy and may outlive the caller's; the
// services are only referenced and must outlive the task.
Task<void> preflight_transform(const CloudServices& cloud, CloudAuthContext context) {
  net::HttpRequest request;
  request.method = "OPTIONS";
  request.url = api_base_url(context.environment) + std::string(kRecorderTransformPath);
  // The requested names are the headers send_transform sets, apart from Accept, which cross-origin
  // rules allow without asking. A header added there belongs in this list too.
  request.headers = net::Headers{{"Origin", std::string(kFrontEndOrigin)},
                                 {"Access-Control-Request-Method", "POST"},
                                 {"Access-Control-Request-Headers", "authorization,content-type,x-quillory-organization-key"}};
  request.total_timeout = std::chrono::duration_cast<net::Millis>(kTransformPreflightLimit);
  auto sent = co_await cloud.cloud_client(context.environment).send(std::move(request));
  if (!sent) co_return;
  Clock& clock = cloud.clock();
  // Reading runs as a task of its own so that the wait for it can have a deadline. The response
  // moves into the closure, because the read needs it after this function has let go of it.
  auto reading = spawn(
      cloud.runtime.executor(), [response = std::move(*sent)]() mutable -> Task<net::NetResult<std::string>> {
        co_return co_await response.text();
      });
  // The second counts from here, not from the start of the preflight, so the 2 s send limit and
  // this one add up to about 3 s at worst.
  auto joined = co_await reading.join_until(clock, clock.now() + kTransformPreflightReadLimit);
  if (joined.status == JoinStatus::TimedOut) reading.cancel();
}

}  // namespace ql::cloud
