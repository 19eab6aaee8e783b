#pragma once
// The Quillory agent's chat: a question (and optionally a meeting
// transcript and a recording) answered by the Quillory cloud as an event
// stream, with the account's chat credits checked first.
//
// The cloud's agent chat client has not joined the program yet: every call
// fails at once with ApiError "The Quillory agent chat is not available
// yet", sends nothing and emits nothing. Callers treat that as any other
// cloud failure (the language-model router falls back to a local model).

#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"

namespace ql::cloud {

struct CloudServices;  // cloud_services.hpp

inline constexpr std::string_view kAgentChatNotAvailable = "The Quillory agent chat is not available yet";

// The whole answer (every text piece joined in order); each piece goes out
// as `piece_event` with the piece as a JSON string when one is named.
// Errors: a CloudError (see above).
Task<CloudResult<std::string>> stream_agent_chat(const CloudServices& cloud, std::string message,
                                                 std::optional<std::string> transcript,
                                                 std::optional<std::string> recording_id, bool use_staging,
                                                 std::optional<std::string> piece_event);

}  // namespace ql::cloud
