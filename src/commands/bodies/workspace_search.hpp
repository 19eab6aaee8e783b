#pragma once
// Bodies of the cloud workspace's search, calendar, meeting bot and chat
// commands: the workspace search, the upcoming calendar events, sending the
// bot to a meeting, switching it for an event, a question to the workspace
// (its answer streamed as events) and the offline search catalogue sync.
// Each reads its "request" (already checked by the table) and runs the
// workspace operation over the cloud services record.

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "workspace/workspace_search_replies.hpp"

namespace ql::commands::bodies {

Task<Result<workspace::WorkspaceSearchReply>> search_quillory_workspace(Call& call);
Task<Result<workspace::UpcomingEventsResult>> list_quillory_upcoming_events(Call& call);
Task<Result<workspace::SendBotResult>> send_quillory_bot(Call& call);
Task<Result<workspace::EventBotToggleResult>> toggle_quillory_event_bot(Call& call);
Task<Result<workspace::AskCloudRecordingsResponse>> ask_quillory_workspace(Call& call);
// Also reads the managed database "db".
Task<Result<workspace::SearchCatalogSyncReply>> sync_quillory_search_catalog(Call& call);

}  // namespace ql::commands::bodies
