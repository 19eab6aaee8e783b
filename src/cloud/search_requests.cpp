#include "cloud/search_requests.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::SearchQuilloryWorkspaceRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::SyncQuillorySearchCatalogRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::SearchCloudSearchCatalogRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::ListCloudUpcomingEventsRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::SendCloudBotRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::ToggleCloudEventBotRequest);
