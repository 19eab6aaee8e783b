#pragma once
// One message of a recording's stored chat, as the front end passes it in
// the "messages" argument of save_chat_history and the chat history file
// keeps it.

#include <string>

#include "json/codec.hpp"

namespace ql::summaries {

// A chat message (providers::ChatMessage's role and content) with the time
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

}  // namespace ql::summaries

QL_JSON_EXTERN_RECORD(ql::summaries::ChatHistoryMessage);
