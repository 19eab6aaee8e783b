/*
 * Instantiates the JSON readers of the workspace search reply.
 */
#include "cloud/workspace_search_reply.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::RawWorkspaceSearchResponse);
