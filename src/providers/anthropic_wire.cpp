/*
 * Turns a Messages request into its JSON body and single lines of a streamed reply into typed
 * events. The request is written by hand, key by key, while reading goes through the record
 * declarations of the header. Nothing here keeps state from one line to the next.
 */
#include "providers/anthropic_wire.hpp"

#include "core/text.hpp"
#include "json/write.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::providers::StreamEvent);
QL_JSON_INSTANTIATE_RECORD(ql::providers::LlmCompletionEvent);
QL_JSON_INSTANTIATE_RECORD(ql::providers::AnthropicCompleteEvent);

namespace ql::providers {
namespace {

constexpr std::string_view kEventDataPrefix = "data: ";

}  // namespace

std::string write_anthropic_request(const AnthropicMessagesRequest& request) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("model");
  w.string(request.model);
  w.key("messages");
  write_chat_messages(w, request.messages);
  w.key("system");
  w.string(request.system);
  w.key("stream");
  w.boolean(request.stream);
  w.key("max_tokens");
  w.unsigned_integer(request.max_tokens);
  w.key("temperature");
  write_f32(w, request.temperature);
  w.end_object();
  return out;
}

Result<AnthropicUsage> read_anthropic_usage(const nlohmann::json& value) {
  return json::from_value<AnthropicUsage>(value);
}

Result<StreamEvent> read_anthropic_stream_event(std::string_view text) { return json::read<StreamEvent>(text); }

std::optional<StreamEvent> anthropic_event_from_line(std::string_view line) {
  // A line of another kind and a record that does not read both give nullopt, so the result does
  // not tell them apart. Of `data: {"type":"ping"}` the first six bytes are cut.
  if (!line.starts_with(kEventDataPrefix)) return std::nullopt;
  auto event = read_anthropic_stream_event(text::utf8_lossy(line.substr(kEventDataPrefix.size())));
  if (!event) return std::nullopt;
  return std::move(*event);
}

}  // namespace ql::providers
