#define QL_LOG_TARGET "quillory_recorder_lib::providers::openai"
#include "providers/openai.hpp"

#include "core/logger.hpp"
#include "providers/chat_events.hpp"
#include "providers/compat_chat.hpp"

namespace ql::providers {

Task<cloud::CloudResult<std::string>> openai_chat_completion(const ProviderServices& providers, std::string message,
                                                             std::optional<std::string> transcript,
                                                             std::optional<std::vector<ChatMessage>> history,
                                                             std::optional<ChatConfig> config) {
  co_return co_await compat_chat_completion(providers, CloudProvider::OpenAi, std::move(message), std::move(transcript),
                                            std::move(history), std::move(config), kChatSystemPrompt);
}

Task<cloud::CloudResult<std::string>> openai_chat_once(const ProviderServices& providers, std::string message,
                                                       std::optional<std::string> transcript,
                                                       std::optional<std::vector<ChatMessage>> history,
                                                       std::optional<ChatConfig> config) {
  co_return co_await openai_chat_completion(providers, std::move(message), std::move(transcript), std::move(history),
                                            std::move(config));
}

Task<Result<std::string>> router_stream_openai(const ProviderServices& providers, std::string prompt,
                                               std::string token_event, std::uint32_t max_tokens) {
  co_return co_await compat_router_stream(providers, CloudProvider::OpenAi, std::nullopt, std::move(prompt),
                                          std::move(token_event), max_tokens);
}

Task<cloud::CloudResult<void>> openai_chat_stream(const ProviderServices& providers, std::string message,
                                                  std::optional<std::string> transcript,
                                                  std::optional<std::vector<ChatMessage>> history,
                                                  std::optional<std::string> recording_id,
                                                  std::optional<ChatConfig> config) {
  auto setup = co_await set_up_chat_call(providers, CloudProvider::OpenAi, std::move(config));
  if (!setup) co_return cloud::cloud_fail(std::move(setup).error());
  QL_INFO("[OpenAI]", "Starting chat with model: {}", setup->model);
  if (transcript && transcript->size() > kChatTranscriptLimitBytes)
    QL_WARN("[OpenAI]", "Truncating transcript from {} to {} chars", transcript->size(), kChatTranscriptLimitBytes);
  auto request = compat_chat_request(
      ChatDialect::OpenAi, std::move(setup->model),
      build_chat_messages(message, transcript, history, setup->config, kConciseChatSystemPrompt), true, setup->config);
  auto streamed = co_await compat_chat_stream(
      providers.http_client(), ChatDialect::OpenAi, std::move(setup->api_key), std::move(request),
      [](std::string_view status, std::string_view body) { QL_ERROR("[OpenAI]", "API error {}: {}", status, body); },
      [&providers](const std::string& piece) {
        emit_chat_event(providers.events, "openai-chunk",
                        EventBus::Payload::parse(json::write(OpenAiChunkEvent{piece, false, {}})));
      });
  if (!streamed) co_return cloud::cloud_fail(std::move(streamed).error());
  emit_chat_event(providers.events, "openai-chunk",
                  EventBus::Payload::parse(json::write(OpenAiChunkEvent{"", true, streamed->total_tokens})));
  emit_chat_event(providers.events, "openai-complete",
                  EventBus::Payload::parse(json::write(OpenAiCompleteEvent{
                      std::move(streamed->text), std::move(recording_id), streamed->total_tokens})));
  QL_INFO("[OpenAI]", "Chat completed, {} tokens used", streamed->total_tokens.value_or(0));
  co_return cloud::CloudResult<void>{};
}

}  // namespace ql::providers
