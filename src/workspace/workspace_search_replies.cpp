/*
 * Instantiates the JSON code of the replies, and of the chat request, in one place, so that files
 * seeing a matching extern declaration need not build it again.
 */
#include "workspace/workspace_search_replies.hpp"

#include "workspace/chat_records.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::workspace::WorkspaceSearchReply);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::UpcomingEventsResult);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SendBotResult);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::EventBotToggleResult);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::AskCloudRecordingsResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SearchCatalogSyncReply);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::AskCloudRecordingsRequest);
