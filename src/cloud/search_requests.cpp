#include "cloud/search_requests.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::SearchQuilloryWorkspaceRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::SyncQuillorySearchCatalogRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::SearchCloudSearchCatalogRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::ListCloudUpcomingEventsRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::SendCloudBotRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::ToggleCloudEventBotRequest);
