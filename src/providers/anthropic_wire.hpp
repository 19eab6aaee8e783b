#pragma once
// The Anthropic Messages protocol as the program speaks it: the request
// body, the records of a streamed reply ("type"-tagged events) and how a
// streamed body is cut into them, and the "anthropic-chunk" event payload.
// No network work.
//
// Reading is lenient about extra keys (skipped whatever their value) and
// strict about the listed ones: a required key missing, a listed key given
// twice or a value of the wrong type makes the record unreadable; an
// optional key absent or null is no value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "json/codec.hpp"
#include "providers/chat_wire.hpp"

namespace ql::providers {

// The body of every Anthropic call. The program builds no "system" message:
// the system text travels in "system".
struct AnthropicMessagesRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  std::string system;
  bool stream = false;
  std::uint32_t max_tokens = 0;
  float temperature = 0;
};

// Compact, keys in the order "model", "messages", "system", "stream",
// "max_tokens", "temperature" (every one always written; a temperature that
// is not a finite number as null).
std::string write_anthropic_request(const AnthropicMessagesRequest& request);

// Member records of a streamed reply.
struct AnthropicUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const AnthropicUsage&) const = default;
};
// Reads an already parsed "usage" member: an object (other members skipped)
// or an array of exactly the two values.
Result<AnthropicUsage> read_anthropic_usage(const nlohmann::json& value);
struct AnthropicMessageInfo {
  std::optional<AnthropicUsage> usage;
  bool operator==(const AnthropicMessageInfo&) const = default;
};
struct AnthropicDeltaUsage {
  std::uint32_t output_tokens = 0;
  bool operator==(const AnthropicDeltaUsage&) const = default;
};
struct AnthropicContentBlock {
  std::string type;
  std::optional<std::string> text;
  bool operator==(const AnthropicContentBlock&) const = default;
};
struct AnthropicContentDelta {
  std::string type;
  std::optional<std::string> text;
  bool operator==(const AnthropicContentDelta&) const = default;
};
struct AnthropicMessageDeltaInfo {
  std::optional<std::string> stop_reason;
  bool operator==(const AnthropicMessageDeltaInfo&) const = default;
};
struct AnthropicErrorInfo {
  std::string type;
  std::string message;
  bool operator==(const AnthropicErrorInfo&) const = default;
};

// The events, one alternative per "type".
struct MessageStart {  // "message_start"
  AnthropicMessageInfo message;
  bool operator==(const MessageStart&) const = default;
};
struct ContentBlockStart {  // "content_block_start"
  std::uint32_t index = 0;
  AnthropicContentBlock content_block;
  bool operator==(const ContentBlockStart&) const = default;
};
struct ContentBlockDelta {  // "content_block_delta"
  std::uint32_t index = 0;
  AnthropicContentDelta delta;
  bool operator==(const ContentBlockDelta&) const = default;
};
struct ContentBlockStop {  // "content_block_stop"
  std::uint32_t index = 0;
  bool operator==(const ContentBlockStop&) const = default;
};
struct MessageDelta {  // "message_delta"
  AnthropicMessageDeltaInfo delta;
  std::optional<AnthropicDeltaUsage> usage;
  bool operator==(const MessageDelta&) const = default;
};
struct MessageStop {  // "message_stop"
  bool operator==(const MessageStop&) const = default;
};
struct Ping {  // "ping"
  bool operator==(const Ping&) const = default;
};
struct StreamError {  // "error"
  AnthropicErrorInfo error;
  bool operator==(const StreamError&) const = default;
};
using StreamEvent = std::variant<MessageStart, ContentBlockStart, ContentBlockDelta, ContentBlockStop, MessageDelta,
                                 MessageStop, Ping, StreamError>;

inline auto json_declaration(std::type_identity<AnthropicUsage>) {
  using namespace json::decl;
  return record<AnthropicUsage>("Usage", field("input_tokens", &AnthropicUsage::input_tokens),
                                field("output_tokens", &AnthropicUsage::output_tokens));
}
inline auto json_declaration(std::type_identity<AnthropicMessageInfo>) {
  using namespace json::decl;
  return record<AnthropicMessageInfo>("MessageInfo", field("usage", &AnthropicMessageInfo::usage));
}
inline auto json_declaration(std::type_identity<AnthropicDeltaUsage>) {
  using namespace json::decl;
  return record<AnthropicDeltaUsage>("DeltaUsage", field("output_tokens", &AnthropicDeltaUsage::output_tokens));
}
inline auto json_declaration(std::type_identity<AnthropicContentBlock>) {
  using namespace json::decl;
  return record<AnthropicContentBlock>("ContentBlock", field("type", &AnthropicContentBlock::type),
                                       field("text", &AnthropicContentBlock::text));
}
inline auto json_declaration(std::type_identity<AnthropicContentDelta>) {
  using namespace json::decl;
  return record<AnthropicContentDelta>("ContentDelta", field("type", &AnthropicContentDelta::type),
                                       field("text", &AnthropicContentDelta::text));
}
inline auto json_declaration(std::type_identity<AnthropicMessageDeltaInfo>) {
  using namespace json::decl;
  return record<AnthropicMessageDeltaInfo>("MessageDeltaInfo",
                                           field("stop_reason", &AnthropicMessageDeltaInfo::stop_reason));
}
inline auto json_declaration(std::type_identity<AnthropicErrorInfo>) {
  using namespace json::decl;
  return record<AnthropicErrorInfo>("ErrorInfo", field("type", &AnthropicErrorInfo::type),
                                    field("message", &AnthropicErrorInfo::message));
}
inline auto json_declaration(std::type_identity<MessageStart>) {
  using namespace json::decl;
  return record<MessageStart>("MessageStart", field("message", &MessageStart::message));
}
inline auto json_declaration(std::type_identity<ContentBlockStart>) {
  using namespace json::decl;
  return record<ContentBlockStart>("ContentBlockStart", field("index", &ContentBlockStart::index),
                                   field("content_block", &ContentBlockStart::content_block));
}
inline auto json_declaration(std::type_identity<ContentBlockDelta>) {
  using namespace json::decl;
  return record<ContentBlockDelta>("ContentBlockDelta", field("index", &ContentBlockDelta::index),
                                   field("delta", &ContentBlockDelta::delta));
}
inline auto json_declaration(std::type_identity<ContentBlockStop>) {
  using namespace json::decl;
  return record<ContentBlockStop>("ContentBlockStop", field("index", &ContentBlockStop::index));
}
inline auto json_declaration(std::type_identity<MessageDelta>) {
  using namespace json::decl;
  return record<MessageDelta>("MessageDelta", field("delta", &MessageDelta::delta),
                              field("usage", &MessageDelta::usage));
}
inline auto json_declaration(std::type_identity<MessageStop>) { return json::decl::record<MessageStop>("MessageStop"); }
inline auto json_declaration(std::type_identity<Ping>) { return json::decl::record<Ping>("Ping"); }
inline auto json_declaration(std::type_identity<StreamError>) {
  using namespace json::decl;
  return record<StreamError>("Error", field("error", &StreamError::error));
}
inline auto json_declaration(std::type_identity<StreamEvent>) {
  return json::decl::tagged<StreamEvent>("StreamEvent", "type",
                                         {"message_start", "content_block_start", "content_block_delta",
                                          "content_block_stop", "message_delta", "message_stop", "ping", "error"});
}

// One data line's record text read as a StreamEvent.
Result<StreamEvent> read_anthropic_stream_event(std::string_view text);

// The event one line of a streamed body carries: the line (made text, with
// U+FFFD for bytes that are not UTF-8) must begin "data: " and its rest
// read as a StreamEvent. None for every other line ("event:" lines, blank
// lines, comments, "data:" without the space) and for a rest that does not
// read. The stream has no end mark: it ends with the body.
std::optional<StreamEvent> anthropic_event_from_line(std::string_view line);

// The payload of an "anthropic-chunk" event: a piece of the reply, or
// (empty, is_final) the closing one with the counts. Both counts are always
// written, null without one.
struct LlmCompletionEvent {
  std::string content;
  bool is_final = false;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  bool operator==(const LlmCompletionEvent&) const = default;
};
inline auto json_declaration(std::type_identity<LlmCompletionEvent>) {
  using namespace json::decl;
  return record<LlmCompletionEvent>("LlmCompletionEvent", field("content", &LlmCompletionEvent::content),
                                    field("is_final", &LlmCompletionEvent::is_final),
                                    field("input_tokens", &LlmCompletionEvent::input_tokens),
                                    field("output_tokens", &LlmCompletionEvent::output_tokens));
}

// The payload of "anthropic-complete".
struct AnthropicCompleteEvent {
  std::string content;  // the whole answer
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  std::optional<std::string> recording_id;
};
inline auto json_declaration(std::type_identity<AnthropicCompleteEvent>) {
  using namespace json::decl;
  return record<AnthropicCompleteEvent>("AnthropicCompleteEvent", field("content", &AnthropicCompleteEvent::content),
                                        field("input_tokens", &AnthropicCompleteEvent::input_tokens),
                                        field("output_tokens", &AnthropicCompleteEvent::output_tokens),
                                        field("recording_id", &AnthropicCompleteEvent::recording_id));
}

}  // namespace ql::providers

QL_JSON_EXTERN_RECORD(ql::providers::StreamEvent);
QL_JSON_EXTERN_RECORD(ql::providers::LlmCompletionEvent);
QL_JSON_EXTERN_RECORD(ql::providers::AnthropicCompleteEvent);
