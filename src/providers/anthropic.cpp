// Sends chat requests to Anthropic's messages endpoint, whole or streamed, and gives the reply
// back as text, events or both. The public calls follow one path: set up the key, model and
// config, build the request, post it, then read the body in one go or line by line. Streamed
// reading is shared by the chat window's call and the router's leg, which differ in the callbacks
// they pass and the events they emit. Completion events go out only after a stream has been read
// without an error.
#define QL_LOG_TARGET "quillory_recorder_lib::providers::anthropic"
#include "providers/anthropic.hpp"

#include <fmt/format.h>

#include "cloud/http_clients.hpp"
#include "core/logger.hpp"
#include "json/outside.hpp"
#include "net/body_lines.hpp"
#include "providers/chat_events.hpp"
#include "providers/compat_chat.hpp"
#include "providers/llama3_text.hpp"
#include "providers/provider_endpoints.hpp"
#include "providers/provider_key_check.hpp"
#include "providers/provider_requests.hpp"

namespace ql::providers {
namespace {

struct AnthropicStreamReply {
  std::string text;
  // The counts stay unset when the stream reports no usage, which callers can tell from a reported
  // zero.
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
};

// The key and the request are taken by reference, so they must outlive this coroutine. Its callers
// await it at once and hold both in their own frames.
Task<cloud::CloudResult<net::HttpResponse>> post_anthropic(net::HttpClient client, std::string_view api_key,
                                                           const AnthropicMessagesRequest& request) {
  net::Headers headers;
  headers.add("x-api-key", std::string(api_key));
  headers.add("anthropic-version", std::string(kAnthropicApiVersion));
  co_return co_await send_provider_request(
      std::move(client),
      provider_json_post(fmt::format("{}{}", kAnthropicApiBase, kAnthropicMessagesPath), std::move(headers),
                         write_anthropic_request(request)),
      [](std::string_view status, std::string_view body) {
        // The callback only logs; the error the caller sees comes from send_provider_request's
        // result.
        QL_ERROR("[Anthropic]", "API error {}: {}", status, body);
      });
}

// Sends a streamed request and reads its events as they arrive: text
// pieces to `on_piece`, the latest token counts kept. An "error" event ends
// the reading: it is logged, handed to `on_stream_error` and returned as a
// ProviderError.
Task<cloud::CloudResult<AnthropicStreamReply>> stream_anthropic(
    net::HttpClient client, std::string api_key, AnthropicMessagesRequest request,
    std::function<void(const std::string&)> on_piece, std::function<void(const AnthropicErrorInfo&)> on_stream_error) {
  auto reply = co_await post_anthropic(std::move(client), api_key, request);
  if (!reply) co_return cloud::cloud_fail(std::move(reply).error());
  AnthropicStreamReply out;
  std::optional<AnthropicErrorInfo> failure;
  auto read = co_await net::read_body_lines_while(*reply, [&](std::string_view line) {
    auto event = anthropic_event_from_line(line);
    // Lines that carry no event this code reads are skipped, and returning true keeps the reading
    // going.
    if (!event) return true;
    if (auto* start = std::get_if<MessageStart>(&*event)) {
      if (start->message.usage) out.input_tokens = start->message.usage->input_tokens;
    } else if (auto* delta = std::get_if<ContentBlockDelta>(&*event)) {
      // A delta can come without text; it then adds nothing and on_piece is not called.
      if (delta->delta.text) {
        // The text is gathered as well as passed on, so the caller gets the whole reply at the
        // end: pieces "Hel" and "lo" make "Hello".
        out.text += *delta->delta.text;
        if (on_piece) on_piece(*delta->delta.text);
      }
    } else if (auto* message_delta = std::get_if<MessageDelta>(&*event)) {
      // Each count replaces the one before and is not added to it: reports of 5 and then 12 leave
      // 12.
      if (message_delta->usage) out.output_tokens = message_delta->usage->output_tokens;
    } else if (auto* error = std::get_if<StreamError>(&*event)) {
      QL_ERROR("[Anthropic]", "Stream error: {} - {}", error->error.type, error->error.message);
      // The callback must run before the next line moves the error's strings into failure.
      if (on_stream_error) on_stream_error(error->error);
      failure = std::move(error->error);
      return false;
    }
    return true;
  });
  // Looked at before the read result, so that the provider's own type and message are returned
  // whatever the stopped read reports.
  if (failure)
    co_return cloud::cloud_fail(cloud::CloudError::provider(std::move(failure->type), std::move(failure->message)));
  // A broken connection drops the text gathered so far, though the pieces already handed to
  // on_piece cannot be taken back.
  if (!read) co_return cloud::cloud_fail(cloud::CloudError::network(read.error().message));
  co_return out;
}

// The one-shot reply, read leniently: only the first content block is
// looked at, and anything but a string "text" there is no text.
cloud::CloudResult<std::string> anthropic_reply_text(std::string_view body) {
  // Only a body that is not JSON is an error. A first block {"type":"text","text":"Hi"} gives
  // "Hi"; JSON of another shape gives an empty text and still counts as success, even if a later
  // block holds text.
  auto value = json::parse_outside(body);
  if (!value)
    return cloud::cloud_fail(cloud::CloudError::network("error decoding response body: the body is not JSON"));
  // Points into value instead of copying it, and is null when the body is no object or has no
  // "content".
  const auto* content = value->is_object() && value->contains("content") ? &(*value)["content"] : nullptr;
  if (!content || !content->is_array() || content->empty()) return std::string();
  const auto& first = (*content)[0];
  if (!first.is_object() || !first.contains("text") || !first["text"].is_string()) return std::string();
  return first["text"].get<std::string>();
}

// Steps of the router's leg that can fail with a CloudError: the key read
// again for the request, the model, the request and the reading.
Task<cloud::CloudResult<AnthropicStreamReply>> stream_router_leg(const ProviderServices& providers, std::string message,
                                                                 ChatConfig config, std::string token_event) {
  // The config is moved in and comes back as setup->config, the one to use from here on.
  auto setup = co_await set_up_chat_call(providers, CloudProvider::Anthropic, std::move(config));
  if (!setup) co_return cloud::cloud_fail(std::move(setup).error());
  QL_INFO("[Anthropic]", "Starting streaming chat with model: {}", setup->model);
  auto request = build_anthropic_request(std::move(setup->model), message, std::nullopt, std::nullopt, setup->config,
                                         kConciseChatSystemPrompt, true);
  // The lambda refers to token_event in this coroutine's frame, which stays alive because the
  // stream is awaited here. No stream error callback is given: such an error is logged and
  // returned, but no event is emitted for it.
  co_return co_await stream_anthropic(
      providers.http_client(), std::move(setup->api_key), std::move(request),
      [&providers, &token_event](const std::string& piece) { emit_router_token(providers.events, token_event, piece); },
      {});
}

}  // namespace

ChatConfig default_anthropic_chat_config() { return default_chat_config(CloudProvider::Anthropic); }

AnthropicMessagesRequest build_anthropic_request(std::string model, std::string_view message,
                                                 const std::optional<std::string>& transcript,
                                                 const std::optional<std::vector<ChatMessage>>& history,
                                                 const ChatConfig& config, std::string_view default_system_prompt,
                                                 bool stream) {
  AnthropicMessagesRequest request;
  request.model = std::move(model);
  // The default prompt is used only when the config sets none; the two are never joined.
  request.system = config.system_prompt.value_or(std::string(default_system_prompt));
  // The transcript goes into the system prompt, after a custom prompt too: prompt, blank line,
  // heading, blank line, transcript. The messages then hold only the conversation.
  if (transcript) {
    request.system += "\n\n";
    request.system += kTranscriptContextHeading;
    request.system += "\n\n";
    request.system += chat_transcript(*transcript);
  }
  if (history) request.messages = *history;
  // The new message must come last, after the history it answers: four earlier messages make a
  // list of five, and no history makes a list of one.
  request.messages.push_back({"user", std::string(message)});
  request.stream = stream;
  request.max_tokens = config.max_tokens;
  request.temperature = config.temperature;
  return request;
}

// Waits for the whole reply and emits no events itself, so the recording id has no use here and is
// left unnamed.
Task<cloud::CloudResult<std::string>> anthropic_chat_completion(const ProviderServices& providers, std::string message,
                                                                std::optional<std::string> transcript,
                                                                std::optional<std::vector<ChatMessage>> history,
                                                                std::optional<std::string> /*recording_id*/,
                                                                std::optional<ChatConfig> config) {
  auto setup = co_await set_up_chat_call(providers, CloudProvider::Anthropic, std::move(config));
  if (!setup) co_return cloud::cloud_fail(std::move(setup).error());
  auto request = build_anthropic_request(std::move(setup->model), message, transcript, history, setup->config,
                                         kChatSystemPrompt, false);
  auto reply = co_await post_anthropic(providers.http_client(), setup->api_key, request);
  if (!reply) co_return cloud::cloud_fail(std::move(reply).error());
  // Reading the body can still fail after the post has succeeded; that is reported as a network
  // error, apart from a body that arrives but does not parse.
  auto body = co_await reply->text();
  if (!body) co_return cloud::cloud_fail(cloud::CloudError::network(body.error().message));
  co_return anthropic_reply_text(*body);
}

// Passes everything on to anthropic_chat_completion, so the two behave alike.
Task<cloud::CloudResult<std::string>> anthropic_chat_once(const ProviderServices& providers, std::string message,
                                                          std::optional<std::string> transcript,
                                                          std::optional<std::vector<ChatMessage>> history,
                                                          std::optional<std::string> recording_id,
                                                          std::optional<ChatConfig> config) {
  co_return co_await anthropic_chat_completion(providers, std::move(message), std::move(transcript), std::move(history),
                                               std::move(recording_id), std::move(config));
}

// The router's streamed call. The Llama 3 prompt is flattened to plain text and sent as a single
// user message, without transcript or history; pieces go out under token_event and the full text
// is returned.
Task<Result<std::string>> router_stream_anthropic(const ProviderServices& providers, std::string prompt,
                                                  std::string token_event, std::uint32_t max_tokens) {
  auto config = co_await router_leg_config(providers, CloudProvider::Anthropic, std::nullopt, max_tokens);
  // Having no config for this leg is reported as a missing key, before anything is sent.
  if (!config) co_return fail(missing_key_message(CloudProvider::Anthropic));
  auto streamed =
      co_await stream_router_leg(providers, llama3_prompt_to_plain_text(prompt), std::move(*config), token_event);
  // The CloudError is reduced to its message, because the router's result type carries a plain
  // error.
  if (!streamed) co_return fail(streamed.error().message());
  QL_INFO("[Anthropic]", "Streaming chat completed, {} input + {} output tokens", streamed->input_tokens.value_or(0),
          streamed->output_tokens.value_or(0));
  // Reached only after a full stream, so listeners get no completion for a failed one and the
  // router learns of the failure from the result.
  emit_router_complete(providers.events, token_event);
  co_return std::move(streamed->text);
}

// Streams a chat as events. Listeners get "anthropic-chunk" for each piece, a last chunk with the
// flag true and the token counts, then "anthropic-complete" with the whole text. An error event in
// the stream also emits "anthropic-error"; setup and network failures are only returned.
Task<cloud::CloudResult<void>> anthropic_chat_stream(const ProviderServices& providers, std::string message,
                                                     std::optional<std::string> transcript,
                                                     std::optional<std::vector<ChatMessage>> history,
                                                     std::optional<std::string> recording_id,
                                                     std::optional<ChatConfig> config) {
  auto setup = co_await set_up_chat_call(providers, CloudProvider::Anthropic, std::move(config));
  if (!setup) co_return cloud::cloud_fail(std::move(setup).error());
  QL_INFO("[Anthropic]", "Starting chat with model: {}", setup->model);
  // Only warns: the transcript is passed on whole, and build_anthropic_request puts what
  // chat_transcript makes of it into the prompt. The sizes are bytes, so accented letters count
  // more than once.
  if (transcript && transcript->size() > kChatTranscriptLimitBytes)
    QL_WARN("[Anthropic]", "Truncating transcript from {} to {} chars", transcript->size(), kChatTranscriptLimitBytes);
  auto request = build_anthropic_request(std::move(setup->model), message, transcript, history, setup->config,
                                         kConciseChatSystemPrompt, true);
  auto streamed = co_await stream_anthropic(
      providers.http_client(), std::move(setup->api_key), std::move(request),
      [&providers](const std::string& piece) {
        emit_chat_event(providers.events, "anthropic-chunk",
                        EventBus::Payload::parse(json::write(LlmCompletionEvent{piece, false, {}, {}})));
      },
      [&providers](const AnthropicErrorInfo& error) {
        emit_chat_event(providers.events, "anthropic-error", error.message);
      });
  // Returns before the closing events, so a stream that broke off is never announced as complete.
  if (!streamed) co_return cloud::cloud_fail(std::move(streamed).error());
  emit_chat_event(providers.events, "anthropic-chunk",
                  EventBus::Payload::parse(
                      json::write(LlmCompletionEvent{"", true, streamed->input_tokens, streamed->output_tokens})));
  // Must follow the closing chunk. The text and the recording id are moved out here, while the
  // token counts are copied and can still be logged below.
  emit_chat_event(
      providers.events, "anthropic-complete",
      EventBus::Payload::parse(json::write(AnthropicCompleteEvent{std::move(streamed->text), streamed->input_tokens,
                                                                  streamed->output_tokens, std::move(recording_id)})));
  // A logged 0 can also mean that the stream reported no count.
  QL_INFO("[Anthropic]", "Chat completed, {} input + {} output tokens", streamed->input_tokens.value_or(0),
          streamed->output_tokens.value_or(0));
  co_return cloud::CloudResult<void>{};
}

}  // namespace ql::providers
