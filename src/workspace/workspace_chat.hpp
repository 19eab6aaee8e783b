#pragma once
// ask_quillory_workspace: a question about a chosen scope of the
// workspace, posted to the cloud's chat planner "chat/plan" and read back
// as a stream. Each piece of answer text goes to the front end as it
// arrives, as the event "quillory-workspace-chat-token:<request id>"; the
// reply repeats the whole text with the chat id that continues the
// conversation.
//
// The stream is bounded: a cloud that sends nothing for kChatIdleLimit, an
// answer that takes longer than kChatTotalLimit, or one whose text grows
// past kMaxChatAnswerText ends the call with an error (the events already
// sent stay delivered). Cancelling the command's task ends the transfer.

#include <chrono>
#include <cstddef>

#include "cloud/agent_chat.hpp"
#include "cloud/cloud_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/chat_records.hpp"
#include "workspace/workspace_search_replies.hpp"

namespace ql::workspace {

inline constexpr std::chrono::seconds kChatIdleLimit{90};
inline constexpr std::chrono::minutes kChatTotalLimit{10};
using cloud::kMaxChatAnswerText;

// The body of the "chat/plan" request.
Result<nlohmann::json> build_chat_plan_body(const AskCloudRecordingsRequest& request);

Task<Result<AskCloudRecordingsResponse>> ask_workspace(cloud::CloudServices cloud, AskCloudRecordingsRequest request);

}  // namespace ql::workspace
