#pragma once
// The Quillory agent's chat as a language-model backend: a question (and
// optionally a meeting transcript and a recording) sent to POST
// "/v3/rest/recorder/chat", whose answer streams back as lines; each piece
// of text goes to the front end as it arrives and the whole answer is
// returned when the body ends. The workspace's chat credits are asked
// first, so that an exhausted plan is reported as such ("ql-credits-exhausted"
// for "chat", then InsufficientCredits) instead of as a failed chat.
// "[QLCHAT-DBG]" lines (warn level) show where the time went.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"

namespace ql::cloud {

struct CloudServices;  // cloud_services.hpp

inline constexpr std::string_view kRecorderChatPath = "/v3/rest/recorder/chat";
// The most answer text a chat with the cloud takes, and what the call ends
// with past it: a cloud that never stops sending would otherwise hold the
// whole of it in memory.
inline constexpr std::size_t kMaxChatAnswerText = 8 * 1024 * 1024;
inline constexpr std::string_view kOversizedChatAnswer = "Quillory chat returned an oversized answer";

// The whole answer (every text piece joined in order, possibly empty);
// each non-empty piece goes out as `piece_event` with the piece as a JSON
// string when one is named. Errors: the credits request's, unchanged;
// InsufficientCredits when the plan or the chat's credits refuse (or the
// chat answers 402); authorisation's; NetworkError when the request cannot
// be sent or the stream breaks off (the partial answer is dropped); ApiError
// with kOversizedChatAnswer once the answer (or a line of it) grows past
// kMaxChatAnswerText, the transfer ended there (the pieces already sent
// stay sent); the status mapping for any other answer outside 200-299, with
// no retry.
Task<CloudResult<std::string>> stream_agent_chat(const CloudServices& cloud, std::string message,
                                                 std::optional<std::string> transcript,
                                                 std::optional<std::string> recording_id, bool use_staging,
                                                 std::optional<std::string> piece_event,
                                                 std::optional<std::string> workspace_override = std::nullopt);

// The text one line of the streamed answer carries: a "data:" line's JSON
// ("message-delta" with "delta"."content" or a text "delta", "text-delta"
// with a text "delta", else the first text of "delta", "text", "content";
// nothing for "[DONE]" or a blank rest), or a line 0:"<JSON string>".
std::optional<std::string> parse_chat_stream_line(std::string_view line);

}  // namespace ql::cloud
