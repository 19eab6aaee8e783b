// Runs the chat calls of OpenAI and Groq, one-shot and streamed, over one shared path.
// compat_chat_completion and stream_router_leg both begin with set_up_chat_call, build the
// messages and the request from what it returns, and hand them to compat_chat_once or
// compat_chat_stream, which both send through post_compat_chat. The dialect picks the URL, the
// form of the body and how strictly a one-shot reply is read. compat_router_stream wraps the
// streaming leg: it turns a CloudError into plain text and emits the completion event only after a
// success.
#define QL_LOG_TARGET "quillory_recorder_lib::providers::openai"
#include "providers/compat_chat.hpp"

#include <fmt/format.h>

#include "cloud/http_clients.hpp"
#include "core/logger.hpp"
#include "json/outside.hpp"
#include "providers/chat_events.hpp"
#include "providers/llama3_text.hpp"
#include "providers/provider_endpoints.hpp"

namespace ql::providers {
namespace {

// The spelling for text shown to the user, as against the lower-case one of cloud_provider_name.
// The empty text is reached only by a value outside the enum.
std::string_view provider_display_name(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::Deepgram:
      return "Deepgram";
    case CloudProvider::OpenAi:
      return "OpenAI";
    case CloudProvider::Anthropic:
      return "Anthropic";
    case CloudProvider::Groq:
      return "Groq";
  }
  return "";
}

// Takes the key and the request by reference, so both must live until the task ends; the callers
// here hold them as by-value parameters in their own coroutine frames and await at once.
Task<cloud::CloudResult<net::HttpResponse>> post_compat_chat(net::HttpClient client, ChatDialect dialect,
                                                             std::string_view api_key,
                                                             const ChatCompletionRequest& request,
                                                             RefusalObserver on_refused = {}) {
  co_return co_await send_provider_request(
      std::move(client),
      provider_json_post(compat_chat_url(dialect), bearer_authorization(api_key), write_chat_request(request, dialect)),
      std::move(on_refused));
}

// OpenAI's one-shot reply, read leniently: anything but a string content is
// no text.
cloud::CloudResult<std::string> openai_reply_text(std::string_view body) {
  auto value = json::parse_outside(body);
  if (!value)
    return cloud::cloud_fail(cloud::CloudError::network("error decoding response body: the body is not JSON"));
  // From here on a missing or mistyped part is an empty answer and not a failure: {"choices":[]}
  // and {"error":{}} both give the empty text, which a caller cannot tell from a reply that is
  // really empty.
  const auto* choices = value->is_object() && value->contains("choices") ? &(*value)["choices"] : nullptr;
  if (!choices || !choices->is_array() || choices->empty()) return std::string();
  const auto& first = (*choices)[0];
  if (!first.is_object() || !first.contains("message") || !first["message"].is_object()) return std::string();
  const auto& message = first["message"];
  if (!message.contains("content") || !message["content"].is_string()) return std::string();
  return message["content"].get<std::string>();
}

// Steps of a streaming leg that can fail with a CloudError: the key read
// again for the request, the model, the request and the reading.
Task<cloud::CloudResult<CompatStreamReply>> stream_router_leg(const ProviderServices& providers, CloudProvider provider,
                                                              std::string message, ChatConfig config,
                                                              std::string token_event) {
  const bool openai = provider == CloudProvider::OpenAi;
  auto setup = co_await set_up_chat_call(providers, provider, std::move(config));
  if (!setup) co_return cloud::cloud_fail(std::move(setup).error());
  // Logged before the model is moved out of setup for the request below.
  if (openai) QL_INFO("[OpenAI]", "Starting streaming chat with model: {}", setup->model);
  const auto dialect = chat_dialect_of(provider);
  auto request = compat_chat_request(
      dialect, std::move(setup->model),
      build_chat_messages(message, std::nullopt, std::nullopt, setup->config, kConciseChatSystemPrompt), true,
      setup->config);
  // Stays empty for Groq, so this leg logs a refusal's status and body for OpenAI only.
  RefusalObserver log_refusal;
  if (openai)
    log_refusal = [](std::string_view status, std::string_view body) {
      QL_ERROR("[OpenAI]", "API error {}: {}", status, body);
    };
  // The piece callback refers to token_event in this coroutine's frame and to the caller's
  // providers; awaiting here, and not handing the task on, keeps the frame alive while pieces
  // arrive.
  co_return co_await compat_chat_stream(providers.http_client(), dialect, std::move(setup->api_key), std::move(request),
                                        std::move(log_refusal), [&providers, &token_event](const std::string& piece) {
                                          emit_router_token(providers.events, token_event, piece);
                                        });
}

}  // namespace

ChatDialect chat_dialect_of(CloudProvider provider) {
  // Deepgram and Anthropic would come out as OpenAi too, so a caller must pass only OpenAI or
  // Groq.
  return provider == CloudProvider::Groq ? ChatDialect::Groq : ChatDialect::OpenAi;
}

std::string compat_chat_url(ChatDialect dialect) {
  // Groq's base already contains its "/v1", so only OpenAI's path adds one.
  return dialect == ChatDialect::Groq ? fmt::format("{}/chat/completions", kGroqApiBase)
                                      : fmt::format("{}/v1/chat/completions", kOpenAiApiBase);
}

std::string missing_key_message(CloudProvider provider) {
  return fmt::format("No {} API key configured. Add your key in Settings \u2192 AI & Models.",
                     provider_display_name(provider));
}

Task<cloud::CloudResult<std::string>> compat_chat_once(net::HttpClient client, ChatDialect dialect, std::string api_key,
                                                       ChatCompletionRequest request) {
  auto reply = co_await post_compat_chat(std::move(client), dialect, api_key, request);
  if (!reply) co_return cloud::cloud_fail(std::move(reply).error());
  auto body = co_await reply->text();
  // The dialect also decides the kind of error: a body that breaks off while being read is a
  // NetworkError for OpenAI and a ParseError for Groq.
  if (dialect == ChatDialect::OpenAi) {
    if (!body) co_return cloud::cloud_fail(cloud::CloudError::network(body.error().message));
    co_return openai_reply_text(*body);
  }
  if (!body) co_return cloud::cloud_fail(cloud::CloudError::parse(body.error().message));
  // The typed read is stricter than openai_reply_text: {"choices":[{"message":{"content":null}}]}
  // is a ParseError here and the empty text there.
  auto read = json::read<ChatCompletionResponse>(*body);
  if (!read)
    co_return cloud::cloud_fail(cloud::CloudError::parse("error decoding response body: " + read.error().message));
  if (read->choices.empty()) co_return std::string();
  co_return std::move(read->choices.front().message.content);
}

Task<cloud::CloudResult<CompatStreamReply>> compat_chat_stream(net::HttpClient client, ChatDialect dialect,
                                                               std::string api_key, ChatCompletionRequest request,
                                                               RefusalObserver on_refused,
                                                               std::function<void(const std::string&)> on_piece) {
  auto reply = co_await post_compat_chat(std::move(client), dialect, api_key, request, std::move(on_refused));
  if (!reply) co_return cloud::cloud_fail(std::move(reply).error());
  CompatStreamReply out;
  auto read = co_await read_chat_stream(*reply, dialect, [&](StreamChunk chunk) {
    // Skips the chunk's usage as well, so a total that arrives without a choice is not recorded.
    if (chunk.choices.empty()) return;
    auto& first = chunk.choices.front();
    if (first.delta.content) {
      // Appended before the callback runs, so the text always covers the pieces handed over: "Hel"
      // then "lo" makes two calls and leaves "Hello".
      out.text += *first.delta.content;
      if (on_piece) on_piece(*first.delta.content);
    }
    // Assigned for each chunk whose first choice has a finish_reason, so the last one decides; if
    // it has no usage, an earlier count is cleared.
    if (first.finish_reason) out.total_tokens = chunk.usage ? chunk.usage->total_tokens : std::nullopt;
  });
  // The text gathered so far is dropped with the failure, although on_piece has already seen its
  // pieces.
  if (!read) co_return cloud::cloud_fail(cloud::CloudError::network(read.error().message));
  co_return out;
}

Task<cloud::CloudResult<std::string>> compat_chat_completion(const ProviderServices& providers, CloudProvider provider,
                                                             std::string message, std::optional<std::string> transcript,
                                                             std::optional<std::vector<ChatMessage>> history,
                                                             std::optional<ChatConfig> config,
                                                             std::string_view default_system_prompt) {
  auto setup = co_await set_up_chat_call(providers, provider, std::move(config));
  if (!setup) co_return cloud::cloud_fail(std::move(setup).error());
  // Built from setup->config and not from the optional argument, which was moved away above, so a
  // default configuration filled in during set-up takes effect here.
  auto messages = build_chat_messages(message, transcript, history, setup->config, default_system_prompt);
  const auto dialect = chat_dialect_of(provider);
  co_return co_await compat_chat_once(
      providers.http_client(), dialect, std::move(setup->api_key),
      compat_chat_request(dialect, std::move(setup->model), std::move(messages), false, setup->config));
}

Task<Result<std::string>> compat_router_stream(const ProviderServices& providers, CloudProvider provider,
                                               std::optional<std::string> model, std::string prompt,
                                               std::string token_event, std::uint32_t max_tokens) {
  const bool openai = provider == CloudProvider::OpenAi;
  // OpenAI's leg drops the caller's model at this point; Groq's passes it on. No configuration in
  // return is reported as a missing key.
  auto config = co_await router_leg_config(providers, provider, openai ? std::nullopt : std::move(model), max_tokens);
  if (!config) co_return fail(missing_key_message(provider));
  // The whole prompt becomes a single message, with no transcript or history. token_event is
  // copied, not moved, because the completion event below needs it again.
  auto streamed = co_await stream_router_leg(providers, provider, llama3_prompt_to_plain_text(prompt),
                                             std::move(*config), token_event);
  // Both failure returns come before the completion event, so a listener that has seen tokens may
  // get no closing event; the failure is in the result.
  if (!streamed) co_return fail(streamed.error().message());
  // Logs 0 when the stream gave no usage total, so 0 here can mean that the count is unknown.
  if (openai) QL_INFO("[OpenAI]", "Streaming chat completed, {} tokens used", streamed->total_tokens.value_or(0));
  // Given the same token_event as the pieces, so that a request id tagged onto it reaches the
  // closing event too.
  emit_router_complete(providers.events, token_event);
  co_return std::move(streamed->text);
}

}  // namespace ql::providers
