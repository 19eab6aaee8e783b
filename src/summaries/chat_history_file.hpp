#pragma once
// A recording's assistant conversation, "chat_history.json" in its folder:
// read, replaced whole, and extended by one message stamped with the time.
//
// Every change of one recording's file (a save, or the read, change and
// write of an append) holds that file's lock, so overlapping appends never
// lose a message; the file is replaced through a temporary file and a
// rename, so a reader never sees half of it. Safe for concurrent use from
// any runtime task.

#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "summaries/chat_history_message.hpp"
#include "summaries/summaries_services.hpp"

namespace ql::summaries {

struct ChatHistory {
  std::vector<ChatHistoryMessage> messages;
  bool operator==(const ChatHistory&) const = default;
};
inline auto json_declaration(std::type_identity<ChatHistory>) {
  using namespace ql::json::decl;
  return record<ChatHistory>("ChatHistory", field("messages", &ChatHistory::messages));
}

// The stored conversation; an empty one when there is no file. Errors: the
// location's (an id that names no recording and is no plain folder name),
// "Failed to read chat history: ...", "Failed to parse chat history: ...".
Task<Result<ChatHistory>> load_chat_history_file(const SummariesServices& services, std::string recording_id);

// Replaces the file with `history`, creating its folder. Errors: the
// location's, "Failed to create directory: ...", "Failed to write chat
// history: ...".
Task<Result<void>> save_chat_history_file(const SummariesServices& services, std::string recording_id, ChatHistory history);

// Adds one message stamped with the runtime clock's time (RFC 3339, UTC,
// "+00:00"). A file that cannot be read or parsed fails the append and
// stays as it is.
Task<Result<void>> append_chat_message(const SummariesServices& services, std::string recording_id, std::string role,
                                       std::string content);

}  // namespace ql::summaries

QL_JSON_EXTERN_RECORD(ql::summaries::ChatHistory);
