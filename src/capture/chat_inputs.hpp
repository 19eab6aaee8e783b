#pragma once
// Chat and transcript lines that the front end passes in command
// arguments: the chat history of the language-model chat commands ("history"),
// the stored chat of a recording ("messages" of save_chat_history) and the
// timed transcript lines of catch_me_up ("transcriptSegments").

#include <cstdint>
#include <string>

#include "json/codec.hpp"

namespace ql::capture {

// One message of a chat as the chat commands send it on: any role text.
struct ChatMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};
inline auto json_declaration(std::type_identity<ChatMessage>) {
  using namespace ql::json::decl;
  return record<ChatMessage>("ChatMessage", field("role", &ChatMessage::role),
                             field("content", &ChatMessage::content));
}

// A message of a recording's stored chat: the same record with the time
// stamp the front end gave it (kept as text, not parsed). Errors name it
// "ChatMessage" as well.
struct ChatHistoryMessage {
  std::string role;
  std::string content;
  std::string timestamp;
  bool operator==(const ChatHistoryMessage&) const = default;
};
inline auto json_declaration(std::type_identity<ChatHistoryMessage>) {
  using namespace ql::json::decl;
  return record<ChatHistoryMessage>("ChatMessage", field("role", &ChatHistoryMessage::role),
                                    field("content", &ChatHistoryMessage::content),
                                    field("timestamp", &ChatHistoryMessage::timestamp));
}

struct TranscriptSegmentInput {
  std::string text;
  std::int64_t timestamp = 0;
  bool operator==(const TranscriptSegmentInput&) const = default;
};
inline auto json_declaration(std::type_identity<TranscriptSegmentInput>) {
  using namespace ql::json::decl;
  return record<TranscriptSegmentInput>("TranscriptSegmentInput", field("text", &TranscriptSegmentInput::text),
                                        field("timestamp", &TranscriptSegmentInput::timestamp));
}

}  // namespace ql::capture

QL_JSON_EXTERN_READERS(ql::capture::ChatMessage);
QL_JSON_EXTERN_READERS(ql::capture::ChatHistoryMessage);
QL_JSON_EXTERN_READERS(ql::capture::TranscriptSegmentInput);
