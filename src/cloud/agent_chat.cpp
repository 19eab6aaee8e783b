#define QL_LOG_TARGET "quillory_recorder_lib::cloud::quillory"
#include "cloud/agent_chat.hpp"

#include "cloud/cloud_services.hpp"
#include "cloud/credits.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/speech_records.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "core/text.hpp"

namespace ql::cloud {

namespace {

std::optional<std::string> string_at(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> data_line_text(std::string_view rest) {
  rest = text::trim_white_space(rest);
  if (rest.empty() || rest == "[DONE]") return std::nullopt;
  auto value = nlohmann::json::parse(rest, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  const auto type = string_at(value, "type");
  if (type == "message-delta" && value.contains("delta")) {
    const auto& delta = value["delta"];
    if (auto content = string_at(delta, "content")) return content;
    if (delta.is_string()) return delta.get<std::string>();
    return std::nullopt;
  }
  if (type == "text-delta") return string_at(value, "delta");
  for (const char* key : {"delta", "text", "content"})
    if (auto found = string_at(value, key)) return found;
  return std::nullopt;
}

CloudResult<std::string> oversized(std::size_t taken) {
  QL_WARN("[QLCHAT-DBG]", "answer past {} bytes after {} chars: stopped reading", kMaxChatAnswerText, taken);
  return cloud_fail(CloudError::api(std::string(kOversizedChatAnswer)));
}

std::int64_t chat_elapsed_ms(const Clock& clock, Instant started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count();
}

}  // namespace

std::optional<std::string> parse_chat_stream_line(std::string_view line) {
  if (line.size() < 2) return std::nullopt;
  if (line.size() >= 5 && line.starts_with("data:")) return data_line_text(line.substr(5));
  if (line.starts_with("0:")) {
    auto value = nlohmann::json::parse(text::trim_white_space(line.substr(2)), nullptr, false);
    if (value.is_discarded() || !value.is_string()) return std::nullopt;
    return value.get<std::string>();
  }
  return std::nullopt;
}

Task<CloudResult<std::string>> stream_agent_chat(const CloudServices& cloud, std::string message,
                                                 std::optional<std::string> transcript,
                                                 std::optional<std::string> recording_id, bool use_staging,
                                                 std::optional<std::string> piece_event,
                                                 std::optional<std::string> workspace_override) {
  const Clock& clock = cloud.clock();
  const Instant started = clock.now();
  auto credits = co_await request_recorder_credits(cloud, use_staging, workspace_override);
  if (!credits) co_return cloud_fail(std::move(credits.error()));
  QL_WARN("[QLCHAT-DBG]", "credits ok at {}ms", chat_elapsed_ms(clock, started));
  if (!credits->chat_usable()) {
    emit_credits_exhausted(cloud.events, "chat");
    co_return cloud_fail(CloudError::insufficient_credits());
  }
  auto context = co_await resolve_cloud_auth_context(cloud, use_staging, std::move(workspace_override));
  if (!context) co_return cloud_fail(std::move(context.error()));
  QL_WARN("[QLCHAT-DBG]", "auth resolved at {}ms", chat_elapsed_ms(clock, started));

  net::HttpRequest request;
  request.method = "POST";
  request.url = api_base_url(context->environment) + std::string(kRecorderChatPath);
  request.headers = net::Headers{{"Authorization", "Bearer " + context->access_token},
                                 {"x-quillory-organization-key", context->workspace_id},
                                 {"Content-Type", "application/json"},
                                 {"Accept", "text/event-stream"}};
  request.body = json::write(QuilloryChatRequest{std::move(message), std::move(transcript), std::move(recording_id)});
  auto response = co_await cloud.cloud_client(context->environment).send(std::move(request));
  if (!response) {
    QL_WARN("[QLCHAT-DBG]", "the chat request got no answer: {}", response.error().message);
    co_return cloud_fail(CloudError::no_answer(response.error()));
  }
  const auto status = response->status();
  QL_WARN("[QLCHAT-DBG]", "POST responded status={} at {}ms (server TTFB)", status, chat_elapsed_ms(clock, started));
  if (status < 200 || status > 299) {
    auto body = co_await response->text();
    auto error = cloud_error_from_status(status, body ? *body : "");
    if (error.kind() == CloudError::Kind::InsufficientCredits) emit_credits_exhausted(cloud.events, "chat");
    co_return cloud_fail(std::move(error));
  }

  // Lines are cut on the raw bytes: a line feed never occurs inside a
  // multi-byte character, so one split between two chunks is decoded whole
  // with the rest of its line.
  std::string pending;
  std::string answer;
  for (;;) {
    auto chunk = co_await response->chunk();
    if (!chunk) {
      QL_WARN("[QLCHAT-DBG]", "the chat answer broke off: {}", chunk.error().message);
      co_return cloud_fail(CloudError::no_answer(chunk.error()));
    }
    if (!*chunk) break;
    pending += **chunk;
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text::utf8_lossy(std::string_view(pending).substr(start, end - start));
      const auto trimmed = text::trim_white_space(line);
      if (trimmed.empty()) continue;
      auto piece = parse_chat_stream_line(trimmed);
      if (!piece || piece->empty()) continue;
      if (answer.size() + piece->size() > kMaxChatAnswerText) {
        response->abort();
        co_return oversized(answer.size());
      }
      answer += *piece;
      if (piece_event) (void)cloud.events.emit(*piece_event, EventBus::Payload(*piece));
    }
    pending.erase(0, start);
    // A line past the whole answer's limit is refused without waiting for its end.
    if (pending.size() > kMaxChatAnswerText) {
      response->abort();
      co_return oversized(answer.size());
    }
  }
  QL_WARN("[QLCHAT-DBG]", "stream complete at {}ms, {} chars", chat_elapsed_ms(clock, started), answer.size());
  co_return answer;
}

}  // namespace ql::cloud
