#pragma once
// One message of a chat as the provider chat calls send it, and as the
// front end passes it in the "history" argument of the language-model chat
// commands.

#include <string>

#include "json/codec.hpp"

namespace ql::providers {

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

}  // namespace ql::providers

QL_JSON_EXTERN_RECORD(ql::providers::ChatMessage);
