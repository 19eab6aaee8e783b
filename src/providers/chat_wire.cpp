/*
 * Writes a chat request as its JSON body and reads a streamed reply back into StreamChunk records.
 * ChatStreamReader, fed by its owner, and read_chat_stream, driven by a response, both cut the
 * body into lines and pass them to stream_chunk_from_line, which leaves the dialect's rule on
 * usage to read_stream_chunk. A line that yields no chunk is dropped without an error, so one
 * unreadable record does not end the stream.
 */
#include "providers/chat_wire.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "core/text.hpp"
#include "json/write.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::providers::ChatCompletionResponse);
QL_JSON_INSTANTIATE_RECORD(ql::providers::StreamChunk);
QL_JSON_INSTANTIATE_RECORD(ql::providers::OpenAiChunkEvent);

namespace ql::providers {
namespace {

constexpr std::string_view kSseDataPrefix = "data: ";
constexpr std::string_view kSseDone = "[DONE]";

}  // namespace

void write_f32(json::Writer& w, float value) { w.f32(value); }

void write_chat_messages(json::Writer& w, const std::vector<ChatMessage>& messages) {
  w.begin_array();
  for (const auto& message : messages) {
    w.begin_object();
    w.key("role");
    w.string(message.role);
    w.key("content");
    w.string(message.content);
    w.end_object();
  }
  w.end_array();
}

std::string write_chat_request(const ChatCompletionRequest& request, ChatDialect dialect) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("model");
  w.string(request.model);
  w.key("messages");
  write_chat_messages(w, request.messages);
  w.key("stream");
  w.boolean(request.stream);
  w.key("max_completion_tokens");
  w.unsigned_integer(request.max_completion_tokens);
  // Without a temperature Groq's body ends in "temperature":null, while OpenAI's ends after
  // "max_completion_tokens".
  if (request.temperature || dialect == ChatDialect::Groq) {
    w.key("temperature");
    if (request.temperature)
      write_f32(w, *request.temperature);
    else
      w.null();
  }
  w.end_object();
  return out;
}

Result<StreamChunk> read_stream_chunk(std::string_view text, ChatDialect dialect) {
  auto chunk = QL_TRY(json::read<StreamChunk>(text));
  // The record keeps total_tokens optional to serve both dialects, so OpenAI's stricter rule is
  // checked by hand: {"choices":[],"usage":{}} reads for Groq and fails here for OpenAI.
  if (dialect == ChatDialect::OpenAi && chunk.usage && !chunk.usage->total_tokens)
    return fail("missing field `total_tokens`");
  return chunk;
}

std::optional<StreamChunk> stream_chunk_from_line(std::string_view line, ChatDialect dialect) {
  if (!line.starts_with(kSseDataPrefix)) return std::nullopt;
  const std::string text = text::utf8_lossy(line.substr(kSseDataPrefix.size()));
  if (text == kSseDone) return std::nullopt;
  auto chunk = read_stream_chunk(text, dialect);
  if (!chunk) return std::nullopt;
  return std::move(*chunk);
}

bool ChatStreamReader::feed(std::string_view piece, const std::function<void(StreamChunk)>& on_chunk) {
  return lines_.feed(piece, [&](std::string_view line) {
    if (auto chunk = stream_chunk_from_line(line, dialect_)) on_chunk(std::move(*chunk));
  });
}

void ChatStreamReader::finish(const std::function<void(StreamChunk)>& on_chunk) {
  // A body may end without a newline; unless this is called after the last feed, the chunk on that
  // line is lost.
  if (auto last = lines_.finish())
    if (auto chunk = stream_chunk_from_line(*last, dialect_)) on_chunk(std::move(*chunk));
}

Task<net::NetResult<void>> read_chat_stream(net::HttpResponse& response, ChatDialect dialect,
                                            std::function<void(StreamChunk)> on_chunk) {
  // Capturing on_chunk by reference holds because it is a by-value parameter, kept in this
  // coroutine's frame until the awaited read ends.
  co_return co_await net::read_body_lines(response, [&on_chunk, dialect](std::string_view line) {
    if (auto chunk = stream_chunk_from_line(line, dialect)) on_chunk(std::move(*chunk));
  });
}

}  // namespace ql::providers
