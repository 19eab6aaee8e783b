#pragma once
// The workspace chat's answer stream, piece by piece: the framing of the
// response body (an event stream of blank-line separated blocks, or compact
// "kind:payload" lines, decided from its first bytes), one event text read
// into what it adds to the answer, and the answer folded from the events.
// Also the request's pure parts: the event name of a request id, the data
// scope sent with the question, and the single recording or Collection the
// question is about. Pure; safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "workspace/chat_records.hpp"

namespace ql::workspace {

// The most one event, one line, or an undecided body may hold.
inline constexpr std::size_t kMaxChatStreamEvent = 4194304;
inline constexpr const char* kOversizedChatEvent = "Quillory chat returned an oversized stream event";

struct CloudChatStreamEvent {
  std::string text;
  std::optional<std::string> chatGeneratedId;
  std::optional<std::string> finishReason;
  std::optional<std::string> error;
  std::optional<nlohmann::json> checkIn;
  bool operator==(const CloudChatStreamEvent&) const = default;
};

// The answer folded so far: the same five members.
using CloudChatAnswer = CloudChatStreamEvent;

// One event text (without the line ends that ended it): an event, nothing
// (a "[DONE]", an empty block, lines of no known kind), or a failure.
Result<std::optional<CloudChatStreamEvent>> parse_chat_stream_event(std::string_view bytes);

enum class ChatFraming { Undecided, EventStream, Compact };

struct ChatStreamBuffer {
  std::string pending;
  ChatFraming framing = ChatFraming::Undecided;
};

// Appends one received piece and returns the events it completed, in order.
Result<std::vector<CloudChatStreamEvent>> push_chat_stream_bytes(ChatStreamBuffer& buffer, std::string_view piece);
// At the end of the body: what is left, whatever the framing, as one event.
Result<std::vector<CloudChatStreamEvent>> finish_chat_stream(ChatStreamBuffer& buffer);
void apply_chat_stream_event(CloudChatAnswer& answer, const CloudChatStreamEvent& event);

// "quillory-workspace-chat-token:" and the trimmed id (1 to 128 of A-Z a-z
// 0-9 "-" "_").
Result<std::string> chat_request_token(std::string_view request_id);
// The "dataScope" of the question; ids are checked, and sent as the digits
// that were checked (surrounding white space dropped).
Result<nlohmann::json> build_chat_request_context(const CloudChatScope& scope);
// {"type":"call","callId"} or {"type":"folder","folderId"} for a scope of
// exactly one recording or one Collection.
std::optional<nlohmann::json> chat_source_reference(const CloudChatScope& scope);

}  // namespace ql::workspace
