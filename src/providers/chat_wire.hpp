#pragma once
// The OpenAI-compatible chat-completion protocol that OpenAI and Groq speak:
// the request body, the one-shot reply, the records of a streamed reply and
// how a streamed body (server-sent events) is cut into them, and the event
// the streamed OpenAI chat command sends to the front end. No network work.
//
// The two providers' records differ in two places only, chosen by
// ChatDialect: the request's "temperature" (OpenAI leaves it out when there
// is none; Groq always writes it) and a streamed reply's "usage" (OpenAI's
// must carry "total_tokens"; Groq's may leave it out).
//
// Reading: keys that are not listed are skipped; a listed key given twice, a
// required key missing or a value of the wrong type makes the record
// unreadable.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/chat_message.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "net/body_lines.hpp"
#include "net/http_client.hpp"

namespace ql::providers {

enum class ChatDialect : std::uint8_t { OpenAi, Groq };

struct ChatCompletionRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  bool stream = false;
  std::uint32_t max_completion_tokens = 0;
  std::optional<float> temperature;
};

// A 32-bit float as its own shortest decimal ("0.7", not the double
// 0.699999988079071 it widens to), written as a JSON number; null when it
// is not a finite number.
void write_f32(json::Writer& w, float value);
// Messages as a JSON array of {"role", "content"} objects, in that key order.
void write_chat_messages(json::Writer& w, const std::vector<ChatMessage>& messages);

// The request body, compact, keys in the order "model", "messages",
// "stream", "max_completion_tokens", "temperature". OpenAI: "temperature"
// only when there is one. Groq: always, null when there is none. A
// temperature that is not a finite number is written as null.
std::string write_chat_request(const ChatCompletionRequest& request, ChatDialect dialect);

// A one-shot reply, typed: "choices" (may be empty), each with a "message"
// whose "content" is a string (null is unreadable).
struct ChoiceMessage {
  std::string content;
  bool operator==(const ChoiceMessage&) const = default;
};
struct ChoiceResponse {
  ChoiceMessage message;
  bool operator==(const ChoiceResponse&) const = default;
};
struct ChatCompletionResponse {
  std::vector<ChoiceResponse> choices;
  bool operator==(const ChatCompletionResponse&) const = default;
};
inline auto json_declaration(std::type_identity<ChoiceMessage>) {
  using namespace json::decl;
  return record<ChoiceMessage>("ChoiceMessage", field("content", &ChoiceMessage::content));
}
inline auto json_declaration(std::type_identity<ChoiceResponse>) {
  using namespace json::decl;
  return record<ChoiceResponse>("ChoiceResponse", field("message", &ChoiceResponse::message));
}
inline auto json_declaration(std::type_identity<ChatCompletionResponse>) {
  using namespace json::decl;
  return record<ChatCompletionResponse>("ChatCompletionResponse", field("choices", &ChatCompletionResponse::choices));
}

// The records of one data line of a streamed reply.
struct Delta {
  std::optional<std::string> content;  // none: no text in this piece
  bool operator==(const Delta&) const = default;
};
struct StreamChoice {
  Delta delta;                               // required
  std::optional<std::string> finish_reason;  // none: not finished
  bool operator==(const StreamChoice&) const = default;
};
struct Usage {
  // Required in OpenAI's dialect (a usage without it makes the whole chunk
  // unreadable); none in Groq's means no count.
  std::optional<std::uint32_t> total_tokens;
  bool operator==(const Usage&) const = default;
};
struct StreamChunk {
  std::vector<StreamChoice> choices;  // required, may be empty
  std::optional<Usage> usage;         // absent or null: none
  bool operator==(const StreamChunk&) const = default;
};
inline auto json_declaration(std::type_identity<Delta>) {
  using namespace json::decl;
  return record<Delta>("Delta", field("content", &Delta::content));
}
inline auto json_declaration(std::type_identity<StreamChoice>) {
  using namespace json::decl;
  return record<StreamChoice>("StreamChoice", field("delta", &StreamChoice::delta),
                              field("finish_reason", &StreamChoice::finish_reason));
}
inline auto json_declaration(std::type_identity<Usage>) {
  using namespace json::decl;
  return record<Usage>("Usage", field("total_tokens", &Usage::total_tokens));
}
inline auto json_declaration(std::type_identity<StreamChunk>) {
  using namespace json::decl;
  return record<StreamChunk>("StreamChunk", field("choices", &StreamChunk::choices),
                             field("usage", &StreamChunk::usage));
}

// One data line's record text read as a StreamChunk in `dialect`.
Result<StreamChunk> read_stream_chunk(std::string_view text, ChatDialect dialect);

// The chunk one line of a streamed body carries: the line (made text, with
// U+FFFD for bytes that are not UTF-8) must begin "data: "; its rest is
// read as a StreamChunk. None for every other line, for "[DONE]" (the reply
// ends with the body, not there) and for a rest that does not read.
std::optional<StreamChunk> stream_chunk_from_line(std::string_view line, ChatDialect dialect);

// Cuts a streamed body, fed in the pieces it arrives in, into chunks. Not
// synchronised: one owner feeds it.
class ChatStreamReader {
 public:
  explicit ChatStreamReader(ChatDialect dialect) : dialect_(dialect) {}
  // The chunks of the lines `piece` completes, in order. False once a line
  // grew past net::kMaxBodyLineBytes.
  bool feed(std::string_view piece, const std::function<void(StreamChunk)>& on_chunk);
  // The body ended: the chunk of a last line without its "\n", if any.
  void finish(const std::function<void(StreamChunk)>& on_chunk);

 private:
  ChatDialect dialect_;
  net::LineSplitter lines_;
};

// Reads a streamed reply's body (status 2xx) to its end and hands each chunk
// to `on_chunk` in order. Fails with the body's read error.
Task<net::NetResult<void>> read_chat_stream(net::HttpResponse& response, ChatDialect dialect,
                                            std::function<void(StreamChunk)> on_chunk);

// The payload of an "openai-chunk" event: a piece of the reply, or (empty,
// is_final) the closing one. "tokens" is always written, null without a count.
struct OpenAiChunkEvent {
  std::string content;
  bool is_final = false;
  std::optional<std::uint32_t> tokens;
  bool operator==(const OpenAiChunkEvent&) const = default;
};
inline auto json_declaration(std::type_identity<OpenAiChunkEvent>) {
  using namespace json::decl;
  return record<OpenAiChunkEvent>("OpenAiChunkEvent", field("content", &OpenAiChunkEvent::content),
                                  field("is_final", &OpenAiChunkEvent::is_final),
                                  field("tokens", &OpenAiChunkEvent::tokens));
}

}  // namespace ql::providers

QL_JSON_EXTERN_RECORD(ql::providers::ChatCompletionResponse);
QL_JSON_EXTERN_RECORD(ql::providers::StreamChunk);
QL_JSON_EXTERN_RECORD(ql::providers::OpenAiChunkEvent);
