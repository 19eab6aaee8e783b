/*
 * Asks the cloud one question and relays the streamed answer while a second coroutine watches the
 * time. ask_workspace checks the request, resolves the workspace, builds the body and spawns
 * read_chat, which owns the transfer and hands each decoded event to emit_text. The two sides
 * share a ChatProgress: the reader stamps it, the watcher derives its next deadline from it.
 * Transport, decoding and limit failures end the call as errors, while an error carried inside the
 * stream comes back as an ordinary reply with success false.
 */
#include "workspace/workspace_chat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <variant>

#include "auth/workspace_context.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/text.hpp"
#include "net/http_client.hpp"
#include "workspace/chat_stream.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {
namespace workspace_chat_detail {

// When the stream last showed a sign of life, on the services' clock.
class ChatProgress {
 public:
  // Starting at the request's own start makes the wait for the response head count against the
  // idle limit too.
  explicit ChatProgress(Instant start) : last_(start) {}
  void touch(Instant now) {
    std::lock_guard lock(mutex_);
    last_ = now;
  }
  Instant last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  Instant last_;
};

// Everything the reader needs, owned by it: a caller that gives up on the
// stream cancels it and leaves it to end.
struct ChatExchange {
  net::HttpClient client;
  net::HttpRequest request;
  // Borrowed, like the clock below: both must live until the reader has ended, which can be after
  // ask_workspace has returned.
  EventBus* events;
  Clock* clock;
  std::string event_name;
  std::shared_ptr<ChatProgress> progress;
};

// Applies the events in order and sends on those with text. On a failure the events before it stay
// applied and sent, and the rest of the batch is dropped.
Result<void> emit_text(ChatExchange& exchange, CloudChatAnswer& answer, std::vector<CloudChatStreamEvent> events) {
  for (auto& event : events) {
    // Checked before the event is applied or sent, so the stored text never passes the limit. With
    // 10 bytes left, a piece of 10 still fits and one of 11 ends the chat.
    if (answer.text.size() + event.text.size() > kMaxChatAnswerText)
      return fail(std::string(cloud::kOversizedChatAnswer));
    apply_chat_stream_event(answer, event);
    // An event without text has still been applied above, since the answer's chat id, finish
    // reason and error reach it only that way.
    if (event.text.empty()) continue;
    auto sent = exchange.events->emit(exchange.event_name, EventBus::Payload(event.text));
    if (!sent) return fail(fmt::format("Could not stream the Quillory chat response: {}", sent.error().message));
  }
  return {};
}

// Takes the exchange by value so that the coroutine's frame keeps it alive across every
// suspension, whatever its caller does.
Task<Result<CloudChatAnswer>> read_chat(ChatExchange exchange) {
  auto response = co_await exchange.client.send(std::move(exchange.request));
  if (!response) co_return fail(fmt::format("Could not start Quillory chat: {}", response.error().message));
  // Stamped before the status check, so that describing a refusal gets a fresh idle period as
  // well.
  exchange.progress->touch(exchange.clock->now());
  if (!is_success_status(response->status()))
    co_return fail(co_await auth::describe_rest_failure(*response, "Quillory chat"));
  ChatStreamBuffer buffer;
  CloudChatAnswer answer;
  for (;;) {
    auto piece = co_await response->chunk();
    if (!piece) co_return fail(fmt::format("Could not read Quillory chat response: {}", piece.error().message));
    // Any successful read counts as life, even an empty piece or bytes that complete no event;
    // only then are the end of the body (no value) and the empty piece told apart.
    exchange.progress->touch(exchange.clock->now());
    if (!*piece) break;
    if ((*piece)->empty()) continue;
    auto events = push_chat_stream_bytes(buffer, **piece);
    if (!events) co_return std::unexpected(std::move(events.error()));
    if (auto sent = emit_text(exchange, answer, std::move(*events)); !sent)
      co_return std::unexpected(std::move(sent.error()));
  }
  // The end of the body can release events still held in the buffer; they pass through the same
  // size check and go out like the others.
  auto last = finish_chat_stream(buffer);
  if (!last) co_return std::unexpected(std::move(last.error()));
  if (auto sent = emit_text(exchange, answer, std::move(*last)); !sent)
    co_return std::unexpected(std::move(sent.error()));
  co_return answer;
}

}  // namespace workspace_chat_detail

// Fails only when the scope yields no request context. The optional keys are left out when absent,
// not written as null.
Result<nlohmann::json> build_chat_plan_body(const AskCloudRecordingsRequest& request) {
  nlohmann::json body = nlohmann::json::object();
  body["query"] = std::string(text::trim_white_space(request.query));
  body["dataScope"] = QL_TRY(build_chat_request_context(request.scope));
  body["progressiveActions"] = false;
  if (auto source = chat_source_reference(request.scope)) body["chatContext"] = std::move(*source);
  if (request.chatGeneratedId) body["chatGeneratedId"] = *request.chatGeneratedId;
  // Every route other than Deep is sent as "quick".
  body["routeHint"] = request.routeHint == CloudChatRoute::Deep ? "deep" : "quick";
  return body;
}

// A missing question or an unusable request id fails before the workspace is resolved. Being
// signed out is no failure: the reply says so, with the caller's own chat id handed back.
Task<Result<AskCloudRecordingsResponse>> ask_workspace(cloud::CloudServices cloud, AskCloudRecordingsRequest request) {
  using namespace workspace_chat_detail;
  if (text::is_blank(request.query)) co_return fail("A question is required");
  auto event_name = chat_request_token(request.requestId);
  if (!event_name) co_return std::unexpected(std::move(event_name.error()));
  AskCloudRecordingsResponse reply;
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.chatGeneratedId = request.chatGeneratedId;
    reply.error = "Sign in to Quillory to ask across recordings";
    co_return reply;
  }
  // Relies on the two branches above having returned for the other outcomes; std::get throws on
  // the wrong alternative.
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  auto body = build_chat_plan_body(request);
  if (!body) co_return std::unexpected(std::move(body.error()));

  net::HttpRequest post;
  post.method = "POST";
  post.url = cloud::workspace_rest_url(context, "chat/plan");
  cloud::authorize_workspace_request(post, context);
  post.headers.add("Accept", "text/event-stream");
  post.headers.add("Content-Type", "application/json");
  post.body = body->dump();
  // The clock's limits decide; the transfer's own only backs them up.
  post.total_timeout = std::chrono::duration_cast<net::Millis>(kChatTotalLimit) + std::chrono::seconds(5);

  // The start, the reader's stamps and the deadlines must come from one clock, as they are
  // compared with each other.
  Clock& clock = cloud.clock();
  const Instant started = clock.now();
  auto progress = std::make_shared<ChatProgress>(started);
  auto handle =
      spawn<Result<CloudChatAnswer>>(co_await boost::asio::this_coro::executor,
                                     read_chat(ChatExchange{cloud.cloud_client(context.environment), std::move(post),
                                                            &cloud.events, &clock, std::move(*event_name), progress}));
  Result<CloudChatAnswer> answer = fail("Quillory chat ended without an answer");
  for (;;) {
    const Instant seen = progress->last();
    // Whichever limit falls first. With the last sign of life 30 s after the start the deadline is
    // 120 s; with it at 580 s the total limit wins at 600 s, not 670 s.
    const Instant deadline = std::min(seen + kChatIdleLimit, started + kChatTotalLimit);
    auto outcome = co_await handle.join_until(clock, deadline);
    if (outcome.status == JoinStatus::Completed && outcome.value) {
      answer = std::move(*outcome.value);
      break;
    }
    if (outcome.status != JoinStatus::TimedOut) co_return fail("Quillory chat was cancelled");
    // Tested before the idle limit, so a stream that is still sending is stopped at ten minutes
    // too.
    if (clock.now() >= started + kChatTotalLimit) {
      handle.cancel();
      co_return fail(fmt::format("Quillory chat took longer than {}", format_log_duration(kChatTotalLimit)));
    }
    // An unchanged stamp means a full idle period has passed. If a piece came meanwhile, the loop
    // waits again: seen at 30 s, new piece at 100 s, woken at 120 s, next deadline 190 s.
    if (progress->last() == seen) {
      handle.cancel();
      co_return fail(fmt::format("Quillory chat stopped answering for {}", format_log_duration(kChatIdleLimit)));
    }
  }
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  // An error reported in the stream keeps the text received so far, next to success false.
  reply.success = !answer->error;
  // The stream's id wins; without one the caller's id is kept, so the conversation can go on.
  reply.chatGeneratedId = answer->chatGeneratedId ? answer->chatGeneratedId : request.chatGeneratedId;
  reply.text = std::move(answer->text);
  reply.checkIn = std::move(answer->checkIn);
  reply.finishReason = std::move(answer->finishReason);
  reply.error = std::move(answer->error);
  co_return reply;
}

}  // namespace ql::workspace
